#include "console/terminal_display.h"

#include <string>
#include <utility>

#include "console/cp437.h"

namespace kora {

namespace {

constexpr char RESET_AND_SHOW_CURSOR[] = "\x1b[0m\x1b[?25h";

// PC colour order (blue first) to ANSI order (red first), the low three bits.
constexpr int PC_TO_ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};

const std::array<std::string, 256>& Glyphs() {
  static const std::array<std::string, 256> GLYPHS = [] {
    std::array<std::string, 256> g;
    for (int b = 0; b < 256; ++b) g[b] = Cp437ToUtf8(std::string(1, static_cast<char>(b)));
    return g;
  }();
  return GLYPHS;
}

bool ShowsBlank(const Cell& cell) {
  bool blankChar = cell.ch == ' ' || cell.ch == 0x00 || cell.ch == 0xFF;
  return blankChar && (cell.attr & 0x70) == 0;
}

}  // namespace

TerminalDisplay::TerminalDisplay(std::function<void(std::string_view)> write,
                                 std::function<uint64_t()> nowMillis, bool color)
    : write_(std::move(write)), nowMillis_(std::move(nowMillis)), color_(color) {}

void TerminalDisplay::Changed(const Screen& screen) {
  if (finished_) return;
  if (drawn_ && screen.version() == drawnVersion_) return;
  if (drawn_ && nowMillis_() - lastDrawMillis_ < REDRAW_INTERVAL_MS) return;
  Draw(screen);
}

void TerminalDisplay::Flush(const Screen& screen) {
  if (finished_) return;
  Draw(screen);
}

void TerminalDisplay::Finish(const Screen& screen) {
  if (finished_) return;
  bool anythingShown = drawn_ || screen.version() != 0;
  if (anythingShown) Draw(screen);
  finished_ = true;
  std::string out = RESET_AND_SHOW_CURSOR;
  if (anythingShown) {
    // A fresh line below the lowest row that shows anything, or below the
    // cursor when that is lower.
    int lowest = screen.cursorRow();
    for (int row = Screen::ROWS; row > lowest; --row) {
      bool blank = true;
      for (int column = 1; column <= Screen::COLUMNS && blank; ++column)
        blank = ShowsBlank(frame_[(row - 1) * Screen::COLUMNS + column - 1]);
      if (!blank) {
        lowest = row;
        break;
      }
    }
    MoveTo(1, lowest, out);
    out += "\r\n";
  }
  write_(out);
}

void TerminalDisplay::MoveTo(int column, int row, std::string& out) {
  if (column == terminalColumn_ && row == terminalRow_) return;
  out += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
  terminalColumn_ = column;
  terminalRow_ = row;
}

void TerminalDisplay::AppendSgr(uint8_t attr, std::string& out) {
  if (!color_ || attr == sentAttribute_) return;
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  out += "\x1b[0;";
  out += std::to_string((fg & 8 ? 90 : 30) + PC_TO_ANSI[fg & 7]);
  out += ';';
  out += std::to_string(40 + PC_TO_ANSI[bg]);
  if (attr & 0x80) out += ";5";
  out += "m";
  sentAttribute_ = attr;
}

void TerminalDisplay::Draw(const Screen& screen) {
  std::string out;
  if (!drawn_) {
    // The first frame owns the whole terminal: clear it and send every cell.
    out += "\x1b[0m\x1b[H\x1b[2J";
    terminalColumn_ = terminalRow_ = 1;
    sentAttribute_ = -1;
  }
  const auto& glyphs = Glyphs();
  for (int row = 1; row <= Screen::ROWS; ++row) {
    for (int column = 1; column <= Screen::COLUMNS; ++column) {
      const Cell& cell = screen.At(column, row);
      Cell& sent = frame_[(row - 1) * Screen::COLUMNS + column - 1];
      if (drawn_ && cell == sent) continue;
      MoveTo(column, row, out);
      AppendSgr(cell.attr, out);
      out += glyphs[cell.ch];
      sent = cell;
      // After the last column the terminal's cursor may wait to wrap; treat
      // its place as unknown.
      if (column < Screen::COLUMNS) {
        ++terminalColumn_;
      } else {
        terminalColumn_ = terminalRow_ = 0;
      }
    }
  }
  if (screen.bells() != bellsRung_) {
    out += '\a';
    bellsRung_ = screen.bells();
  }
  MoveTo(screen.cursorColumn(), screen.cursorRow(), out);
  drawn_ = true;
  drawnVersion_ = screen.version();
  lastDrawMillis_ = nowMillis_();
  if (!out.empty()) write_(out);
}

std::string TerminalEmergencyRestore() { return std::string(RESET_AND_SHOW_CURSOR) + "\r\n"; }

}  // namespace kora
