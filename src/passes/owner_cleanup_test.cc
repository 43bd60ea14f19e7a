/*
 * Checks the cleanup of the macro and short-message files by building records with known owners,
 * running the pass and comparing the file, the recorded writes and the screen notes with what is
 * expected. The main test puts each case through both files, whose passes differ only in file
 * name, record size and header. The other tests cover a missing file, an empty one, one that ends
 * inside a record, and a close that fails after the wipe.
 */
#include "passes/owner_cleanup.h"

#include <gtest/gtest.h>

#include "testing/failure.h"
#include "testing/repair_fixture.h"
#include "util/run_end.h"

namespace kora {
namespace {

using namespace repairfixture;

// Records of `size` bytes: the owner's number, then bytes that show if they
// survive or not.
Bytes OwnerRecords(uint32_t size, const std::vector<int32_t>& owners) {
  Bytes out;
  // The owner is stored lowest byte first. The filler depends on both record and position, so byte
  // 4 is 4 in record 0 and 35 in record 1, and a record written to the wrong place would differ.
  for (size_t r = 0; r < owners.size(); ++r) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(owners[r]) >> (8 * k)));
    for (uint32_t i = 4; i < size; ++i) out.push_back(static_cast<uint8_t>(r * 31 + i));
  }
  return out;
}

Bytes Wiped(Bytes file, uint32_t size, const std::vector<int>& records) {
  // Record 1 of 165 bytes covers bytes 165 to 329. Wiping the same record twice gives the same
  // file, so write lists with repeats can be passed in.
  for (int r : records) std::fill(file.begin() + r * size, file.begin() + (r + 1) * size, 0);
  return file;
}

struct CleanupCase {
  const char* what;
  std::vector<Deleted> deleted;
  std::vector<int32_t> owners;  // the file's records; a -1 owner stands for an all-zero record
  std::vector<int> writes;      // record numbers, in write order
};

// In the last case the deleted numbers run 0, 5, 5, 0, 0. The record of user 5 is wiped at the
// first 5, then matched by the two later zeros, which makes three writes.
TEST(OwnerCleanupTest, WipesTheRecordsOfDeletedUsers) {
  const CleanupCase cases[] = {
      {"nobody deleted", {}, {3, 4}, {}},
      {"two records of one user", {{"A", "A", 4}}, {4, 5, 4}, {0, 2}},
      {"an all-zero record matches only user number 0", {{"A", "A", 7}}, {-1, 7}, {1}},
      {"deleted user number 0 rewrites the all-zero record", {{"A", "A", 0}}, {-1, 8}, {0}},
      // The scan goes on with the wiped record: a later entry numbered 0
      // matches it again; an earlier one does not, and a repeat of the owner
      // no longer does.
      {"wiped record matched again by later user number 0",
       {{"A", "A", 0}, {"B", "B", 5}, {"C", "C", 5}, {"D", "D", 0}, {"E", "E", 0}},
       {5, 6},
       {0, 0, 0}},
  };
  for (const CleanupCase& c : cases) {
    for (const auto& [file, size] : {std::pair<std::string, uint32_t>{"MACRO.DAT", 968}, {"SHORTMSG.DAT", 165}}) {
      SCOPED_TRACE(std::string(c.what) + " in " + file);
      RepairBoard board;
      Bytes bytes = OwnerRecords(size, c.owners);
      std::vector<int> zeroRecords;
      for (size_t r = 0; r < c.owners.size(); ++r)
        if (c.owners[r] == -1) zeroRecords.push_back(static_cast<int>(r));
      // Zeroes the marked records whole, so their owner reads as 0 and not -1. This has to precede
      // the file write, and the result is also the base for the expected file.
      bytes = Wiped(bytes, size, zeroRecords);
      WriteFile(board.File(file), bytes);
      board.Delete(c.deleted);

      if (file == "MACRO.DAT") {
        FixUserMacros(board.ctx);
      } else {
        FixShortMessages(board.ctx);
      }

      std::vector<Write> expected;
      for (int r : c.writes) expected.push_back({int64_t{r} * size, size});
      EXPECT_EQ(board.WritesTo(file), expected);
      EXPECT_EQ(ReadFile(board.File(file)), Wiped(bytes, size, c.writes));
      // Records that are not wiped show progress too.
      EXPECT_EQ(board.display.NotesOf(TranscriptEvent::kProgress).size(), c.owners.size());
    }
  }
}

// The existence check comes before the banner and the open, so neither leaves a trace.
TEST(OwnerCleanupTest, MissingFileIsSkippedWithoutAWord) {
  RepairBoard board;
  board.Delete({{"A", "A", 1}});
  FixUserMacros(board.ctx);
  FixShortMessages(board.ctx);
  EXPECT_TRUE(board.display.notes.empty());
  EXPECT_EQ(board.OpensOf("MACRO.DAT"), 0u);
  EXPECT_EQ(board.OpensOf("SHORTMSG.DAT"), 0u);
  EXPECT_FALSE(std::ifstream(board.File("MACRO.DAT")).good());
}

TEST(OwnerCleanupTest, EmptyFileShowsItsHeaderAndFrameOnly) {
  RepairBoard board;
  WriteFile(board.File("SHORTMSG.DAT"), {});
  // Even a deleted user number 0, which matches zeroed records, has nothing to match here.
  board.Delete({{"A", "A", 0}});
  FixShortMessages(board.ctx);
  using E = TranscriptEvent;
  const std::vector<std::pair<E, std::string>> expected = {
      {E::kTitle, "KORA v1.00 - Marigold User Maintenance Utility"},
      {E::kPassHeader, "Processing: Fixing short messages (SHORTMSG.DAT)"},
  };
  EXPECT_EQ(board.display.notes, expected);
  EXPECT_EQ(board.OpensOf("SHORTMSG.DAT"), 1u);
  EXPECT_EQ(board.env.CountCalls("write"), 0u);
  EXPECT_EQ(board.env.CountCalls("close"), 1u);
}

TEST(OwnerCleanupTest, PartialLastRecordIsNeitherReadNorWritten) {
  RepairBoard board;
  Bytes bytes = OwnerRecords(165, {2, 2});
  // Leaves one whole record and 100 bytes of a second. Both belong to the deleted user, so only
  // the record count keeps the second from being wiped.
  bytes.resize(165 + 100);
  WriteFile(board.File("SHORTMSG.DAT"), bytes);
  board.Delete({{"A", "A", 2}});
  FixShortMessages(board.ctx);
  Bytes expected = Wiped(OwnerRecords(165, {2, 2}), 165, {0});
  // Wiped at full length first, then cut to the file's 265 bytes, so the tail keeps its old
  // content.
  expected.resize(bytes.size());
  EXPECT_EQ(ReadFile(board.File("SHORTMSG.DAT")), expected);
  EXPECT_EQ(board.WritesTo("SHORTMSG.DAT"), (std::vector<Write>{{0, 165}}));
}

TEST(OwnerCleanupTest, FailedCloseEndsTheRun) {
  RepairBoard board;
  WriteFile(board.File("MACRO.DAT"), OwnerRecords(968, {1}));
  board.Delete({{"A", "A", 1}});
  // Set before the pass runs; the wipe is written by the time the close fails, and the same code 5
  // must come out as the run's failure.
  board.env.FailCall("close", IoStatus::Error(5, "denied"));
  const IoFailure failure = CaughtFailure([&] { FixUserMacros(board.ctx); });
  EXPECT_EQ(failure.code, 5);
  EXPECT_EQ(failure.boardFile, "MACRO.DAT");
  EXPECT_EQ(ReadFile(board.File("MACRO.DAT")), Bytes(968, 0));  // the wipe stays
}

}  // namespace
}  // namespace kora
