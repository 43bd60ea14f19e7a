#include "console/transcript_display.h"

#include <utility>

#include "console/cp437.h"

namespace kora {

TranscriptDisplay::TranscriptDisplay(std::function<void(std::string_view)> write)
    : write_(std::move(write)) {}

void TranscriptDisplay::Note(TranscriptEvent event, std::string_view text) {
  switch (event) {
    case TranscriptEvent::kTitle:
      if (titleWritten_) return;
      titleWritten_ = true;
      EndPass();
      WriteLine(text);
      return;
    case TranscriptEvent::kPassHeader:
      EndPass();
      // The header goes out at once, so a log followed live shows the pass
      // that is running; the line ends with the pass.
      write_(Cp437ToUtf8(text));
      passOpen_ = true;
      lastPercent_.clear();
      return;
    case TranscriptEvent::kProgress:
      if (passOpen_) lastPercent_ = std::string(text);
      return;
    case TranscriptEvent::kLine:
      EndPass();
      WriteLine(text);
      return;
  }
}

void TranscriptDisplay::Finish(const Screen&) { EndPass(); }

void TranscriptDisplay::EndPass() {
  if (!passOpen_) return;
  passOpen_ = false;
  write_(lastPercent_.empty() ? "\n" : " ... " + Cp437ToUtf8(lastPercent_) + "%\n");
}

void TranscriptDisplay::WriteLine(std::string_view cp437Text) {
  write_(Cp437ToUtf8(cp437Text) + "\n");
}

}  // namespace kora
