#include "console/screens.h"

#include <string>

#include "console/pipe.h"
#include "console/usage_image.h"
#include "util/run_end.h"
#include "util/text.h"

namespace kora {

namespace {

std::string Repeat(uint8_t c, size_t n) { return std::string(n, static_cast<char>(c)); }
std::string Char(uint8_t c) { return Repeat(c, 1); }

}  // namespace

void ShowBanner(Console& console) {
  console.Clear();
  // Each of the five rows shows exactly 80 characters and passes to the next
  // row by the wrap, without a line break.
  WritePipe(console, "|16|09" + Repeat(220, 79) + "|01" + Char(220));
  WritePipe(console, "|17|09" + Char(178) + " |15" + std::string(PROGRAM_TITLE) +
                         Repeat(' ', 31) + "|16|08" + Char(219));
  WritePipe(console, "|17|09" + Char(177) + " |09" + PadRight(NOTICE_LINE1, 77) + "|16|08" +
                         Char(219));
  WritePipe(console, "|17|09" + Char(176) + " |07" + PadRight(NOTICE_LINE2, 77) + "|16|08" +
                         Char(219));
  WritePipe(console, "|16|01" + Char(223) + "|08" + Repeat(223, 79));
  WritePipe(console, "\r\n");
  console.Note(TranscriptEvent::kTitle, PROGRAM_TITLE);
}

void ShowPassHeader(Console& console, std::string_view header) {
  WritePipeAt(console, 1, 7, std::string(header) + "\r\n\r\n");
  WritePipeAt(console, 1, 9, "|07Progress |08[   |07%|08]");
  console.Note(TranscriptEvent::kPassHeader, StripPipeCodes(header));
}

void ShowProgress(Console& console, int32_t done, int32_t total) {
  // Without an item there is no share to show; the frame stays blank.
  if (total < 1) return;
  int64_t percent = (int64_t{done} * 200 + total) / (int64_t{total} * 2);
  // A pass shows its progress for every record; drawing the same number
  // over itself changes nothing but is a write to the console, where Ctrl-C
  // ends the run, and the display may have a frame due.
  Console::ProgressShown& shown = console.progressShown;
  if (shown.percent == percent && shown.version == console.screen().version() &&
      shown.attribute == console.textAttribute()) {
    console.PollInterrupt();
    console.Changed();
    return;
  }
  Text number = IntToText(static_cast<int32_t>(percent));
  WritePipeAt(console, 11, 9, "|15" + PadLeft(number, 3));
  console.Note(TranscriptEvent::kProgress, number);
  shown = {console.screen().version(), console.textAttribute(), percent};
}

void ShowLockWait(Console& console, std::string_view fileName, bool waiting) {
  constexpr uint8_t ROW = 11;
  if (waiting) {
    WritePipeAt(console, 1, ROW,
                "|12Waiting for the lock of |11" + std::string(fileName) + "|12: another program holds it|07");
  } else {
    WritePipeAt(console, 1, ROW, std::string(79, ' '));
  }
}

void FatalError(Console& console, std::string_view message, std::vector<std::string> sysopLines) {
  console.Clear();
  ShowUsageImage(console);
  console.MoveCursor(1, 16);
  WritePipe(console, "\r\n" + std::string(message) + "\r\n");
  console.Note(TranscriptEvent::kLine, StripPipeCodes(message));
  throw RunEnd{1, std::move(sysopLines)};
}

void ShowUsageImage(Console& console) {
  const UsageImageBytes& image = UsageImage();
  for (int row = 1; row <= USAGE_IMAGE_SHOWN_ROWS; ++row) {
    for (int column = 1; column <= 80; ++column) {
      size_t at = static_cast<size_t>(((row - 1) * 80 + (column - 1)) * 2);
      console.screen().Put(column, row, Cell{image[at], image[at + 1]});
    }
  }
  console.Changed();
}

}  // namespace kora
