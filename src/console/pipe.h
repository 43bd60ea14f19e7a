// The pipe-colour writer: texts with inline colour codes, a bar and two
// characters read as a number ("|03Processing: |11Searching").
//
//   1..15   foreground := value; background and blink bit stay
//   16..31  high half := value - 16 (24..31: backgrounds 0..7 with blink)
//   32..    swallowed, no effect
// A bar whose next two characters (fewer at the end of the text) do not read
// as a number above 0 is written as a plain character.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "util/text.h"

namespace kora {

// Writes the text at the cursor, one console character write per character,
// in textAttribute as the codes leave it. Texts are at most 255 characters.
void WritePipe(Console& console, std::string_view text);
// Moves the cursor first; a position off the screen leaves it where it is.
void WritePipeAt(Console& console, uint8_t column, uint8_t row, std::string_view text);
// The characters WritePipe would write, without the codes.
Text StripPipeCodes(std::string_view text);

}  // namespace kora
