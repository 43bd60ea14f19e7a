/*
 * Checks the repair by comparing whole files before and after it, and by the writes, reads, opens
 * and creates that the test environment records. Files are filled with counting bytes, so a byte
 * changed in the wrong place shows up. The tests cover selection files in several areas, Squish
 * last-read files that are too short, missing or cut during the run, and an area file that is
 * empty or absent.
 */
#include "passes/selection_repair.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "board/record_file.h"
#include "testing/failure.h"
#include "testing/repair_fixture.h"
#include "util/run_end.h"

namespace kora {
namespace {

using namespace repairfixture;

// Counting bytes, which wrap from 0xFF to 0x00. Neighbours always differ, so no record of the
// pattern looks like one that has been reset to FF FF FF FF.
Bytes Pattern(size_t n, uint8_t first) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
  return b;
}

// The names are made from the number, so a number given twice yields the same user twice, as the
// case with repeated list entries needs.
std::vector<Deleted> Users(const std::vector<int32_t>& numbers) {
  std::vector<Deleted> out;
  for (int32_t n : numbers) out.push_back({"R" + std::to_string(n), "H" + std::to_string(n), n});
  return out;
}

size_t ReadsOf(const RepairBoard& board, const std::string& name) {
  size_t n = 0;
  for (const TestEnv::Call& c : board.env.calls) n += c.op == "read" && RepairBoard::Names(c.path, name);
  return n;
}

struct SelectionCase {
  const char* what;
  size_t fileBytes;
  uint8_t selectionDefault;
  std::vector<int32_t> deleted;
  std::vector<int> writes;  // records written, in order
  uint8_t value;            // what each of them holds afterwards
};

TEST(SelectionRepairTest, ResetsTheSelectionsOfDeletedUsersInPlace) {
  // User u is record u - 1, so user 3 is expected as record 2, and user 12 does not appear among
  // the writes because the file ends at record 9.
  const SelectionCase cases[] = {
      {"users 3 and 12 in 10 records, default 1", 20, 1, {3, 12}, {2}, 0x00},
      {"default 0", 20, 0, {3, 12}, {2}, 0x01},
      {"default 2", 20, 2, {3}, {2}, 0x01},
      {"user number 0 changes nothing", 20, 1, {0}, {}, 0},
      {"odd length: the last byte is no record", 21, 1, {10, 11}, {9}, 0x00},
      {"once per list entry, in list order", 20, 0, {5, 1, 5}, {4, 0, 4}, 0x01},
      {"nobody deleted", 20, 1, {}, {}, 0},
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.what);
    RepairBoard board;
    WriteFile(board.File("MAREAS.DAT"), AreasFile({Area(board.dir.path() + "/", "AREA", 1, c.selectionDefault)}));
    const Bytes before = Pattern(c.fileBytes, 0x30);
    WriteFile(board.File("AREA.MSI"), before);
    board.Delete(Users(c.deleted));

    RepairSelections(board.ctx);

    Bytes expected = before;
    std::vector<Write> writes;
    for (int r : c.writes) {
      expected[2 * r] = expected[2 * r + 1] = c.value;
      // Offset and length: record 2 is two bytes at offset 4. Comparing the list of writes, and
      // not just the contents, shows that the records of other users are not written back with
      // their old values.
      writes.push_back({2 * r, 2});
    }
    EXPECT_EQ(ReadFile(board.File("AREA.MSI")), expected);
    EXPECT_EQ(board.WritesTo("AREA.MSI"), writes);
    EXPECT_EQ(ReadsOf(board, "AREA.MSI"), 1u);  // the whole file in one read
    // A JAM area: its last-read file is not touched, its base not opened.
    EXPECT_EQ(board.OpensOf("AREA.JLR"), 0u);
  }
}

TEST(SelectionRepairTest, VisitsEveryAreaAndCreatesNoSelectionFile) {
  RepairBoard board;
  const std::string dir = board.dir.path() + "/";
  WriteFile(board.File("MAREAS.DAT"),
            AreasFile({Area(dir, "EMAIL", 1, 1), Area(dir, "NOMSI", 0, 1), Area(dir, "LOCAL", 0, 0)}));
  WriteFile(board.File("EMAIL.MSI"), Pattern(8, 0x40));
  WriteFile(board.File("LOCAL.MSI"), Pattern(8, 0x50));
  board.Delete(Users({2}));

  RepairSelections(board.ctx);

  // User 2 is record 1, bytes 2 and 3. The area's default of 1 turns them to 0, while LOCAL with
  // default 0 gets 1 in the same place.
  EXPECT_EQ(ReadFile(board.File("EMAIL.MSI")), (Bytes{0x40, 0x41, 0, 0, 0x44, 0x45, 0x46, 0x47}));
  EXPECT_EQ(ReadFile(board.File("LOCAL.MSI")), (Bytes{0x50, 0x51, 1, 1, 0x54, 0x55, 0x56, 0x57}));
  EXPECT_FALSE(std::ifstream(board.File("NOMSI.MSI")).good());
  // Three areas, rounded to the nearest percent; NOMSI counts as a step although it has no
  // selection file to repair.
  EXPECT_EQ(board.display.NotesOf(TranscriptEvent::kProgress), (std::vector<std::string>{"33", "67", "100"}));
  EXPECT_EQ(board.display.NotesOf(TranscriptEvent::kPassHeader),
            std::vector<std::string>{"Processing: Fixing user area selections (*.MSI) and lastread pointers"});
}

TEST(SelectionRepairTest, EmptyAreaPathLooksUnderTheMessagePath) {
  RepairBoard board;
  board.MessagePath(board.dir.path() + "/msgs");  // no backslash of its own
  std::filesystem::create_directory(board.File("msgs"));
  // With the area's own path empty, the selection file must be found under the configured message
  // path.
  WriteFile(board.File("MAREAS.DAT"), AreasFile({Area("", "AREA", 1, 1)}));
  WriteFile(board.File("msgs/AREA.MSI"), Pattern(4, 0x60));
  board.Delete(Users({1}));

  RepairSelections(board.ctx);

  EXPECT_EQ(ReadFile(board.File("msgs/AREA.MSI")), (Bytes{0, 0, 0x62, 0x63}));
}

TEST(SelectionRepairTest, SquishLastReadRecordsOfDeletedUsers) {
  RepairBoard board;
  WriteFile(board.File("MAREAS.DAT"), AreasFile({Area(board.dir.path() + "/", "SQ", 2)}));
  const Bytes sqd = Pattern(300, 0x01), sqi = Pattern(24, 0x80), sql = Pattern(20, 0xA0);
  WriteFile(board.File("SQ.SQD"), sqd);
  WriteFile(board.File("SQ.SQI"), sqi);
  WriteFile(board.File("SQ.SQL"), sql);
  // The last-read file holds 20 bytes, five records of four. User 6 is record 5 and is appended at
  // offset 20. User 8 is record 7, past the end even after that, and is not written. User 0 is
  // dropped before the base is asked.
  board.Delete(Users({6, 8, 0}));

  RepairSelections(board.ctx);

  Bytes expected = sql;
  expected.insert(expected.end(), 4, 0xFF);  // user 6 is record 5, just past the end
  EXPECT_EQ(ReadFile(board.File("SQ.SQL")), expected);
  EXPECT_EQ(board.WritesTo("SQ.SQL"), (std::vector<Write>{{20, 4}}));
  // Neither the base header nor the index nor the data are looked at.
  EXPECT_EQ(ReadFile(board.File("SQ.SQD")), sqd);
  EXPECT_EQ(ReadFile(board.File("SQ.SQI")), sqi);
  EXPECT_EQ(ReadsOf(board, "SQ.SQD") + ReadsOf(board, "SQ.SQI"), 0u);
}

// The last-read writes are decided a batch at a time, on the record count
// asked for the batch: a file that another program cuts short while the
// first batch is written is seen to be shorter by the next, which writes
// nothing past the new end and appends only at it.
TEST(SelectionRepairTest, LastReadFileCutShortBetweenTwoBatchesOfWrites) {
  // Acts as the other program: it lets each write through, counts those to one path, and shortens
  // the file right after write number MOST, the last one of the first batch. The comparison is for
  // equality, so the file is cut once.
  struct CuttingEnv : TestEnv {
    std::string path;
    size_t writes = 0;
    void (*cut)(const std::string&) = nullptr;
    IoStatus Write(FileHandle f, const void* buf, size_t n, size_t* put) override {
      IoStatus s = TestEnv::Write(f, buf, n, put);
      if (calls.back().path == path && ++writes == RecordWriteBatch::MOST && cut) cut(path);
      return s;
    }
  };
  RepairBoard board;
  CuttingEnv env;
  // A context of its own, because the board's context is tied to the board's environment and would
  // not pass through the cutting one. Configuration and share state are copied, so both see the
  // same board.
  RunContext run{env, board.console};
  run.config = board.ctx.config;
  run.share = board.ctx.share;
  WriteFile(board.File("MAREAS.DAT"), AreasFile({Area(board.dir.path() + "/", "SQ", 2)}));
  WriteFile(board.File("SQ.SQD"), {});
  WriteFile(board.File("SQ.SQI"), {});
  WriteFile(board.File("SQ.SQL"), Pattern(4 * 3000, 0));
  env.path = board.File("SQ.SQL");
  // Leaves records 0 to 1029 of the 3000. The lambda captures nothing, which lets it serve as a
  // plain function pointer.
  env.cut = [](const std::string& path) { std::filesystem::resize_file(path, 4 * 1030); };
  // Users 1..1024 (the first batch), then 1030..1040 and 1100.
  std::vector<int32_t> numbers;
  for (int32_t u = 1; u <= 1024; ++u) numbers.push_back(u);
  for (int32_t u = 1030; u <= 1040; ++u) numbers.push_back(u);
  numbers.push_back(1100);
  run.deletionList.Allocate(numbers.size());
  for (size_t i = 0; i < numbers.size(); ++i) {
    run.deletionList.Append(DeletedUser{0, 0, numbers[i], static_cast<uint32_t>(i)});
  }

  RepairSelections(run);

  // Records 0..1023 reset; then the file held 1030 records: record 1029
  // (user 1030) is its last, 1030 (user 1031) and on are appended one after
  // another; user 1100 lies past the end.
  const Bytes after = ReadFile(board.File("SQ.SQL"));
  // 1030 records were left by the cut, and users 1031 to 1040 add ten. User 1100 is record 1099,
  // which lay inside the file before the cut but is beyond 1040.
  ASSERT_EQ(after.size(), 4u * 1040);
  const Bytes before = Pattern(4 * 3000, 0);
  for (size_t r = 0; r < 1040; ++r) {
    // Records 1024 to 1028 belong to users 1025 to 1029, who are not on the list, so they must
    // still show the pattern.
    const bool reset = r < 1024 || r >= 1029;
    ASSERT_EQ(Bytes(after.begin() + 4 * r, after.begin() + 4 * r + 4),
              reset ? Bytes(4, 0xFF) : Bytes(before.begin() + 4 * r, before.begin() + 4 * r + 4))
        << "record " << r;
  }
}

TEST(SelectionRepairTest, SquishAreaWithoutBaseFilesGetsThemCreated) {
  RepairBoard board;
  WriteFile(board.File("MAREAS.DAT"), AreasFile({Area(board.dir.path() + "/", "NEW", 2)}));
  board.Delete(Users({1, 2}));

  RepairSelections(board.ctx);

  // Starting from an empty file, user 1 is appended as record 0 and user 2 then falls exactly at
  // the new end: two records of four bytes.
  EXPECT_EQ(ReadFile(board.File("NEW.sql")), Bytes(8, 0xFF));
  EXPECT_TRUE(ReadFile(board.File("NEW.sqi")).empty());
  EXPECT_TRUE(ReadFile(board.File("NEW.sqd")).empty());
  // The three Squish files and nothing else, so no selection file was created for the area.
  EXPECT_EQ(board.env.CountCalls("create"), 3u);
  // The Squish base was given this share state when the context was built; creating files must
  // leave the shared mode in force for later opens.
  EXPECT_EQ(board.ctx.share.openMode, SHARED_OPEN_MODE);
}

TEST(SelectionRepairTest, EmptyAreaFileShowsTheFrameOnly) {
  RepairBoard board;
  WriteFile(board.File("MAREAS.DAT"), {});
  board.Delete(Users({1}));
  RepairSelections(board.ctx);
  EXPECT_EQ(board.display.NotesOf(TranscriptEvent::kPassHeader).size(), 1u);
  EXPECT_TRUE(board.display.NotesOf(TranscriptEvent::kProgress).empty());
  EXPECT_EQ(board.env.CountCalls("write"), 0u);
}

TEST(SelectionRepairTest, MissingAreaFileEndsTheRunAfterTheHeader) {
  RepairBoard board;
  // An empty list does not shorten the pass: the area file is opened all the same, and its absence
  // ends the run even when nobody was deleted.
  board.Delete({});
  const IoFailure failure = CaughtFailure([&] { RepairSelections(board.ctx); });
  EXPECT_EQ(failure.code, 2);
  EXPECT_EQ(failure.boardFile, "MAREAS.DAT");
  EXPECT_EQ(board.display.NotesOf(TranscriptEvent::kPassHeader).size(), 1u);
}

}  // namespace
}  // namespace kora
