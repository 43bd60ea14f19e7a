#include "passes/match_counts.h"

#include <gtest/gtest.h>

#include <random>

namespace kora {
namespace {

// The scans the passes are specified with, one list entry after another.
int ScanNumbers(const DeletionList& list, int32_t n) {
  int writes = 0;
  for (size_t j = 0; j < list.size(); ++j) writes += list[j].userNumber == n;
  return writes;
}
int ScanWipes(const DeletionList& list, int32_t owner) {
  int writes = 0;
  for (size_t j = 0; j < list.size(); ++j) {
    if (list[j].userNumber == owner) {
      ++writes;
      owner = 0;  // the record is zeroed, owner included
    }
  }
  return writes;
}
int ScanNames(const DeletionList& list, uint32_t a, uint32_t b, uint32_t excluded) {
  auto hit = [&](uint32_t crc) { return crc != excluded && (crc == a || crc == b); };
  int writes = 0;
  for (size_t j = 0; j < list.size(); ++j) writes += hit(list[j].realNameCrc) || hit(list[j].handleCrc);
  return writes;
}

// Small value ranges, so lists are full of repeats, zeros, entries whose two
// names are the same and pairs that recur in either order.
TEST(MatchCountsTest, AgreeWithTheEntryByEntryScan) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 300; ++round) {
    const size_t length = random() % 12;
    DeletionList list;
    list.Allocate(length);
    for (size_t j = 0; j < length; ++j) {
      list.Append(DeletedUser{static_cast<uint32_t>(random() % 5), static_cast<uint32_t>(random() % 5),
                              static_cast<int32_t>(random() % 4), static_cast<uint32_t>(j)});
    }
    const uint32_t excluded = 2;
    const uint32_t none = 99;  // no checksum in these lists
    const UserNumberMatches numbers(list);
    const NameMatches names(list);
    const NameMatches kept(list, [&](uint32_t crc) { return crc != excluded; });
    for (int32_t n = -1; n < 5; ++n) {
      SCOPED_TRACE("round " + std::to_string(round) + ", user number " + std::to_string(n));
      EXPECT_EQ(numbers.Count(n), ScanNumbers(list, n));
      EXPECT_EQ(numbers.WipeWrites(n), ScanWipes(list, n));
    }
    for (uint32_t a = 0; a < 6; ++a) {
      for (uint32_t b = 0; b < 6; ++b) {
        SCOPED_TRACE("round " + std::to_string(round) + ", names " + std::to_string(a) + " " + std::to_string(b));
        EXPECT_EQ(names.Count(a, b), ScanNames(list, a, b, none));
        EXPECT_EQ(kept.Count(a, b), ScanNames(list, a, b, excluded));
      }
      EXPECT_EQ(names.Count(a), ScanNames(list, a, a, none));
    }
  }
}

}  // namespace
}  // namespace kora
