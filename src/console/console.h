// The console: the screen model, the display that shows it, the keyboard and
// Ctrl-C. Every screen write of the program goes through here.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/display.h"
#include "console/screen.h"
#include "platform/terminal.h"

namespace kora {

class Console {
 public:
  Console(Display& display, ConsoleInput& input);

  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }
  uint8_t& textAttribute() { return screen_.textAttribute; }

  // One character write. When Ctrl-C was pressed, shows "^C" and a line break
  // instead, flushes, and ends the run with exit code 255 (throws RunEnd).
  void WriteChar(uint8_t c);
  void MoveCursor(int column, int row);
  void Clear();
  // Waits for one key (flushing the display first); 'N' at the end of input,
  // so a scripted run never hangs and never deletes without an answer.
  int ReadKey();

  void Note(TranscriptEvent event, std::string_view text);
  // Ends the run by Ctrl-C, when it was pressed, as the next character write would.
  void PollInterrupt() { CheckInterrupt(); }

  // What the progress line showed last, and the screen just after: the same
  // progress on an unchanged screen is not drawn again (ShowProgress).
  struct ProgressShown {
    uint64_t version = UINT64_MAX;
    uint8_t attribute = 0;
    int64_t percent = -1;
  };
  ProgressShown progressShown;
  bool ShowsScreen() const { return display_.ShowsScreen(); }
  void Changed();
  void Flush();
  void Finish();

 private:
  void CheckInterrupt();
  [[noreturn]] void EndByInterrupt();
  Screen screen_;
  bool interruptShown_ = false;  // the run is already ending by Ctrl-C
  Display& display_;
  ConsoleInput& input_;
};

}  // namespace kora
