// Shows the screen model on a terminal with ANSI/VT escape sequences.
//
// The display keeps the last frame it sent and sends only the cells that
// changed since: cursor positioning, an SGR colour when the attribute
// changes, and the cell's code page 437 glyph in UTF-8 (never a raw control
// byte, whatever a board file holds). Changes are drawn at most once per
// REDRAW_INTERVAL_MS, so the output does not grow with the records a pass
// walks; Flush and Finish draw at once.
//
// Colours: PC foreground 0-7 as SGR 30-37, 8-15 as the bright 90-97, the
// background as 40-47, with blue and red swapped (PC 1 blue is SGR 34, PC 4
// red is SGR 31). The blink bit is shown as SGR 5. Without colour (NO_COLOR)
// no SGR colour is sent at all; positioning works as before.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "console/display.h"

namespace kora {

class TerminalDisplay : public Display {
 public:
  static constexpr uint64_t REDRAW_INTERVAL_MS = 50;

  TerminalDisplay(std::function<void(std::string_view)> write, std::function<uint64_t()> nowMillis,
                  bool color);

  void Changed(const Screen& screen) override;
  // Draws now and puts the terminal's cursor at the model's cursor.
  void Flush(const Screen& screen) override;
  // The terminal shows the screen itself; words are for transcripts.
  void Note(TranscriptEvent, std::string_view) override {}
  bool ShowsScreen() const override { return true; }
  // Draws, resets the colours, shows the cursor and leaves it at column 1 of
  // a fresh line below everything drawn. Later calls do nothing.
  void Finish(const Screen& screen) override;

 private:
  void Draw(const Screen& screen);
  void MoveTo(int column, int row, std::string& out);
  void AppendSgr(uint8_t attr, std::string& out);

  std::function<void(std::string_view)> write_;
  std::function<uint64_t()> nowMillis_;
  bool color_;
  bool drawn_ = false;
  bool finished_ = false;
  std::array<Cell, Screen::CELLS> frame_{};
  uint64_t drawnVersion_ = 0;
  uint64_t lastDrawMillis_ = 0;
  uint64_t bellsRung_ = 0;
  int terminalColumn_ = 0;  // 0: not known
  int terminalRow_ = 0;
  int sentAttribute_ = -1;  // -1: not known
};

// What a signal handler writes before the program dies: colours reset, the
// cursor shown, a line break.
std::string TerminalEmergencyRestore();

}  // namespace kora
