/*
 * Checks DeletionList by itself, without board files: the limit on entries, the lookup of
 * remaining names before and after Release, and the failure when memory is refused.
 */
#include "passes/deletion_list.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "testing/failure.h"
#include "util/run_end.h"

namespace kora {
namespace {

TEST(DeletionListTest, HoldsEntriesInOrderUpToItsCapacity) {
  DeletionList list;
  list.Allocate(2);
  EXPECT_TRUE(list.Append({1, 2, 3, 4}));
  EXPECT_TRUE(list.Append({5, 6, -7, 8}));
  EXPECT_FALSE(list.Append({9, 9, 9, 9}));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.capacity(), 2u);
  EXPECT_EQ(list[0].recordIndex, 4u);
  EXPECT_EQ(list[1].userNumber, -7);
  EXPECT_EQ(list[1].realNameCrc, 5u);
  EXPECT_EQ(list[1].handleCrc, 6u);

  list.Release();
  EXPECT_EQ(list.size(), 0u);
  // Release also sets the capacity to 0, so the list counts as full until the next Allocate.
  EXPECT_FALSE(list.Append({1, 2, 3, 4}));
}

TEST(DeletionListTest, EmptyCapacityTakesNothing) {
  DeletionList list;
  list.Allocate(0);
  EXPECT_FALSE(list.Append({1, 2, 3, 4}));
  EXPECT_EQ(list.size(), 0u);
}

TEST(DeletionListTest, RemainingNamesUntilReleased) {
  DeletionList list;
  list.AddRemainingName(0xCAFEF00Du);
  EXPECT_TRUE(list.IsRemainingName(0xCAFEF00Du));
  EXPECT_FALSE(list.IsRemainingName(0xCAFEF00Cu));
  list.Release();
  EXPECT_FALSE(list.IsRemainingName(0xCAFEF00Du));
}

TEST(DeletionListTest, NamesAddedAfterALookupAreFoundToo) {
  DeletionList list;
  for (uint32_t crc : {50u, 10u, 30u, 10u}) list.AddRemainingName(crc);
  EXPECT_TRUE(list.IsRemainingName(10u));
  EXPECT_FALSE(list.IsRemainingName(20u));
  // The lookups above left 10, 30, 50; four more make the size 7 against a sortedUpTo_ of 3, which
  // forces a new sort. 30 is a repeat, and 0 and 0xFFFFFFFF are the ends of the range.
  for (uint32_t crc : {20u, 0xFFFFFFFFu, 0u, 30u}) list.AddRemainingName(crc);
  for (uint32_t crc : {0u, 10u, 20u, 30u, 50u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(crc);
    EXPECT_TRUE(list.IsRemainingName(crc));
  }
  for (uint32_t crc : {1u, 40u, 0xFFFFFFFEu}) {
    SCOPED_TRACE(crc);
    EXPECT_FALSE(list.IsRemainingName(crc));
  }
}

TEST(DeletionListTest, MemoryThatCannotBeHadEndsTheRunWith203) {
  DeletionList list;
  // More than a vector can ever hold, so reserve throws length_error, which has to end in the same
  // failure as bad_alloc.
  const IoFailure failure = CaughtFailure([&] { list.Allocate(SIZE_MAX); });
  EXPECT_EQ(failure.code, 203);
  EXPECT_EQ(failure.where, "RunMaintenance");
}

}  // namespace
}  // namespace kora
