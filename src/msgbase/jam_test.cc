/*
 * Runs JamBase against real files in a temporary directory and checks it from two sides: the bytes
 * left on disk and the calls TestEnv recorded. A test usually builds a base with JamFixture, opens
 * it through OpenFixture, reads or marks messages, and compares the files with a copy of the
 * fixture's bytes patched by hand. The recorded calls show what the bytes cannot, namely that
 * writes fall between lock and unlock, and that a refused lock leads to no write. Locks are
 * granted or refused through env.lockHook, and file errors are injected with env.FailCall.
 */
#include "msgbase/jam.h"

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

// Members are built in the order declared, so dir must stay ahead of base, and env and share ahead
// of jam, which is constructed from them.
struct JamTest : testing::Test {
  TempDir dir;
  TestEnv env;
  ShareState share;
  JamBase jam{env, share};
  std::string base = dir.File("MAIL");

  JamTest() { DetectFileSharing(share); }
  void OpenFixture(const JamFixture& f) {
    f.Write(base);
    jam.Open(HostRootBoardDrives(), base);
    // Forgets the calls made while opening, so counts and positions in a test start after the
    // open.
    env.calls.clear();
  }
  void GrantLocks() {
    env.lockHook = [](FileHandle, int64_t, int64_t) { return true; };
  }
  size_t IndexOf(const std::string& op, size_t from = 0) const {
    for (size_t i = from; i < env.calls.size(); ++i)
      if (env.calls[i].op == op) return i;
    // A call that was not made sorts behind every real one: EXPECT_LT fails with it on the left
    // but passes with it on the right, so a missing right-hand call needs a check of its own.
    return SIZE_MAX;
  }
};

// There is no bounds check: at + n must not exceed b.size().
Bytes Slice(const Bytes& b, size_t at, size_t n) { return Bytes(b.begin() + at, b.begin() + at + n); }

TEST_F(JamTest, CreatesAMissingBaseAndItsHeaderBlockWithoutALock) {
  env.now = {2024, 3, 1, 12, 34, 56};
  jam.Open(HostRootBoardDrives(), base);
  // One create for each of .jhr, .jdx, .jlr and .jdt; calls were not cleared here, so the counts
  // cover the whole test.
  EXPECT_EQ(env.CountCalls("create"), 4u);
  EXPECT_EQ(env.CountCalls("open"), 0u);
  EXPECT_EQ(share.openMode, SHARED_OPEN_MODE);
  jam.ReadHeaderInfo();
  EXPECT_EQ(jam.MessageCount(), 0);
  jam.Close();
  Bytes block = {0x4A, 0x41, 0x4D, 0x00};
  // The clock's local time is counted as if it were UTC: 1709294400 for noon plus 34 * 60 + 56 =
  // 2096 seconds.
  AppendU32(block, 1709296496);  // 2024-03-01 12:34:56
  AppendU32(block, 0);           // modCounter
  AppendU32(block, 0);           // activeMsgs
  AppendU32(block, 0xFFFFFFFF);  // passwordCrc
  AppendU32(block, 1);           // baseMsgNum
  // The signature and five u32 fields take 24 bytes; the other 1000 are zero.
  block.resize(1024, 0);
  // In a directory without other bases, with the extensions the Linux tools use.
  EXPECT_EQ(ReadFile(base + ".jhr"), block);
  for (const char* ext : {".jdx", ".jlr", ".jdt"}) EXPECT_TRUE(ReadFile(base + ext).empty()) << ext;
  EXPECT_EQ(env.CountCalls("lock"), 0u);
}

TEST_F(JamTest, ShortHeaderFileGetsItsBlockUnderTheLock) {
  for (bool granted : {true, false}) {
    SCOPED_TRACE(granted ? "lock granted" : "lock refused");
    JamFixture f;
    f.jhr.assign(500, 0x77);
    OpenFixture(f);
    env.lockHook = [&](FileHandle, int64_t, int64_t) { return granted; };
    jam.ReadHeaderInfo();
    Bytes onDisk = ReadFile(base + ".JHR");
    // Byte 20 is the low byte of baseMsgNum; had the short file's content been kept, it would be
    // 0x77.
    EXPECT_EQ(jam.headerInfo()[20], 1);  // the new block, in memory either way
    if (granted) {
      EXPECT_EQ(onDisk, Bytes(jam.headerInfo().begin(), jam.headerInfo().end()));
      size_t lock = IndexOf("lock"), write = IndexOf("write"), unlock = IndexOf("unlock");
      EXPECT_LT(lock, write);
      EXPECT_LT(write, unlock);
      // Needed because the comparison above also passes when no unlock was recorded.
      EXPECT_NE(unlock, SIZE_MAX);
    } else {
      EXPECT_EQ(onDisk, f.jhr);
      // A refused lock is asked for 501 times before the block is given up for the disk.
      EXPECT_EQ(env.CountCalls("lock"), 501u);
      EXPECT_EQ(env.CountCalls("write"), 0u);
    }
    jam.Close();
  }
}

TEST_F(JamTest, ReadsAnExistingBaseWithoutWriting) {
  JamFixture f;
  f.AddMessage(0, {{2, "Alice"}, {3, "Bob"}});
  uint32_t second = f.AddMessage(0, {{2, "Carol"}});
  f.jdx.insert(f.jdx.end(), {1, 2, 3, 4});  // a partial record does not count
  OpenFixture(f);
  jam.ReadHeaderInfo();
  EXPECT_EQ(Bytes(jam.headerInfo().begin(), jam.headerInfo().end()), Slice(f.jhr, 0, 1024));
  ASSERT_EQ(jam.MessageCount(), 2);
  // The second message has no receiver, so an empty text shows that "Bob" is not carried over from
  // the message before.
  const char* receivers[] = {"Bob", ""};
  for (int n = 0; n < 2; ++n) {
    ASSERT_TRUE(jam.ReadMessageHeader(n));
    jam.FindSubfield(JAM_RECEIVER_NAME);
    EXPECT_EQ(jam.foundSubfieldText(), receivers[n]) << "message " << n;
  }
  jam.Close();
  EXPECT_EQ(env.CountCalls("write"), 0u);
  EXPECT_EQ(env.CountCalls("close"), 4u);
  EXPECT_EQ(jam.foundSubfieldText(), "");  // the buffers outlive the close
  EXPECT_EQ(Bytes(jam.messageHeader().begin(), jam.messageHeader().end()), Slice(f.jhr, second, 76));
}

TEST_F(JamTest, HeadersOutsideTheHeaderFileAreSkippedAndNeverWritten) {
  JamFixture f;
  uint32_t at = f.AddMessage(0, {{2, "Alice"}});
  const uint32_t size = static_cast<uint32_t>(f.jhr.size());
  // A header must start behind the 1024-byte block and end within the file: size - 76 just fits,
  // size - 75 is one byte over. The bytes at size - 76 begin inside the message, so position alone
  // decides here, not the signature. For 0xFFFFFFFF, adding 76 in 32 bits would wrap to 75 and
  // look small.
  struct {
    uint32_t hdrOffset;
    bool read;
  } const cases[] = {{0, false}, {1023, false}, {0xFFFFFFFF, false}, {size - 75, false},
                     {size - 76, true},  {at, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "hdrOffset " << c.hdrOffset);
    f.jdx.clear();
    f.AddIndex(c.hdrOffset);
    OpenFixture(f);
    EXPECT_EQ(jam.ReadMessageHeader(0), c.read);
    if (c.read) {
      EXPECT_EQ(Bytes(jam.messageHeader().begin(), jam.messageHeader().end()),
                Slice(f.jhr, c.hdrOffset, 76));
    } else {
      // With the lock granted, the false below can only come from the offset.
      GrantLocks();
      EXPECT_FALSE(jam.MarkMessageDeleted(0));
      EXPECT_EQ(env.CountCalls("write"), 0u);
    }
    jam.Close();
  }
}

TEST_F(JamTest, FindsTheFirstSubfieldOfAKind) {
  // The letter changes exactly at the limit, so a cut one byte late would show an x.
  const std::string longText = std::string(255, 'r') + std::string(45, 'x');
  struct Case {
    const char* what;
    std::vector<JamSubfield> subfields;
    // Replaces the length the message header claims for its subfields; when empty, the fixture's
    // own value stands.
    std::optional<uint32_t> subfieldLen;
    uint32_t id;
    bool found;
    std::string text;
  };
  // Alice's subfield takes 8 + 5 = 13 bytes. A claimed length of 14 therefore runs past the file
  // and nothing is found, not even the whole subfield, while 13 ends the walk just before Bob.
  const Case cases[] = {
      {"sender", {{2, "Alice"}, {3, "Bob"}}, {}, 2, true, "Alice"},
      {"receiver", {{2, "Alice"}, {3, "Bob"}}, {}, 3, true, "Bob"},
      {"none of the kind", {{2, "Alice"}}, {}, 3, false, ""},
      {"subfieldLen 0", {{2, "Alice"}}, 0, 2, false, ""},
      {"subfieldLen below 8", {{2, "Alice"}}, 7, 2, false, ""},
      {"subfields past the end of the file", {{2, "Alice"}}, 14, 2, false, ""},
      {"only inside subfieldLen", {{2, "Alice"}, {3, "Bob"}}, 13, 3, false, ""},
      {"two receivers", {{3, "First"}, {3, "Second"}}, {}, 3, true, "First"},
      {"hiId plays no part", {{3, "Bob", 7}}, {}, 3, true, "Bob"},
      {"empty data", {{2, "Al"}, {3, ""}}, {}, 3, true, ""},
      {"behind long data", {{6, std::string(300, 's')}, {3, "Bob"}}, {}, 3, true, "Bob"},
      {"long data is cut to 255", {{3, longText}}, {}, 3, true, longText.substr(0, 255)},
      {"datLen past the end ends the walk", {{6, "abc", 0, 0xFFFFFFF0u}, {3, "Bob"}}, {}, 3, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JamFixture f;
    f.AddMessage(0, c.subfields, c.subfieldLen);
    OpenFixture(f);
    ASSERT_TRUE(jam.ReadMessageHeader(0));
    jam.FindSubfield(c.id);
    EXPECT_EQ(jam.foundSubfieldText(), c.text);
    // The loId tells an empty subfield that was found from none at all, since both give an empty
    // text; 0xFFFF stands for not found.
    EXPECT_EQ(jam.foundSubfieldHeader()[0] | (jam.foundSubfieldHeader()[1] << 8),
              c.found ? static_cast<int>(c.id) : 0xFFFF);
    jam.Close();
  }
}

TEST_F(JamTest, MarkingSetsTheBitAndCountsANewlyDeletedMessageOut) {
  struct {
    uint32_t attribute, activeMsgs;
    // Low bytes of the counters after the mark. The fixture's modCounter is 7, so the first row
    // goes from 7 to 8 and from 3 active messages to 2.
    uint8_t modCounterAfter, activeMsgsAfter;
  } const cases[] = {
      {0x00000001, 3, 8, 2},
      {JAM_MSG_DELETED | 1, 3, 7, 3},  // already deleted: written, no counter changes
      {0, 0, 8, 0},                    // never below 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "attribute " << std::hex << c.attribute << ", active " << c.activeMsgs);
    JamFixture f;
    f.jhr[12] = static_cast<uint8_t>(c.activeMsgs);
    f.AddMessage(0, {{3, "Dave"}});
    uint32_t at = f.AddMessage(c.attribute, {{2, "Erin"}});
    OpenFixture(f);
    GrantLocks();
    ASSERT_TRUE(jam.ReadMessageHeader(1));
    EXPECT_TRUE(jam.MarkMessageDeleted(1));
    Bytes want = f.jhr;
    want[at + 52] = static_cast<uint8_t>(c.attribute);
    // The attribute is little-endian at offset 52, so the deleted bit 0x80000000 is the top bit of
    // byte 55.
    want[at + 55] = 0x80;
    want[8] = c.modCounterAfter;
    want[12] = c.activeMsgsAfter;
    EXPECT_EQ(ReadFile(base + ".JHR"), want);
    // Marked again (a second deleted user matching): same bytes, same counters.
    EXPECT_TRUE(jam.MarkMessageDeleted(1));
    EXPECT_EQ(ReadFile(base + ".JHR"), want);
    EXPECT_FALSE(jam.lockHeld());
    jam.Close();
    // Marking leaves the index record as it was.
    EXPECT_EQ(ReadFile(base + ".JDX"), f.jdx);
  }
}

TEST_F(JamTest, MarkingReadsHeaderAndCountersAfreshUnderTheLock) {
  JamFixture f;
  uint32_t at = f.AddMessage(0, {{2, "Alice"}});
  OpenFixture(f);
  ASSERT_TRUE(jam.ReadMessageHeader(0));
  // Another program changes the header and the counters meanwhile.
  Bytes changed = f.jhr;
  // A byte outside the attribute: writing back the header read earlier would lose this change.
  changed[at + 20] = 0x01;
  changed[at + 52] = 0x04;
  changed[8] = 100;
  changed[12] = 10;
  WriteFile(base + ".JHR", changed);
  GrantLocks();
  ASSERT_TRUE(jam.MarkMessageDeleted(0));
  Bytes want = changed;
  want[at + 55] = 0x80;
  // Counted from the other program's 100 and 10; the values read before would have given 8 and 2.
  want[8] = 101;
  want[12] = 9;
  EXPECT_EQ(ReadFile(base + ".JHR"), want);
  size_t lock = IndexOf("lock");
  // Searched from the lock onwards, because ReadMessageHeader already read before it.
  size_t read = IndexOf("read", lock);
  size_t write = IndexOf("write");
  EXPECT_LT(lock, read);
  EXPECT_LT(read, write);
  for (size_t i = 0; i < env.calls.size(); ++i) {
    if (env.calls[i].op == "write") {
      EXPECT_LT(i, IndexOf("unlock")) << "write after the unlock";
    }
  }
  jam.Close();
}

TEST_F(JamTest, RefusedLockWritesNothing) {
  JamFixture f;
  f.AddMessage(0, {{2, "Alice"}});
  OpenFixture(f);
  // Succeeds first, so the refusal below is due to the lock and not to an unreadable header.
  ASSERT_TRUE(jam.ReadMessageHeader(0));
  env.lockHook = [](FileHandle, int64_t, int64_t) { return false; };
  EXPECT_FALSE(jam.MarkMessageDeleted(0));
  EXPECT_FALSE(jam.lockHeld());
  EXPECT_EQ(env.CountCalls("lock"), 501u);
  EXPECT_EQ(env.CountCalls("write"), 0u);
  jam.Close();
  EXPECT_EQ(ReadFile(base + ".JHR"), f.jhr);
}

TEST_F(JamTest, FileErrorsEndTheRunNamingTheRoutineAndFile) {
  struct Case {
    const char* op;
    // skip is how many calls of that kind succeed first: the third open is MAIL.JHR, the second
    // close MAIL.JLR. The first write of a mark is the message header, ahead of the counters.
    int skip, code;
    const char* where;
    const char* file;
  };
  const Case cases[] = {
      {"open", 2, ERR_ACCESS_DENIED, "OpenJamBase", "MAIL.JHR"},
      {"read", 0, ERR_ACCESS_DENIED, "ReadJamHeaderInfo", "MAIL.JHR"},
      {"write", 0, ERR_DISK_WRITE, "WriteJamMessageHeader", "MAIL.JHR"},
      {"close", 1, ERR_DISK_WRITE, "CloseJamBase", "MAIL.JLR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.op << " in " << c.where);
    JamFixture f;
    f.AddMessage(0, {{2, "Alice"}});
    f.Write(base);
    GrantLocks();
    // Armed before Open, so skip counts from the first file opened.
    env.FailCall(c.op, IoStatus::Error(c.code, "refused"), c.skip);
    try {
      jam.Open(HostRootBoardDrives(), base);
      jam.ReadHeaderInfo();
      ASSERT_TRUE(jam.ReadMessageHeader(0));
      jam.MarkMessageDeleted(0);
      jam.Close();
      ADD_FAILURE() << "no error";
    } catch (const IoFailure& e) {
      EXPECT_EQ(e.code, c.code);
      EXPECT_EQ(e.where, c.where);
      EXPECT_EQ(e.boardFile, c.file);
    }
    // Close must also cope with a base left half open or half closed: in the first case only two
    // files were opened before the failure.
    jam.Close();  // the files still open
    env.lockHook = nullptr;
  }
}

}  // namespace
}  // namespace kora
