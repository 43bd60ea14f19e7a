#include "passes/match_counts.h"

#include <algorithm>

namespace kora {

namespace {

int Lookup(const auto& map, const auto& key) {
  auto it = map.find(key);
  return it == map.end() ? 0 : it->second;
}

}  // namespace

UserNumberMatches::UserNumberMatches(const DeletionList& list) {
  // From the end backwards, so the value left for a user number is the one
  // of its first entry, with the zero entries behind that one.
  int laterZeros = 0;
  for (size_t j = list.size(); j-- > 0;) {
    int32_t number = list[j].userNumber;
    ++count_[number];
    if (number == 0) {
      ++laterZeros;
    } else {
      wipeWrites_[number] = 1 + laterZeros;
    }
  }
}

int UserNumberMatches::Count(int32_t number) const { return Lookup(count_, number); }

int UserNumberMatches::WipeWrites(int32_t owner) const {
  // A zeroed record still belongs to user number 0.
  return owner == 0 ? Count(0) : Lookup(wipeWrites_, owner);
}

uint64_t NameMatches::PairKey(uint32_t a, uint32_t b) {
  return (uint64_t{std::min(a, b)} << 32) | std::max(a, b);
}

NameMatches::NameMatches(const DeletionList& list, std::function<bool(uint32_t)> counts) {
  auto may = [&](uint32_t crc) { return !counts || counts(crc); };
  for (size_t j = 0; j < list.size(); ++j) {
    uint32_t real = list[j].realNameCrc, handle = list[j].handleCrc;
    bool realCounts = may(real);
    bool handleCounts = may(handle) && handle != real;
    if (realCounts) ++single_[real];
    if (handleCounts) ++single_[handle];
    if (realCounts && handleCounts) ++pair_[PairKey(real, handle)];
  }
}

int NameMatches::Count(uint32_t crc) const { return Lookup(single_, crc); }

int NameMatches::Count(uint32_t a, uint32_t b) const {
  if (a == b) return Count(a);
  return Count(a) + Count(b) - Lookup(pair_, PairKey(a, b));
}

}  // namespace kora
