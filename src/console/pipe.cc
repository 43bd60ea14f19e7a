/*
 * One walk over the text separates colour codes from characters, and both writing and stripping
 * use it, so they agree on what counts as a code.
 */
#include "console/pipe.h"

namespace kora {

namespace {

// Walks a text as the writer does: `code` for each colour code, `show` for
// each character to be written.
template <typename OnCode, typename OnChar>
void WalkPipeText(std::string_view text, OnCode code, OnChar show) {
  // The limit counts the codes too, not just the shown characters.
  text = text.substr(0, MAX_TEXT);
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '|') {
      int32_t value = TextToInt(text.substr(i + 1, 2));
      if (value > 0) {
        code(value);
        // May step past the end, as for "|1", which the loop condition allows.
        i += 3;
        continue;
      }
    }
    show(static_cast<uint8_t>(text[i]));
    ++i;
  }
}

// From 0x1E, 9 gives 0x19 and 24 gives 0x8E, where 8 << 4 sets the blink bit.
uint8_t ApplyCode(uint8_t attribute, int32_t value) {
  if (value <= 15) return static_cast<uint8_t>((attribute & 0xF0) | value);
  if (value <= 31) return static_cast<uint8_t>((attribute & 0x0F) | ((value - 16) << 4));
  return attribute;
}

}  // namespace

void WritePipe(Console& console, std::string_view text) {
  WalkPipeText(
      text, [&](int32_t value) { console.textAttribute() = ApplyCode(console.textAttribute(), value); },
      [&](uint8_t c) { console.WriteChar(c); });
}

void WritePipeAt(Console& console, uint8_t column, uint8_t row, std::string_view text) {
  console.MoveCursor(column, row);
  WritePipe(console, text);
}

Text StripPipeCodes(std::string_view text) {
  Text out;
  WalkPipeText(text, [](int32_t) {}, [&](uint8_t c) { out.push_back(static_cast<char>(c)); });
  return out;
}

}  // namespace kora
