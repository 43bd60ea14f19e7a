#include "run/text_lines.h"

namespace kora {
namespace {
constexpr int kCr = 0x0D, kLf = 0x0A, kCtrlZ = 0x1A;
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
  return c == -1 || c == kCtrlZ;
}

bool TextLineReader::ReadLine(Text& line) {
  line.clear();
  if (AtEnd()) return false;
  for (int c = Peek(); c != -1 && c != kCtrlZ; c = Peek()) {
    ++used_;
    if (c == kCr) {
      if (Peek() == kLf) ++used_;
      break;
    }
    if (line.size() < kMaxText) line.push_back(static_cast<char>(c));
  }
  return true;
}

}  // namespace kora
