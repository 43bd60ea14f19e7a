// The read-ahead window of the walking passes against another program that
// changes the files while a pass walks them: what is written back carries the
// other program's change, a file that shrinks or grows is seen to, and the
// window does save reads.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>

#include "board/owner_records.h"
#include "board/record_file.h"
#include "board/user_index.h"
#include "testing/base_fixtures.h"
#include "passes/email_purge.h"
#include "passes/index_repair.h"
#include "passes/owner_cleanup.h"
#include "passes/deletion.h"
#include "testing/repair_fixture.h"
#include "passes/search.h"
#include "testing/test_board.h"
#include "util/bytes.h"

namespace kora {
namespace {

using basefixtures::JamFixture;
using basefixtures::JamSubfield;
using basefixtures::NameField;
using basefixtures::SquishFixture;
using namespace repairfixture;

// Another program's write into a board file, straight to the host.
void ChangeBytes(const std::string& path, int64_t offset, const Bytes& bytes) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(f.is_open()) << path;
  f.seekp(offset);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A TestEnv that runs `change` once, right after the first read of `size`
// bytes (a whole window; 0: any read) from the file whose host path ends
// with `name`.
class ChangingEnv : public TestEnv {
 public:
  std::string name;
  std::function<void()> change;
  size_t size = READ_AHEAD_BYTES;

  IoStatus OpenExisting(const std::string& path, bool readOnly, FileHandle* out) override {
    IoStatus s = TestEnv::OpenExisting(path, readOnly, out);
    if (s.ok()) paths_[*out] = path;
    return s;
  }
  IoStatus Read(FileHandle f, void* buf, size_t n, size_t* got) override {
    IoStatus s = TestEnv::Read(f, buf, n, got);
    if (change && (size == 0 || n == size) && RepairBoard::Names(paths_[f], name)) {
      auto once = std::move(change);
      change = nullptr;
      once();
    }
    return s;
  }

 private:
  std::map<FileHandle, std::string> paths_;
};

struct ChangingBoard : RepairBoard {
  ChangingEnv changing;
  RunContext run{changing, console};
  ChangingBoard() {
    run.config = ctx.config;
    run.share = ctx.share;
  }
  void Delete(const std::vector<Deleted>& users) {
    run.deletionList.Allocate(users.size());
    for (size_t i = 0; i < users.size(); ++i) {
      run.deletionList.Append(DeletedUser{NameSum(users[i].realName), NameSum(users[i].handle),
                                          users[i].userNumber, static_cast<uint32_t>(i)});
    }
  }
};

TEST(ReadAheadTest, MarkedMessageKeepsAnotherProgramsChangeToItsHeader) {
  for (uint8_t baseType : {1, 2}) {
    SCOPED_TRACE(baseType == 1 ? "JAM" : "Squish");
    ChangingBoard board;
    WriteFile(board.File("MAREAS.DAT"), AreasFile({Area(board.dir.path() + "/", "EMAIL", baseType)}));
    std::vector<uint32_t> at;
    if (baseType == 1) {
      JamFixture jam;
      for (int i = 0; i < 40; ++i) {
        at.push_back(jam.AddMessage(1, {JamSubfield(2, "Sender " + std::to_string(i)),
                                        JamSubfield(3, i == 30 ? "Gone User" : "Someone")}));
      }
      jam.Write(board.File("EMAIL"));
    } else {
      SquishFixture squish;
      for (int i = 0; i < 40; ++i) {
        at.push_back(squish.AddMessage(NameField("Sender " + std::to_string(i)),
                                       NameField(i == 30 ? "Gone User" : "Someone")));
      }
      squish.Write(board.File("EMAIL"));
    }
    // After the window is taken, another program changes message 30's header
    // (JAM: a further attribute bit; Squish: the frame's reserved word).
    const std::string file = board.File(baseType == 1 ? "EMAIL.JHR" : "EMAIL.SQD");
    const int64_t changedAt = baseType == 1 ? at[30] + 52 : at[30] + 26;
    board.changing.name = baseType == 1 ? "EMAIL.JHR" : "EMAIL.SQD";
    board.changing.change = [&] { ChangeBytes(file, changedAt, {0x05, 0x00}); };
    board.Delete({{"Gone User", "GONE", 9}});

    PurgeEmail(board.run);

    ASSERT_EQ(board.changing.change, nullptr) << "the change was never made";
    const Bytes after = ReadFile(file);
    if (baseType == 1) {
      EXPECT_EQ(GetU32(&after[at[30] + 52]), 0x80000005u);
      EXPECT_EQ(GetU32(&after[at[29] + 52]), 1u);
    } else {
      EXPECT_EQ(GetU16(&after[at[30] + 24]), FRAME_FREE);
      EXPECT_EQ(GetU16(&after[at[30] + 26]), 0x0005u);
      EXPECT_EQ(GetU16(&after[at[29] + 24]), 0u);
    }
  }
}

TEST(ReadAheadTest, OwnerChangedByAnotherProgramDecidesTheWipe) {
  ChangingBoard board;
  // Records 0..99, record i owned by user i + 1; users 4 and 51 are deleted.
  Bytes macros;
  for (int i = 0; i < 100; ++i) {
    Bytes r(MACRO_RECORD_SIZE, static_cast<uint8_t>(0x30 + i % 50));
    PutI32(r.data(), i + 1);
    macros.insert(macros.end(), r.begin(), r.end());
  }
  const std::string path = board.File("MACRO.DAT");
  WriteFile(path, macros);
  // Once the window is taken, record 50 passes to user 77, who stays.
  board.changing.name = "MACRO.DAT";
  board.changing.change = [&] {
    Bytes owner(4);
    PutI32(owner.data(), 77);
    ChangeBytes(path, 50 * MACRO_RECORD_SIZE, owner);
  };
  board.Delete({{"A", "A", 4}, {"B", "B", 51}});

  FixUserMacros(board.run);

  const Bytes after = ReadFile(path);
  auto record = [&](int i) {
    return Bytes(after.begin() + i * MACRO_RECORD_SIZE, after.begin() + (i + 1) * MACRO_RECORD_SIZE);
  };
  EXPECT_EQ(record(3), Bytes(MACRO_RECORD_SIZE, 0));
  EXPECT_EQ(GetI32(record(50).data()), 77) << "a record another program gave away was wiped";
  EXPECT_EQ(record(50)[4], 0x30);
  // Every other record as it was.
  for (int i = 0; i < 100; ++i) {
    if (i == 3 || i == 50) continue;
    ASSERT_EQ(record(i), Bytes(macros.begin() + i * MACRO_RECORD_SIZE,
                               macros.begin() + (i + 1) * MACRO_RECORD_SIZE))
        << "record " << i;
  }
}

// Once the window of USERS.IDX is taken, another program renames two
// entries: one to a user who stays (no longer detached), one to the same name
// in capitals (still detached, and written back with the new name).
TEST(ReadAheadTest, IndexEntryChangedByAnotherProgramDecidesTheDetach) {
  ChangingBoard board;
  auto entry = [](const std::string& name, int16_t record) {
    Bytes e(USER_NAME_INDEX_SIZE, 0x90);
    PutText(e.data(), 0, name);
    PutI16(&e[37], record);
    return e;
  };
  Bytes names, ids;
  for (int i = 0; i < 100; ++i) {
    const Bytes e = entry("User " + std::to_string(i), static_cast<int16_t>(i));
    names.insert(names.end(), e.begin(), e.end());
    Bytes id(USER_ID_INDEX_SIZE);
    PutI32(id.data(), 1000 + i);
    PutI16(&id[4], static_cast<int16_t>(i));
    ids.insert(ids.end(), id.begin(), id.end());
  }
  const std::string path = board.File("USERS.IDX");
  WriteFile(path, names);
  WriteFile(board.File("USERID.IDX"), ids);
  board.changing.name = "USERS.IDX";
  board.changing.size = 0;
  board.changing.change = [&] {
    ChangeBytes(path, 10 * USER_NAME_INDEX_SIZE, entry("USER 10", 10));
    ChangeBytes(path, 50 * USER_NAME_INDEX_SIZE, entry("Someone", 50));
  };
  board.Delete({{"User 10", "U10", 1}, {"User 50", "U50", 2}});

  RepairUserIndexes(board.run);

  ASSERT_EQ(board.changing.change, nullptr) << "the change was never made";
  const Bytes after = ReadFile(path);
  auto at = [&](int i) {
    return Bytes(after.begin() + i * USER_NAME_INDEX_SIZE, after.begin() + (i + 1) * USER_NAME_INDEX_SIZE);
  };
  EXPECT_EQ(at(10), entry("USER 10", -1));
  EXPECT_EQ(at(50), entry("Someone", 50)) << "an entry another program renamed was detached";
  for (int i = 0; i < 100; ++i) {
    if (i == 10 || i == 50) continue;
    ASSERT_EQ(at(i), entry("User " + std::to_string(i), static_cast<int16_t>(i))) << "entry " << i;
  }
  EXPECT_LT(board.changing.CountCalls("read"), 20u) << "the index was read entry by entry";
}

// The file as another program leaves it after the window was taken, and
// what record reads find then.
TEST(ReadAheadTest, FileThatShrinksOrGrowsUnderTheWindow) {
  constexpr uint32_t RECORD_SIZE = 10;
  struct Case {
    const char* what;
    int recordsAfter;  // the file's length in records after the other program
  } cases[] = {{"shrinks", 30}, {"grows", 140}, {"stays", 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    TestEnv env;
    const std::string path = dir.File("F.DAT");
    WriteFile(path, testfiles::NumberedRecords(RECORD_SIZE, 100));
    RecordFile file(env, "F.DAT", RECORD_SIZE);
    file.Open(path, OPEN_MODE_READ_WRITE, "Test");
    file.SetReadAhead(READ_AHEAD_BYTES);
    Bytes record(RECORD_SIZE);
    ASSERT_TRUE(file.ReadRecord(0, record.data(), "Test"));
    WriteFile(path, testfiles::NumberedRecords(RECORD_SIZE, c.recordsAfter));
    // The other program's copy: every record's first byte a different mark.
    Bytes marked = ReadFile(path);
    for (int r = 0; r < c.recordsAfter; ++r) marked[static_cast<size_t>(r) * RECORD_SIZE] ^= 0xFF;
    WriteFile(path, marked);

    int read = 1;
    while (file.ReadRecord(read, record.data(), "Test")) {
      if (read >= 100) {
        ASSERT_EQ(record, Bytes(marked.begin() + read * RECORD_SIZE, marked.begin() + (read + 1) * RECORD_SIZE))
            << "record " << read << " past the old end comes from the file";
      }
      ++read;
    }
    EXPECT_EQ(read, c.recordsAfter);
    ASSERT_TRUE(file.ReadRecordFresh(c.recordsAfter - 1, record.data(), "Test"));
    EXPECT_EQ(record[0], marked[static_cast<size_t>(c.recordsAfter - 1) * RECORD_SIZE]);
  }
}

TEST(ReadAheadTest, OwnWritesShowInTheWindowAndReadsAreSaved) {
  constexpr uint32_t RECORD_SIZE = 8;
  TempDir dir;
  TestEnv env;
  const std::string path = dir.File("F.DAT");
  const Bytes original = testfiles::NumberedRecords(RECORD_SIZE, 1000);
  WriteFile(path, original);
  RecordFile file(env, "F.DAT", RECORD_SIZE);
  file.Open(path, OPEN_MODE_READ_WRITE, "Test");
  file.SetReadAhead(READ_AHEAD_BYTES);
  Bytes record(RECORD_SIZE), written(RECORD_SIZE, 0xEE);
  ASSERT_TRUE(file.ReadRecord(0, record.data(), "Test"));
  ASSERT_TRUE(file.WriteRecord(5, written.data(), "Test"));
  for (int r = 1; r < 1000; ++r) {
    ASSERT_TRUE(file.ReadRecord(r, record.data(), "Test"));
    const Bytes want = r == 5 ? written : Bytes(original.begin() + r * RECORD_SIZE, original.begin() + (r + 1) * RECORD_SIZE);
    ASSERT_EQ(record, want) << "record " << r;
  }
  EXPECT_EQ(env.CountCalls("read"), 1u);  // 8000 bytes fit one window
  file.Close();
  Bytes onDisk = ReadFile(path);
  EXPECT_EQ(Bytes(onDisk.begin() + 5 * RECORD_SIZE, onDisk.begin() + 6 * RECORD_SIZE), written);
}

// The search counts from its window; the deletion pass after it reads each
// user from the file: a user who calls while the pass is under way, before
// the pass reaches him, is not deleted.
TEST(ReadAheadTest, DeletionPassSeesUsersAsTheFileHoldsThemWhenItGetsThere) {
  testboard::Board board;
  board.Rule("", 10);
  std::vector<testboard::UserBytes> users(200);
  for (int i = 0; i < 200; ++i) users[i].Handle("U" + std::to_string(i)).UserNumber(i + 1).AwayDays(i % 2 ? 30 : 1);
  board.Users(users);
  ChangingEnv env;
  RunContext ctx{env, board.console};
  ctx.config = board.ctx.config;
  ctx.rules = board.ctx.rules;
  ctx.runStartTime = testboard::RUN_START;
  ctx.users.Open(ctx.config);
  SearchInactiveUsers(ctx);
  ASSERT_EQ(ctx.deletedCount, 100);
  // Record 51, away for 30 days, calls in right after the pass's first read.
  env.name = "USERS.DAT";
  env.size = 0;
  env.change = [&] {
    Bytes lastOn(4);
    PutI32(lastOn.data(), testboard::RUN_START);
    ChangeBytes(board.File("USERS.DAT"), 51 * 694 + 210, lastOn);
  };
  ctx.deletionList.Allocate(ctx.deletedCount);

  DeleteInactiveUsers(ctx);

  ASSERT_EQ(env.change, nullptr) << "the change was never made";
  EXPECT_EQ(ctx.deletedCount, 99);
  const Bytes after = ReadFile(board.File("USERS.DAT"));
  EXPECT_EQ(after[51 * 694 + 457] & STATUS_DELETED, 0) << "a user who has just called was deleted";
  EXPECT_EQ(GetI32(&after[51 * 694 + 210]), testboard::RUN_START);
  EXPECT_NE(after[49 * 694 + 457] & STATUS_DELETED, 0);
  ctx.users.Close();
}

}  // namespace
}  // namespace kora
