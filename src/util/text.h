// Texts and the helpers every part of the program uses on them.
//
// A board text is a length byte (0..255) followed by that many 8-bit
// characters, code page 437 on screen. Here it is a std::string holding the
// characters; results longer than 255 are cut at 255. Comparisons are byte for
// byte, with no locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kora {

using Text = std::string;
constexpr size_t MAX_TEXT = 255;

// Cuts a text to at most `capacity` characters.
Text Capped(std::string_view text, size_t capacity = MAX_TEXT);

// a..z become A..Z; every other byte stays.
Text UpperCase(std::string_view text);
// Removes every occurrence of c.
Text StripChar(std::string_view text, char c);
Text TrimLeading(std::string_view text, char c);
Text TrimTrailing(std::string_view text, char c);
// Longer texts are cut to their first `width` characters; shorter ones padded
// with spaces on the right (PadRight) or the left (PadLeft).
Text PadRight(std::string_view text, int16_t width);
Text PadLeft(std::string_view text, int16_t width);
Text IntToText(int32_t value);
// The program's only number reader: leading spaces, an optional sign, decimal
// digits or "$" and hexadecimal digits, running to the end of the text.
// Every error gives -1.
int32_t TextToInt(std::string_view text);
char HexDigit(unsigned value);
Text HexWord(uint16_t value);
// The bytes in front of the first zero byte among the first n of a field, cut
// to maxLength; a field with no zero byte in its first n gives all n bytes
// (cut to maxLength).
Text CStringToText(const uint8_t* field, int n, int maxLength);
// Appends a backslash unless the text already ends with one; "" gives "\".
Text AddBackslash(std::string_view text);

// Reads a length-prefixed text out of a record field of `fieldBytes` bytes
// (length byte included). A length byte larger than the field holds is cut to
// what the field holds, so nothing is read past the field.
Text ReadFieldText(const uint8_t* field, size_t fieldBytes);

}  // namespace kora
