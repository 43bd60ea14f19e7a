/*
 * Checks the index repair by running it on small index files built byte by byte and comparing the
 * outcome with files and write lists worked out separately. The entry lists become file images
 * that are written to a board before the pass runs; the same image with its hit entries patched is
 * then the expected result. File contents alone cannot show a repeated write of the same bytes, so
 * the recorded writes are compared too, in order. Two further tests each leave out one index and
 * check how far the run got.
 */
#include "passes/index_repair.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "testing/failure.h"
#include "testing/repair_fixture.h"
#include "util/run_end.h"

namespace kora {
namespace {

using namespace repairfixture;

struct IdEntry {
  int32_t userNumber;
  int16_t recordNumber;
};
struct NameEntry {
  std::string name;
  int16_t recordNumber;
};

Bytes IdIndex(const std::vector<IdEntry>& entries) {
  Bytes out;
  for (const IdEntry& e : entries) {
    // Lowest byte first, so user number 258 is stored as 02 01 00 00.
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(e.userNumber) >> (8 * k)));
    out.push_back(static_cast<uint8_t>(e.recordNumber));
    out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(e.recordNumber) >> 8));
  }
  return out;
}

Bytes NameIndex(const std::vector<NameEntry>& entries) {
  Bytes out;
  for (const NameEntry& e : entries) {
    Bytes r(39);
    // Filled before the name goes in, so that a repair which disturbed the rest of the entry would
    // show up in the file comparison.
    for (size_t i = 0; i < 37; ++i) r[i] = static_cast<uint8_t>(0x90 + i);  // bytes behind the name
    PutText(r.data(), 0, e.name);
    r[37] = static_cast<uint8_t>(e.recordNumber);
    r[38] = static_cast<uint8_t>(static_cast<uint16_t>(e.recordNumber) >> 8);
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

// The file as it should be afterwards: the written records detached.
Bytes Detached(Bytes file, uint32_t recordSize, const std::vector<int>& written) {
  // The record reference is the last two bytes in both layouts, and FF FF is -1 in 16 bits. For
  // entry 1 of a 6-byte index these are bytes 10 and 11. A number listed twice changes nothing
  // more.
  for (int r : written) file[r * recordSize + recordSize - 2] = file[r * recordSize + recordSize - 1] = 0xFF;
  return file;
}

// One whole-entry write per listed number, repeats kept: {0, 0, 1} at 39 bytes gives offsets 0, 0
// and 39.
std::vector<Write> AsWrites(uint32_t recordSize, const std::vector<int>& records) {
  std::vector<Write> out;
  for (int r : records) out.push_back({int64_t{r} * recordSize, recordSize});
  return out;
}

struct IndexCase {
  const char* what;
  std::vector<Deleted> deleted;
  std::vector<IdEntry> ids;
  std::vector<NameEntry> names;
  std::vector<int> idWrites;    // record numbers, in write order
  std::vector<int> nameWrites;
};

// In the case with several matches, user number 3 is listed twice, so its entry is written twice.
// "bob" is a handle in one deleted user and a real name in another, again two writes, while "dee"
// is both names of a single user and counts once.
TEST(IndexRepairTest, DetachesTheEntriesOfDeletedUsers) {
  const IndexCase cases[] = {
      {"nobody deleted", {}, {{1, 0}, {2, 1}}, {{"ANN", 0}, {"BOB", 1}}, {}, {}},
      {"user number 0 detaches every entry numbered 0",
       {{"X", "Y", 0}},
       {{0, 4}, {5, 5}, {0, 6}},
       {{"Z", 0}},
       {0, 2},
       {}},
      {"names in other letter cases",
       {{"John Smith", "JOHNNY", 7}},
       {{8, 0}},
       {{"john smith", 0}, {"Johnny", 1}, {"John Smit", 2}, {"OTHER", 3}},
       {},
       {0, 1}},
      {"an entry already detached is written again", {{"A", "B", 7}}, {{7, -1}}, {{"a", -1}}, {0}, {0}},
      {"several matches write once per match",
       {{"Ann", "Bob", 3}, {"Bob", "Cy", 3}, {"Dee", "Dee", 9}},
       {{3, 0}, {9, 1}, {4, 2}},
       {{"bob", 0}, {"ANN", 1}, {"cy", 2}, {"dee", 3}, {"Eve", 4}},
       {0, 0, 1},
       {0, 0, 1, 2, 3}},
      {"a deleted user's name detaches other users' entries too",
       {{"Sam", "Sammy", 12}},
       {{13, 0}},
       {{"SAMMY", 40}, {"sam", 41}},
       {},
       {0, 1}},
  };
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new board per case, so the recorded writes and screen notes belong to this case alone.
    RepairBoard board;
    const Bytes ids = IdIndex(c.ids), names = NameIndex(c.names);
    WriteFile(board.File("USERID.IDX"), ids);
    WriteFile(board.File("USERS.IDX"), names);
    // Must come before the repair, which builds its match tables from the deletion list.
    board.Delete(c.deleted);

    RepairUserIndexes(board.ctx);

    EXPECT_EQ(board.WritesTo("USERID.IDX"), AsWrites(6, c.idWrites));
    EXPECT_EQ(board.WritesTo("USERS.IDX"), AsWrites(39, c.nameWrites));
    // Same length: entries are detached, never removed.
    EXPECT_EQ(ReadFile(board.File("USERID.IDX")), Detached(ids, 6, c.idWrites));
    EXPECT_EQ(ReadFile(board.File("USERS.IDX")), Detached(names, 39, c.nameWrites));
    // Progress is shown before an entry is matched, so entries left alone count as well.
    EXPECT_EQ(board.display.NotesOf(TranscriptEvent::kProgress).size(), c.ids.size() + c.names.size());
    EXPECT_EQ(board.display.NotesOf(TranscriptEvent::kPassHeader),
              (std::vector<std::string>{"Processing: Adjusting USERID.IDX", "Processing: Adjusting USERS.IDX"}));
  }
}

TEST(IndexRepairTest, ShowsEachFileOnItsOwnScreenWithItsProgress) {
  RepairBoard board;
  WriteFile(board.File("USERID.IDX"), IdIndex({{1, 0}, {2, 1}, {3, 2}}));
  WriteFile(board.File("USERS.IDX"), {});  // empty: frame only
  board.Delete({});

  RepairUserIndexes(board.ctx);

  using E = TranscriptEvent;
  // Three entries give 1/3, 2/3 and 3/3, shown as rounded percentages.
  const std::vector<std::pair<E, std::string>> expected = {
      {E::kTitle, "KORA v1.00 - Marigold User Maintenance Utility"},
      {E::kPassHeader, "Processing: Adjusting USERID.IDX"},
      {E::kProgress, "33"},
      {E::kProgress, "67"},
      {E::kProgress, "100"},
      {E::kTitle, "KORA v1.00 - Marigold User Maintenance Utility"},
      {E::kPassHeader, "Processing: Adjusting USERS.IDX"},
  };
  EXPECT_EQ(board.display.notes, expected);
  EXPECT_EQ(board.OpensOf("USERS.IDX"), 1u);
  EXPECT_EQ(board.env.CountCalls("write"), 0u);
}

TEST(IndexRepairTest, MissingNameIndexEndsTheRunAfterTheNumberIndexWasRepaired) {
  RepairBoard board;
  const Bytes ids = IdIndex({{5, 0}, {6, 1}});
  WriteFile(board.File("USERID.IDX"), ids);
  board.Delete({{"A", "B", 6}});
  const IoFailure failure = CaughtFailure([&] { RepairUserIndexes(board.ctx); });
  EXPECT_EQ(failure.code, 2);
  EXPECT_EQ(failure.where, "OpenUserNameIndex");
  EXPECT_EQ(failure.boardFile, "USERS.IDX");
  // User 6 owns entry 1, and its detaching was already written when the second open failed.
  EXPECT_EQ(ReadFile(board.File("USERID.IDX")), Detached(ids, 6, {1}));
  EXPECT_FALSE(std::ifstream(board.File("USERS.IDX")).good());  // never created
}

TEST(IndexRepairTest, MissingNumberIndexEndsTheRunBeforeAnything) {
  RepairBoard board;
  // The name matches the deleted user, so reaching this index would have caused a write.
  WriteFile(board.File("USERS.IDX"), NameIndex({{"A", 0}}));
  board.Delete({{"A", "B", 6}});
  const IoFailure failure = CaughtFailure([&] { RepairUserIndexes(board.ctx); });
  EXPECT_EQ(failure.code, 2);
  EXPECT_EQ(failure.where, "OpenUserIdIndex");
  EXPECT_EQ(board.OpensOf("USERS.IDX"), 0u);
  EXPECT_EQ(board.env.CountCalls("write"), 0u);
}

}  // namespace
}  // namespace kora
