// What every fuzz target shares: cutting the input into pieces, and ending
// the run loudly when a property of the program does not hold.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace kora::fuzz {

using Bytes = std::vector<uint8_t>;

// A broken property is a finding: libFuzzer keeps the input that caused it.
inline void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

// Cuts a fuzz input into the pieces a target needs. A part is a 16-bit
// little-endian length and that many bytes (fewer when the input ends);
// what is missing reads as zero bytes or an empty part.
class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t U16() {
    uint16_t lo = Byte();
    return static_cast<uint16_t>(lo | (Byte() << 8));
  }
  Bytes Take(size_t n) {
    n = std::min(n, size_ - pos_);
    Bytes out(data_ + pos_, data_ + pos_ + n);
    pos_ += n;
    return out;
  }
  Bytes Part() { return Take(U16()); }
  Bytes Rest() { return Take(size_ - pos_); }
  // Exactly n bytes: the input's, padded with zeros.
  Bytes Fixed(size_t n) {
    Bytes out = Take(n);
    out.resize(n, 0);
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace kora::fuzz
