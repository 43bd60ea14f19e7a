/*
 * Builds, trims, pads and parses the board's texts, and reads them out of fixed record fields.
 * Helpers that could produce more than 255 characters pass their result through Capped or bound
 * the width first. Field readers settle the length against the field's size before a character is
 * copied, so a damaged length or a missing terminator does not lead them past it. TextToInt
 * reports errors in its return value, not by throwing.
 */
#include "util/text.h"

#include <algorithm>

namespace kora {

namespace {

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// Value of a hexadecimal digit in either case, or -1.
int HexValue(char c) {
  if (IsDecimalDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The sign is tested before the cast, since -4 as a size_t would be huge and come out as 255
// instead of 0.
size_t WidthOf(int16_t width) {
  return width < 0 ? 0 : std::min<size_t>(static_cast<size_t>(width), MAX_TEXT);
}

}  // namespace

Text Capped(std::string_view text, size_t capacity) {
  return Text(text.substr(0, std::min(capacity, text.size())));
}

Text UpperCase(std::string_view text) {
  Text out = Capped(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

Text StripChar(std::string_view text, char c) {
  Text out;
  for (char ch : text) {
    if (ch != c) out.push_back(ch);
  }
  return Capped(out);
}

Text TrimLeading(std::string_view text, char c) {
  while (!text.empty() && text.front() == c) text.remove_prefix(1);
  return Capped(text);
}

Text TrimTrailing(std::string_view text, char c) {
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return Capped(text);
}

Text PadRight(std::string_view text, int16_t width) {
  const size_t w = WidthOf(width);
  // Cutting first guarantees out.size() <= w, so the subtraction below cannot wrap.
  Text out = Capped(text, w);
  out.append(w - out.size(), ' ');
  return out;
}

Text PadLeft(std::string_view text, int16_t width) {
  const size_t w = WidthOf(width);
  Text out = Capped(text, w);
  out.insert(0, w - out.size(), ' ');
  return out;
}

Text IntToText(int32_t value) { return std::to_string(value); }

int32_t TextToInt(std::string_view text) {
  // The error value is also a legal number: "-1" and "$FFFFFFFF" give -1 too, so a caller cannot
  // tell them from a bad text.
  constexpr int32_t ERROR = -1;
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  // One sign at most is taken; in "--5" the second one reaches the digit check and fails.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i < text.size() && text[i] == '$') {
    ++i;
    if (i == text.size()) return ERROR;
    // Up to 32 significant bits, taken as a two's-complement pattern.
    uint32_t pattern = 0;
    int significantDigits = 0;
    for (; i < text.size(); ++i) {
      const int digit = HexValue(text[i]);
      if (digit < 0) return ERROR;
      // Counting starts at the first nonzero digit, so "$000000000001" is 1, while "$100000000"
      // has nine significant digits and is refused.
      if (significantDigits > 0 || digit != 0) ++significantDigits;
      if (significantDigits > 8) return ERROR;
      pattern = (pattern << 4) | static_cast<uint32_t>(digit);
    }
    // Negating the unsigned pattern avoids signed overflow: "-$80000000" stays 0x80000000, which
    // is INT32_MIN.
    if (negative) pattern = 0u - pattern;
    return static_cast<int32_t>(pattern);
  }
  if (i == text.size()) return ERROR;
  // Magnitudes up to 2^31 are kept, so that -2^31 itself can be read.
  constexpr int64_t LIMIT = int64_t{1} << 31;
  int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (!IsDecimalDigit(text[i])) return ERROR;
    magnitude = magnitude * 10 + (text[i] - '0');
    // Checked after each digit, so magnitude is at most 2^31 before the next multiplication and
    // int64_t cannot overflow, however long the text is.
    if (magnitude > LIMIT) return ERROR;
  }
  const int64_t value = negative ? -magnitude : magnitude;
  // Only +2147483648 is stopped here; with a minus sign the same magnitude is a valid int32_t.
  if (value >= LIMIT) return ERROR;
  return static_cast<int32_t>(value);
}

char HexDigit(unsigned value) {
  value &= 0xF;  // one digit holds four bits
  return static_cast<char>(value < 10 ? '0' + value : 'A' + (value - 10));
}

Text HexWord(uint16_t value) {
  Text out;
  // HexDigit keeps just the low four bits, so the shifted value needs no mask: 0xABCD >> 8 is 0xAB
  // and gives 'B'. Four steps always give four digits.
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(HexDigit(value >> shift));
  return out;
}

Text CStringToText(const uint8_t* field, int n, int maxLength) {
  // A negative n scans nothing, so the field is not read at all.
  const size_t scan = n < 0 ? 0 : static_cast<size_t>(n);
  size_t length = 0;
  while (length < scan && field[length] != 0) ++length;
  const size_t cap = maxLength < 0 ? 0 : std::min<size_t>(static_cast<size_t>(maxLength), MAX_TEXT);
  return Capped(std::string_view(reinterpret_cast<const char*>(field), length), cap);
}

Text AddBackslash(std::string_view text) {
  // A host directory ends with "/" and needs nothing added either.
  if (!text.empty() && (text.back() == '\\' || text.back() == '/')) return Capped(text);
  Text out(text);
  out.push_back('\\');
  return Capped(out);
}

Text ReadFieldText(const uint8_t* field, size_t fieldBytes) {
  // Must come first: an empty field has no length byte to read, and fieldBytes - 1 would wrap to a
  // huge number.
  if (fieldBytes == 0) return Text();
  // One byte of the field is the length itself, so a 5-byte field holds at most 4 characters, even
  // when its length byte says 200.
  const size_t length = std::min<size_t>(field[0], fieldBytes - 1);
  return Text(reinterpret_cast<const char*>(field + 1), length);
}

}  // namespace kora
