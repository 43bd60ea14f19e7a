/*
 * Peek refills the chunk when it is used up, and AtEnd and ReadLine look at bytes only through it,
 * so chunk borders never show in a line.
 */
#include "run/text_lines.h"

namespace kora {
namespace {
constexpr int CR = 0x0D, LF = 0x0A, CTRL_Z = 0x1A;
}  // namespace

TextLineReader::TextLineReader(RecordFile& file, const char* where) : file_(file), where_(where) {}

int TextLineReader::Peek() {
  if (used_ == filled_) {
    if (drained_) return -1;
    filled_ = file_.ReadCounted(chunk_.data(), chunk_.size(), where_);
    used_ = 0;
    if (filled_ == 0) {
      drained_ = true;
      return -1;
    }
  }
  return chunk_[used_];
}

bool TextLineReader::AtEnd() {
  int c = Peek();
  return c == -1 || c == CTRL_Z;
}

bool TextLineReader::ReadLine(Text& line) {
  line.clear();
  if (AtEnd()) return false;
  for (int c = Peek(); c != -1 && c != CTRL_Z; c = Peek()) {
    ++used_;
    if (c == CR) {
      // Peek may load the next chunk here, so a CR as the last byte of one chunk still pairs with
      // a LF opening the next.
      if (Peek() == LF) ++used_;
      break;
    }
    if (line.size() < MAX_TEXT) line.push_back(static_cast<char>(c));
  }
  return true;
}

}  // namespace kora
