/*
 * Tests reading a Squish base, marking its messages free and writing last-read records. A
 * SquishFixture supplies the files and OpenFixture opens them; a test then reads the base header
 * before a message header, because the size of the frame headers comes from there and decides both
 * where a message starts and whether it can be marked. The lock hook in the env grants or refuses
 * the lock, and the call log shows whether a step locked or wrote at all. The files are compared
 * with the fixture's bytes afterwards, so a stray change shows as well.
 */
#include "msgbase/squish.h"

#include <algorithm>
#include <cstdio>

#include <gtest/gtest.h>

#include "testing/base_fixtures.h"
#include "testing/test_env.h"
#include "util/run_end.h"

namespace kora {
namespace {

using namespace basefixtures;
// The fixtures write their bytes with their own coder, not the program's.
using basefixtures::AppendU16;
using basefixtures::AppendU32;

// The members are built in this order: squish needs env and share, and base needs dir.
struct SquishTest : testing::Test {
  TempDir dir;
  TestEnv env;
  ShareState share;
  SquishBase squish{env, share};
  std::string base = dir.File("MAIL");

  SquishTest() { DetectFileSharing(share); }
  void OpenFixture(const SquishFixture& f) {
    f.Write(base);
    squish.Open(HostRootBoardDrives(), base);
    // The calls made while opening are dropped, so a test counts just what it does itself.
    env.calls.clear();
  }
  void GrantLocks() {
    env.lockHook = [](FileHandle, int64_t, int64_t) { return true; };
  }
};

// What marking frame `ofs` free writes: the frame id and frameType 1.
Bytes MarkedFree(Bytes sqd, uint32_t ofs) {
  // The id 0xAFAE4453 as it stands in the file, low byte first. It is put in whatever id the frame
  // had before.
  const uint8_t id[] = {0x53, 0x44, 0xAE, 0xAF};
  std::copy(std::begin(id), std::end(id), sqd.begin() + ofs);
  sqd[ofs + 24] = 1;
  sqd[ofs + 25] = 0;
  return sqd;
}

// The header is there after Close though no lock was asked for: an empty base that has just been
// created gets it without one.
TEST_F(SquishTest, CreatesAMissingBaseAndItsHeaderWithoutALock) {
  squish.Open(HostRootBoardDrives(), base);
  EXPECT_EQ(env.CountCalls("create"), 3u);
  EXPECT_EQ(env.CountCalls("open"), 0u);
  EXPECT_EQ(share.openMode, SHARED_OPEN_MODE);
  squish.ReadBaseHeader();
  EXPECT_EQ(squish.MessageCount(), 0);
  squish.Close();
  Bytes header(256, 0);
  header[1] = 1;        // len 256
  // The low byte of the uid; the message numbers of a new base start at 1.
  header[20] = 1;       // uid 1
  header[121] = 1;      // endFrame 256
  header[130] = 28;     // szSqhdr
  EXPECT_EQ(ReadFile(base + ".sqd"), header);
  EXPECT_TRUE(ReadFile(base + ".sqi").empty());
  EXPECT_TRUE(ReadFile(base + ".sql").empty());
  EXPECT_EQ(env.CountCalls("lock"), 0u);
}

TEST_F(SquishTest, ShortDataFileGetsItsHeaderUnderTheLock) {
  for (bool granted : {true, false}) {
    SCOPED_TRACE(granted ? "lock granted" : "lock refused");
    SquishFixture f;
    // Too short for a base header of 256 bytes, so a new one has to take its place.
    f.sqd.assign(100, 0x77);
    OpenFixture(f);
    env.lockHook = [&](FileHandle, int64_t, int64_t) { return granted; };
    squish.ReadBaseHeader();
    EXPECT_EQ(squish.frameHeaderLength(), 28u);  // the new header, in memory either way
    Bytes onDisk = ReadFile(base + ".SQD");
    if (granted) {
      EXPECT_EQ(onDisk, Bytes(squish.baseHeader().begin(), squish.baseHeader().end()));
      EXPECT_EQ(env.CountCalls("unlock"), 1u);
    } else {
      // Without the lock the 100 old bytes stay as they were, while the new header is used from
      // memory.
      EXPECT_EQ(onDisk, f.sqd);
      // The lock is asked for 501 times in all before the attempt is given up.
      EXPECT_EQ(env.CountCalls("lock"), 501u);
      EXPECT_EQ(env.CountCalls("write"), 0u);
    }
    squish.Close();
  }
}

// At most 28 bytes of a frame header are read, but the message header is looked for at the full
// size the base gives. With size 40 it starts 40 bytes into the frame. With size 0 there is no
// frame header, so nothing can be marked and no lock is asked for.
TEST_F(SquishTest, FrameHeaderSizeDecidesWhatIsReadAndWritten) {
  struct {
    uint16_t szSqhdr;
    uint32_t frameHeaderLength;
  } const cases[] = {{28, 28}, {40, 28}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "szSqhdr " << c.szSqhdr);
    SquishFixture f(c.szSqhdr);
    f.AddMessage(NameField("Zed"), NameField("Yolanda"));
    // A foreign frame id, so the comparison after marking shows that the right id is written along
    // with the type.
    uint32_t ofs = f.AddMessage(NameField("Alice"), NameField("Bob"), /*id=*/0x12345678);
    OpenFixture(f);
    squish.ReadBaseHeader();
    EXPECT_EQ(squish.frameHeaderLength(), c.frameHeaderLength);
    ASSERT_TRUE(squish.ReadMessageHeader(1));
    EXPECT_EQ(squish.fromName(), "Alice");
    EXPECT_EQ(squish.toName(), "Bob");
    EXPECT_EQ(squish.currentFrameOffset(), ofs + c.szSqhdr);
    // Compares as many bytes as were read; for a size of 0 that is none.
    EXPECT_TRUE(std::equal(squish.frameHeader().begin(), squish.frameHeader().begin() + c.frameHeaderLength,
                           f.sqd.begin() + ofs));
    GrantLocks();
    EXPECT_EQ(squish.MarkMessageFree(1), c.frameHeaderLength != 0);
    EXPECT_EQ(ReadFile(base + ".SQD"), c.frameHeaderLength ? MarkedFree(f.sqd, ofs) : f.sqd);
    if (c.frameHeaderLength == 0) {
      EXPECT_EQ(env.CountCalls("lock"), 0u);
    }
    EXPECT_FALSE(squish.lockHeld());
    squish.Close();
    EXPECT_EQ(ReadFile(base + ".SQI"), f.sqi);
  }
}

// An offset below 256 would lie inside the base header, so 255 is turned down and 256 is the first
// one read. The blank value 0xFFFFFFFF is skipped as well.
TEST_F(SquishTest, IndexRecordsPointingIntoTheBaseHeaderAreSkipped) {
  struct {
    uint32_t ofs;
    bool read;
  } const cases[] = {{0, false}, {100, false}, {255, false}, {0xFFFFFFFF, false}, {256, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "ofs " << c.ofs);
    SquishFixture f;
    f.AddMessage(NameField("Alice"), NameField("Bob"));
    f.sqi.clear();
    f.AddIndex(c.ofs, 0xFFFFFFFF, 0xFFFFFFFF);
    OpenFixture(f);
    squish.ReadBaseHeader();
    GrantLocks();
    EXPECT_EQ(squish.ReadMessageHeader(0), c.read);
    EXPECT_EQ(squish.MarkMessageFree(0), c.read);
    EXPECT_EQ(ReadFile(base + ".SQD"), c.read ? MarkedFree(f.sqd, c.ofs) : f.sqd);
    if (!c.read) {
      // The record is turned down before the lock is tried.
      EXPECT_EQ(env.CountCalls("lock"), 0u);
    }
    squish.Close();
  }
}

TEST_F(SquishTest, ShortBaseHeaderTakesNoFrameHeaderSizeFromAnEarlierBase) {
  SquishFixture earlier(40);
  earlier.AddMessage(NameField("Alice"), NameField("Bob"));
  OpenFixture(earlier);
  squish.ReadBaseHeader();
  ASSERT_EQ(squish.frameHeaderLength(), 28u);
  squish.Close();

  // len 100: the bytes at 130 are not part of this base's header.
  SquishFixture f(0, 100);
  // The byte is in the file, but a header of 100 bytes ends at byte 99, so neither this value nor
  // the 28 from the base before may be used.
  f.sqd[130] = 28;
  f.AddMessage(NameField("Carol"), NameField("Dave"));
  OpenFixture(f);
  squish.ReadBaseHeader();
  EXPECT_EQ(squish.frameHeaderLength(), 0u);
  // Reading still works with a frame header size of 0: the message header then begins at the
  // frame's offset itself.
  ASSERT_TRUE(squish.ReadMessageHeader(0));
  EXPECT_EQ(squish.fromName(), "Carol");
  GrantLocks();
  EXPECT_FALSE(squish.MarkMessageFree(0));
  EXPECT_EQ(env.CountCalls("write"), 0u);
  squish.Close();
  EXPECT_EQ(ReadFile(base + ".SQD"), f.sqd);
}

// A field with no zero gives all its 36 characters; one that begins with a zero gives an empty
// text, whatever comes behind.
TEST_F(SquishTest, NameFieldsBecomeTexts) {
  Bytes full(36, 'N');
  Bytes leadingZero = NameField("Bob");
  leadingZero.insert(leadingZero.begin(), 0);
  leadingZero.resize(36);
  SquishFixture f;
  f.AddMessage(full, leadingZero);
  OpenFixture(f);
  squish.ReadBaseHeader();
  ASSERT_TRUE(squish.ReadMessageHeader(0));
  EXPECT_EQ(squish.fromName(), std::string(36, 'N'));
  EXPECT_EQ(squish.toName(), "");
  squish.Close();
}

TEST_F(SquishTest, FramesPastTheEndOfTheDataFileEndTheRun) {
  struct Case {
    const char* what;
    int64_t ofsFromEnd;  // frame offset, counted back from the end of P.SQD
    uint16_t len;
    const char* where;
  };
  const Case cases[] = {
      {"frame header", 10, 256, "ReadFrameHeader"},
      {"message header", 28 + 100, 256, "ReadSquishMessageHeader"},
      {"base header", -1, 300, "ReadSquishBaseHeader"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SquishFixture f(28, c.len);
    // The file has 556 bytes in the first two cases. A frame 10 bytes before the end cannot hold
    // its 28-byte header; one 128 bytes before it can, but leaves 100 bytes for a message header
    // of 238. In the third case the header claims 300 bytes of a file of 200.
    f.sqd.resize(c.len == 256 ? 256 + 300 : 200, 0);
    if (c.ofsFromEnd > 0) f.AddIndex(static_cast<uint32_t>(f.sqd.size() - c.ofsFromEnd));
    OpenFixture(f);
    try {
      // Both reads stand in one block; the routine named in the failure tells which of them ran
      // past the end.
      squish.ReadBaseHeader();
      squish.ReadMessageHeader(0);
      ADD_FAILURE() << "no error";
    } catch (const IoFailure& e) {
      EXPECT_EQ(e.code, ERR_READ_PAST_END);
      EXPECT_EQ(e.where, c.where);
      EXPECT_EQ(e.boardFile, "MAIL.SQD");
    }
    squish.Close();
  }
}

TEST_F(SquishTest, MarkingReadsTheFrameHeaderAfreshUnderTheLock) {
  SquishFixture f;
  uint32_t ofs = f.AddMessage(NameField("Alice"), NameField("Bob"));
  OpenFixture(f);
  squish.ReadBaseHeader();
  ASSERT_TRUE(squish.ReadMessageHeader(0));
  Bytes changed = f.sqd;
  // Byte 8 belongs to the prev link. Marking with the header read earlier would put the old link
  // back over the change.
  changed[ofs + 8] = 0xEE;  // another program relinks the frame meanwhile
  WriteFile(base + ".SQD", changed);
  GrantLocks();
  ASSERT_TRUE(squish.MarkMessageFree(0));
  EXPECT_EQ(ReadFile(base + ".SQD"), MarkedFree(changed, ofs));
  squish.Close();
}

TEST_F(SquishTest, RefusedLockWritesNothing) {
  SquishFixture f;
  f.AddMessage(NameField("Alice"), NameField("Bob"));
  OpenFixture(f);
  squish.ReadBaseHeader();
  ASSERT_TRUE(squish.ReadMessageHeader(0));
  env.lockHook = [](FileHandle, int64_t, int64_t) { return false; };
  EXPECT_FALSE(squish.MarkMessageFree(0));
  EXPECT_EQ(env.CountCalls("lock"), 501u);
  EXPECT_EQ(env.CountCalls("write"), 0u);
  squish.Close();
  EXPECT_EQ(ReadFile(base + ".SQD"), f.sqd);
}

// A record takes 4 bytes, so a file of 12 holds records 0 to 2. Record 3 may be added right at the
// end, but record 4 would leave a gap and is not written.
TEST_F(SquishTest, LastReadWritesReachOnePastTheEndOnly) {
  const Bytes three = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
  struct Case {
    const char* what;
    bool exists;
    std::vector<int32_t> records;
    Bytes after;
  };
  const Case cases[] = {
      {"inside", true, {1}, {1, 1, 1, 1, 0xFF, 0xFF, 0xFF, 0xFF, 3, 3, 3, 3}},
      {"appended", true, {3}, {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"beyond", true, {4}, three},
      {"new file", false, {0, 1}, Bytes(8, 0xFF)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one folder, so the file of the case before must go first.
    std::remove((base + ".SQL").c_str());
    if (c.exists) WriteFile(base + ".SQL", three);
    squish.Open(HostRootBoardDrives(), base);
    // In a new file record 0 makes room for record 1, so the order of the writes matters.
    for (int32_t k : c.records) squish.WriteLastRead(k, LASTREAD_RESET);
    squish.Close();
    EXPECT_EQ(ReadFile(base + ".SQL"), c.after);
    EXPECT_EQ(env.CountCalls("lock"), 0u);
  }
}

TEST_F(SquishTest, FileErrorsEndTheRunNamingTheRoutineAndFile) {
  struct Case {
    const char* op;
    // The number of such calls let through first. The data file is the third to be opened and the
    // third to be closed, hence 2; the last-read record is the second write, after the frame
    // header.
    int skip, code;
    const char* where;
    const char* file;
  };
  const Case cases[] = {
      {"open", 2, ERR_ACCESS_DENIED, "OpenSquishBase", "MAIL.SQD"},
      {"write", 0, ERR_DISK_WRITE, "WriteFrameHeader", "MAIL.SQD"},
      {"write", 1, ERR_DISK_WRITE, "WriteLastRead", "MAIL.SQL"},
      {"close", 2, ERR_DISK_WRITE, "CloseSquishBase", "MAIL.SQD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.op << " in " << c.where);
    SquishFixture f;
    f.AddMessage(NameField("Alice"), NameField("Bob"));
    // Written without OpenFixture, because Open itself fails in one case and has to run inside the
    // try block.
    f.Write(base);
    GrantLocks();
    env.FailCall(c.op, IoStatus::Error(c.code, "refused"), c.skip);
    try {
      squish.Open(HostRootBoardDrives(), base);
      squish.ReadBaseHeader();
      ASSERT_TRUE(squish.ReadMessageHeader(0));
      squish.MarkMessageFree(0);
      squish.WriteLastRead(0, LASTREAD_RESET);
      squish.Close();
      ADD_FAILURE() << "no error";
    } catch (const IoFailure& e) {
      EXPECT_EQ(e.code, c.code);
      EXPECT_EQ(e.where, c.where);
      EXPECT_EQ(e.boardFile, c.file);
    }
    squish.Close();  // the files still open
    env.lockHook = nullptr;
  }
}

}  // namespace
}  // namespace kora
