/*
 * Turns code page 437 bytes into UTF-8 by looking up each byte's code point and encoding it in one
 * to three bytes.
 */
#include "console/cp437.h"

namespace kora {

namespace {

void AppendUtf8(char32_t code, std::string& out) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    // For example 0xFC gives 0xC3 0xBC.
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    // The table holds nothing beyond the Basic Multilingual Plane.
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

}  // namespace

std::string Cp437ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Where char is signed, bytes from 0x80 up would be negative indexes without the cast.
  for (char c : bytes) AppendUtf8(CP437_TO_UNICODE[static_cast<uint8_t>(c)], out);
  return out;
}

}  // namespace kora
