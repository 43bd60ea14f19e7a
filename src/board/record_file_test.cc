// The record group rules and the fatal I/O errors, run over every group of
// the board's record files.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "board/message_area.h"
#include "testing/test_files.h"
#include "board/user_file.h"
#include "board/user_index.h"
#include "testing/test_env.h"
#include "util/run_end.h"

namespace kora {
namespace {

using testfiles::Bytes;

// One group of routines seen through a common face.
class Group {
 public:
  // The tests own groups through a pointer to this base, so destruction must be virtual.
  virtual ~Group() = default;
  virtual void Open(const SystemConfig& config) = 0;
  virtual bool Read(int32_t n) = 0;
  virtual bool Write(int32_t n) = 0;
  virtual void Close() = 0;
  virtual int32_t current() const = 0;
  // The bytes that Read fills and Write sends; the tests treat it as recordSize bytes long.
  virtual uint8_t* buffer() = 0;
};

// One row per file. The three routine names are compared with IoFailure::where, so they must match
// the text the group's routines report.
struct GroupCase {
  const char* fileName;
  uint32_t recordSize;
  const char* openWhere;
  const char* readWhere;
  const char* writeWhere;  // nullptr: the group has no write
  std::function<std::unique_ptr<Group>(Env&)> make;
};

// Drives RecordFile directly with records of 7 bytes, so the rules are also checked without a
// wrapper class in between.
class RawGroup : public Group {
 public:
  explicit RawGroup(Env& env) : file_(env, "PLAIN.DAT", 7), buf_(7) {}
  void Open(const SystemConfig& c) override { file_.Open(c.dataPath() + "PLAIN.DAT", 2, "Open"); }
  bool Read(int32_t n) override { return file_.ReadRecord(n, buf_.data(), "Read"); }
  bool Write(int32_t n) override { return file_.WriteRecord(n, buf_.data(), "Write"); }
  void Close() override { file_.Close(); }
  int32_t current() const override { return file_.currentRecordNumber(); }
  uint8_t* buffer() override { return buf_.data(); }

 private:
  RecordFile file_;
  Bytes buf_;
};

// UserFile takes the record with each call and keeps none, so this group holds the buffer itself.
class UsersGroup : public Group {
 public:
  explicit UsersGroup(Env& env) : file_(env) {}
  void Open(const SystemConfig& c) override { file_.Open(c); }
  bool Read(int32_t n) override { return file_.Read(n, record_); }
  bool Write(int32_t n) override { return file_.Write(n, record_); }
  void Close() override { file_.Close(); }
  int32_t current() const override { return file_.currentRecordNumber(); }
  uint8_t* buffer() override { return record_.bytes.data(); }

 private:
  UserFile file_;
  UserRecord record_;
};

// The index and area groups keep their buffer as a member `entry` or `record`.
template <typename File, auto BUFFER>
class MemberGroup : public Group {
 public:
  explicit MemberGroup(Env& env) : file_(env) {}
  void Open(const SystemConfig& c) override {
    // Chosen at compile time, because AreaFile's Open needs a mode and the index files' Open is
    // called without one.
    if constexpr (std::is_same_v<File, AreaFile>) {
      file_.Open(c, 2);
    } else {
      file_.Open(c);
    }
  }
  bool Read(int32_t n) override { return file_.Read(n); }
  bool Write(int32_t n) override {
    if constexpr (std::is_same_v<File, AreaFile>) {
      (void)n;
      // Present only to satisfy the interface: the area row has no writeWhere, and the tests skip
      // their writes for such a row.
      return false;
    } else {
      return file_.Write(n);
    }
  }
  void Close() override { file_.Close(); }
  int32_t current() const override { return file_.currentRecordNumber(); }
  // BUFFER is a pointer to member, so one template reaches either `entry` or `record`.
  uint8_t* buffer() override { return (file_.*BUFFER).bytes.data(); }

 private:
  File file_;
};

// Returns a factory and not a group, since GROUPS exists before any test has an Env. Each test,
// and each injected failure, thus starts from a new object.
template <typename G>
std::function<std::unique_ptr<Group>(Env&)> Maker() {
  return [](Env& env) { return std::make_unique<G>(env); };
}

const GroupCase GROUPS[] = {
    {"PLAIN.DAT", 7, "Open", "Read", "Write", Maker<RawGroup>()},
    {"USERS.DAT", USER_RECORD_SIZE, "OpenUserFile", "ReadUserRecord", "WriteUserRecord",
     Maker<UsersGroup>()},
    {"USERS.IDX", USER_NAME_INDEX_SIZE, "OpenUserNameIndex", "ReadUserNameIndex",
     "WriteUserNameIndex",
     Maker<MemberGroup<UserNameIndex, &UserNameIndex::entry>>()},
    {"USERID.IDX", USER_ID_INDEX_SIZE, "OpenUserIdIndex", "ReadUserIdIndex", "WriteUserIdIndex",
     Maker<MemberGroup<UserIdIndex, &UserIdIndex::entry>>()},
    {"MAREAS.DAT", AREA_RECORD_SIZE, "OpenAreaFile", "ReadAreaRecord", nullptr,
     Maker<MemberGroup<AreaFile, &AreaFile::record>>()},
};

class RecordGroupTest : public ::testing::Test {
 protected:
  TempDir dir;
  TestEnv env;
  // Needs dir, so it is declared after it. The slash matters because RawGroup appends the file
  // name directly to the data path.
  SystemConfig config = testfiles::ConfigWithDataPath(dir.path() + "/");

  std::string PathOf(const GroupCase& g) { return dir.File(g.fileName); }
  // The numbered fixtures fill record n with the byte n + 1, so record 2 is recognised by 3 and
  // record 0 by 1.
  bool BufferIs(Group& group, const GroupCase& g, uint8_t value) {
    return Bytes(group.buffer(), group.buffer() + g.recordSize) == Bytes(g.recordSize, value);
  }
};

TEST_F(RecordGroupTest, BoundsOnAFileOfFiveRecordsAndAPartialOne) {
  for (const GroupCase& g : GROUPS) {
    SCOPED_TRACE(g.fileName);
    // For PLAIN.DAT this makes 5 * 7 + 3 = 38 bytes, which must count as five records.
    Bytes fixture = testfiles::NumberedRecords(g.recordSize, 5);
    fixture.insert(fixture.end(), 3, 0xEE);  // a partial record: not counted
    testfiles::WriteFile(PathOf(g), fixture);
    std::unique_ptr<Group> group = g.make(env);
    group->Open(config);
    EXPECT_EQ(group->current(), 0);

    EXPECT_TRUE(group->Read(2));
    EXPECT_TRUE(BufferIs(*group, g, 3));
    EXPECT_EQ(group->current(), 2);
    EXPECT_FALSE(group->Read(5));  // at the end: buffer and number stay
    EXPECT_TRUE(BufferIs(*group, g, 3));
    EXPECT_EQ(group->current(), 2);
    EXPECT_TRUE(group->Read(-1));  // negative: record 0
    EXPECT_TRUE(BufferIs(*group, g, 1));
    EXPECT_EQ(group->current(), 0);

    if (g.writeWhere) {
      std::fill_n(group->buffer(), g.recordSize, 0xAA);
      EXPECT_FALSE(group->Write(6));  // past the end: nothing
      EXPECT_EQ(testfiles::ReadFile(PathOf(g)), fixture);
      EXPECT_TRUE(group->Write(5));  // at the end: appends over the partial record
      EXPECT_EQ(group->current(), 5);
      // The 0xEE bytes are absent here: the appended record starts where they did and is longer
      // than them.
      Bytes expected = testfiles::NumberedRecords(g.recordSize, 5);
      expected.insert(expected.end(), g.recordSize, 0xAA);
      EXPECT_EQ(testfiles::ReadFile(PathOf(g)), expected);
      EXPECT_TRUE(group->Write(-1));  // negative: record 0
      EXPECT_EQ(group->current(), 0);
      std::fill_n(expected.begin(), g.recordSize, 0xAA);
      EXPECT_EQ(testfiles::ReadFile(PathOf(g)), expected);
    }

    group->Close();
    EXPECT_EQ(group->current(), -1);
    // A second close must be harmless and leave the number at -1.
    group->Close();
    EXPECT_EQ(group->current(), -1);
  }
}

TEST_F(RecordGroupTest, EmptyFile) {
  for (const GroupCase& g : GROUPS) {
    SCOPED_TRACE(g.fileName);
    testfiles::WriteFile(PathOf(g), {});
    std::unique_ptr<Group> group = g.make(env);
    group->Open(config);
    // A marker value shows whether a refused read touched the buffer.
    std::fill_n(group->buffer(), g.recordSize, 0x5C);
    EXPECT_FALSE(group->Read(0));
    EXPECT_TRUE(BufferIs(*group, g, 0x5C));
    EXPECT_EQ(group->current(), 0);
    // The bound test comes before the number is raised to 0.
    try {
      // -1 is below the count of 0, so the read is allowed and then used as record 0. No bytes
      // come back, the size asked again still does not refuse -1, and the repeated read falls
      // short, which gives error 100.
      group->Read(-1);
      ADD_FAILURE() << "a negative read of an empty file must fail";
    } catch (const IoFailure& e) {
      EXPECT_EQ(e.code, 100);
      EXPECT_EQ(e.where, g.readWhere);
      EXPECT_EQ(e.boardFile, g.fileName);
    }
    if (g.writeWhere) {
      // The same rule lets the write through: -1 is not above the count of 0, so it becomes the
      // file's first record. It also shows the group still works after the failed read.
      EXPECT_TRUE(group->Write(-1));
      EXPECT_EQ(testfiles::ReadFile(PathOf(g)), Bytes(g.recordSize, 0x5C));
    }
    group->Close();
  }
}

TEST_F(RecordGroupTest, MissingFileEndsTheRunAtTheOpen) {
  for (const GroupCase& g : GROUPS) {
    SCOPED_TRACE(g.fileName);
    std::unique_ptr<Group> group = g.make(env);
    try {
      group->Open(config);
      ADD_FAILURE() << "opened a missing file";
    } catch (const IoFailure& e) {
      EXPECT_EQ(e.code, 2);
      EXPECT_EQ(e.where, g.openWhere);
      EXPECT_EQ(e.boardFile, g.fileName);
      // The exception carries the full host path, while boardFile has just the name.
      EXPECT_EQ(e.hostPath, PathOf(g));
    }
    EXPECT_FALSE(std::filesystem::exists(PathOf(g)));  // never created
    // The number reaches 0 only through a successful open.
    EXPECT_EQ(group->current(), -1);
  }
}

// Fails one host call at a time and checks that the error reaches the caller with the host's code
// and the name of the group's routine. A newly opened file has no known size, so even the read
// asks for it, then seeks and reads, which brings each injected call into play.
TEST_F(RecordGroupTest, HostFailuresCarryTheirCodeAndRoutine) {
  struct Injection {
    const char* op;
    bool onWrite;
    int code;
  };
  const Injection INJECTIONS[] = {
      {"size", false, 5}, {"seek", false, 5}, {"read", false, 5},
      {"size", true, 5},  {"seek", true, 5},  {"write", true, 5},
      {"short", true, 101},
  };
  for (const GroupCase& g : GROUPS) {
    for (const Injection& inj : INJECTIONS) {
      if (inj.onWrite && !g.writeWhere) continue;
      SCOPED_TRACE(std::string(g.fileName) + " " + inj.op + (inj.onWrite ? " on write" : " on read"));
      // Written anew for each injection, since a short write can leave a changed file behind.
      testfiles::WriteFile(PathOf(g), testfiles::NumberedRecords(g.recordSize, 2));
      std::unique_ptr<Group> group = g.make(env);
      group->Open(config);
      if (std::string(inj.op) == "short") {
        // Here the host reports no error, just fewer bytes than asked, so the code is the 101 that
        // WriteFull raises itself. The injection follows the open so that it meets the call under
        // test.
        env.ShortWrite(1);
      } else {
        env.FailCall(inj.op, IoStatus::Error(inj.code, "injected"));
      }
      try {
        inj.onWrite ? group->Write(1) : group->Read(1);
        ADD_FAILURE() << "the failure was not reported";
      } catch (const IoFailure& e) {
        EXPECT_EQ(e.code, inj.code);
        EXPECT_EQ(e.where, inj.onWrite ? g.writeWhere : g.readWhere);
        EXPECT_EQ(e.boardFile, g.fileName);
      }
      group->Close();
    }
  }
}

// Another program cuts the file short between two writes, and between a
// write and a read: the count the program knows (from its last question and
// its own writes) allows both, but a write asks the file and a read is judged
// by what it gets, so neither reaches past the new end and the file keeps the
// length the other program gave it.
TEST_F(RecordGroupTest, AShrinkBetweenTwoWritesIsSeen) {
  for (const GroupCase& g : GROUPS) {
    if (!g.writeWhere) continue;
    SCOPED_TRACE(g.fileName);
    testfiles::WriteFile(PathOf(g), testfiles::NumberedRecords(g.recordSize, 10));
    std::unique_ptr<Group> group = g.make(env);
    group->Open(config);
    std::fill_n(group->buffer(), g.recordSize, 0xAA);
    // This write asks the size, so the program now knows of ten records.
    ASSERT_TRUE(group->Write(3));
    std::filesystem::resize_file(PathOf(g), uint64_t{g.recordSize} * 2);  // two records left
    // Record 7 lies within the ten known records but above the two left. Writing it would stretch
    // the file again, with a gap in place of records 2 to 6.
    EXPECT_FALSE(group->Write(7)) << "written past the end the file has now";
    // The refused write has already lowered the known size to two records; the read asks once more
    // before it refuses.
    EXPECT_FALSE(group->Read(5)) << "read past the end the file has now";
    EXPECT_EQ(std::filesystem::file_size(PathOf(g)), uint64_t{g.recordSize} * 2);
    // The buffer still holds 0xAA because the refused read left it alone, and that is what the
    // expected file ends with.
    EXPECT_TRUE(group->Write(2));  // at the new end: appends
    EXPECT_TRUE(group->Read(1));
    EXPECT_TRUE(BufferIs(*group, g, 2));
    Bytes expected = testfiles::NumberedRecords(g.recordSize, 2);
    expected.insert(expected.end(), g.recordSize, 0xAA);
    EXPECT_EQ(testfiles::ReadFile(PathOf(g)), expected);
    group->Close();
  }
}

TEST_F(RecordGroupTest, UserFileBeyond65536RecordsDoesNotWrap) {
  // Cut to 16 bits, 65539 would become 3, so a wrapped write would show up in record 3.
  const int32_t RECORD = 65536 + 3;
  std::string path = dir.File("USERS.DAT");
  testfiles::WriteFile(path, {});
  std::filesystem::resize_file(path, uint64_t{USER_RECORD_SIZE} * (RECORD + 1));  // sparse
  UserFile users(env);
  users.Open(config);
  EXPECT_EQ(users.RecordCount(), RECORD + 1);
  UserRecord record;
  record.bytes.fill(0x77);
  // Replaces the last record and does not append, as the file was sized to hold RECORD + 1
  // records.
  EXPECT_TRUE(users.Write(RECORD, record));
  EXPECT_EQ(users.currentRecordNumber(), RECORD);
  UserRecord first;
  EXPECT_TRUE(users.Read(3, first));  // the record a 16-bit number would have hit
  // The extended file reads as zeros where nothing was written; 0x77 here would mean the number
  // had wrapped.
  EXPECT_EQ(first.bytes[0], 0);
  UserRecord back;
  EXPECT_TRUE(users.Read(RECORD, back));
  EXPECT_EQ(back.bytes, record.bytes);
  users.Close();
}

}  // namespace
}  // namespace kora
