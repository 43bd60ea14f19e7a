#include "console/console.h"

#include "util/run_end.h"

namespace kora {

Console::Console(Display& display, ConsoleInput& input) : display_(display), input_(input) {}

// Ctrl-C ends the run at the console write after it was pressed: the echo
// "^C" and a line break go straight onto the screen, then the run stops.
void Console::CheckInterrupt() {
  if (interruptShown_ || !input_.InterruptRequested()) return;
  EndByInterrupt();
}

void Console::EndByInterrupt() {
  // Once only: what the program entry still writes while the run ends must
  // not end it a second time.
  interruptShown_ = true;
  for (uint8_t c : {'^', 'C', '\r', '\n'}) screen_.WriteChar(c);
  display_.Changed(screen_);
  display_.Note(TranscriptEvent::kLine, "^C");
  display_.Flush(screen_);
  throw RunEnd{255};
}

void Console::WriteChar(uint8_t c) {
  CheckInterrupt();
  screen_.WriteChar(c);
  display_.Changed(screen_);
}

void Console::MoveCursor(int column, int row) {
  screen_.MoveCursor(column, row);
  display_.Changed(screen_);
}

void Console::Clear() {
  screen_.Clear();
  display_.Changed(screen_);
}

int Console::ReadKey() {
  display_.Flush(screen_);
  int key = input_.ReadKey();
  if (key == -2) EndByInterrupt();
  if (key == -1) return 'N';
  return key;
}

void Console::Note(TranscriptEvent event, std::string_view text) { display_.Note(event, text); }
void Console::Changed() { display_.Changed(screen_); }
void Console::Flush() { display_.Flush(screen_); }
void Console::Finish() { display_.Finish(screen_); }

}  // namespace kora
