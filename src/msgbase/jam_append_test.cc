#include "msgbase/jam_append.h"

#include <gtest/gtest.h>

#include "testing/base_fixtures.h"
#include "testing/test_env.h"
#include "util/run_end.h"

namespace kora {
namespace {

using namespace basefixtures;
using testfiles::BaseFileOnHost;
// The fixtures write their bytes with their own coder, not the program's.
using basefixtures::AppendU16;
using basefixtures::AppendU32;

uint32_t Le32(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// A message as a reader that follows the index finds it, worked out from
// the bytes here without the program's base code.
struct ReadMessage {
  std::string from, to, subject, pid, text;
  uint32_t attribute = 0, number = 0, dateWritten = 0;
  bool operator==(const ReadMessage&) const = default;
};

// Every message of the base, in index order; a record whose header, subfields
// or text do not lie wholly in their files fails the test.
std::vector<ReadMessage> ReadBase(const std::string& base) {
  const Bytes jhr = ReadFile(BaseFileOnHost(base, ".JHR")), jdx = ReadFile(BaseFileOnHost(base, ".JDX")),
              jdt = ReadFile(BaseFileOnHost(base, ".JDT"));
  std::vector<ReadMessage> out;
  for (size_t r = 0; r + 8 <= jdx.size(); r += 8) {
    const uint32_t h = Le32(jdx, r + 4);
    EXPECT_GE(h, 1024u);
    EXPECT_LE(h + 76, jhr.size()) << "record " << r / 8;
    if (h < 1024 || h + 76 > jhr.size()) return out;
    EXPECT_EQ(Bytes(jhr.begin() + h, jhr.begin() + h + 4), (Bytes{'J', 'A', 'M', 0}));
    ReadMessage m;
    const uint32_t subLen = Le32(jhr, h + 8);
    m.dateWritten = Le32(jhr, h + 36);
    m.number = Le32(jhr, h + 48);
    m.attribute = Le32(jhr, h + 52);
    const uint32_t txt = Le32(jhr, h + 60), txtLen = Le32(jhr, h + 64);
    EXPECT_LE(h + 76 + subLen, jhr.size());
    if (h + 76 + subLen > jhr.size()) return out;
    for (size_t at = h + 76; at < h + 76 + subLen;) {
      const uint16_t id = static_cast<uint16_t>(jhr[at] | (jhr[at + 1] << 8));
      const uint32_t len = Le32(jhr, at + 4);
      std::string data(jhr.begin() + at + 8, jhr.begin() + at + 8 + len);
      if (id == 2) m.from = data;
      if (id == 3) m.to = data;
      if (id == 6) m.subject = data;
      if (id == 7) m.pid = data;
      at += 8 + len;
    }
    // The fixture's own messages hold a pattern there; the text of one that
    // has it lies wholly in P.JDT.
    if (uint64_t{txt} + txtLen <= jdt.size()) m.text.assign(jdt.begin() + txt, jdt.begin() + txt + txtLen);
    out.push_back(m);
  }
  return out;
}

struct JamAppendTest : testing::Test {
  TempDir dir;
  TestEnv env;
  ShareState share;
  JamBase base{env, share};
  JamAppender appender{env, share};
  std::string path = dir.File("MAIL");

  JamAppendTest() {
    DetectFileSharing(share);
    env.now = {2024, 3, 1, 12, 0, 0};
  }
  static OutgoingMessage Message(std::string to, std::string subject = "Your account",
                                 std::string text = "Line one\rLine two\r") {
    OutgoingMessage m;
    m.from = "Sysop";
    m.to = std::move(to);
    m.subject = std::move(subject);
    m.text = std::move(text);
    m.written = {2024, 3, 5, 14, 37, 22};
    return m;
  }
  size_t IndexOf(const std::string& op, const std::string& pathEnd, size_t from = 0) const {
    for (size_t i = from; i < env.calls.size(); ++i)
      if (env.calls[i].op == op && env.calls[i].path.ends_with(pathEnd)) return i;
    return SIZE_MAX;
  }
};

TEST(JamCrcTest, WorkedValues) {
  const std::pair<const char*, uint32_t> cases[] = {
      {"Sysop", 0x754FADB6u},
      {"alice smith", 0x867D0530u},
      {"Alice Smith", 0x867D0530u},
      {"ALICE SMITH", 0x867D0530u},
      {"", 0xFFFFFFFFu},
      {"bob jones", 0x5A257969u},
  };
  for (const auto& [name, crc] : cases) EXPECT_EQ(JamCrc(name), crc) << name;
  // Only A..Z fold: a code page 437 letter keeps its byte.
  EXPECT_NE(JamCrc("\x8E"), JamCrc("\x84"));
}

TEST_F(JamAppendTest, FirstMessageOfACreatedBaseByteForByte) {
  appender.Open(base, HostRootBoardDrives(), path);
  const JamAppendOutcome outcome = appender.Append(Message("Alice Smith"));
  appender.Close();
  ASSERT_EQ(outcome.status, AppendStatus::kAppended) << outcome.reason;

  const Bytes jhr = ReadFile(BaseFileOnHost(path, ".JHR"));
  Bytes block = {'J', 'A', 'M', 0};
  AppendU32(block, 1709294400);  // created 2024-03-01 12:00:00
  AppendU32(block, 1);           // modCounter
  AppendU32(block, 1);           // activeMsgs
  AppendU32(block, 0xFFFFFFFF);
  AppendU32(block, 1);  // baseMsgNum
  block.resize(1024, 0);
  Bytes header = {'J', 'A', 'M', 0};
  AppendU16(header, 1);
  AppendU16(header, 0);
  const std::string pid = KoraPid();
  AppendU32(header, 8 + 5 + 8 + 11 + 8 + 12 + 8 + static_cast<uint32_t>(pid.size()));
  AppendU32(header, 0);           // timesRead
  AppendU32(header, 0xFFFFFFFF);  // msgIdCrc
  AppendU32(header, 0xFFFFFFFF);  // replyCrc
  for (int i = 0; i < 3; ++i) AppendU32(header, 0);
  AppendU32(header, 1709649442);  // 2024-03-05 14:37:22
  AppendU32(header, 0);
  AppendU32(header, 1709649442);
  AppendU32(header, 1);           // message number
  AppendU32(header, 0x00800005);  // local, private, local use only
  AppendU32(header, 0);
  AppendU32(header, 0);   // txtOffset
  AppendU32(header, 18);  // txtLen
  AppendU32(header, 0xFFFFFFFF);
  AppendU32(header, 0);
  for (const auto& [id, data] : std::vector<std::pair<uint16_t, std::string>>{
           {2, "Sysop"}, {3, "Alice Smith"}, {6, "Your account"}, {7, pid}}) {
    AppendU16(header, id);
    AppendU16(header, 0);
    AppendU32(header, static_cast<uint32_t>(data.size()));
    header.insert(header.end(), data.begin(), data.end());
  }
  Bytes expected = block;
  expected.insert(expected.end(), header.begin(), header.end());
  EXPECT_EQ(jhr, expected);
  Bytes jdx;
  AppendU32(jdx, 0x867D0530u);
  AppendU32(jdx, 1024);
  EXPECT_EQ(ReadFile(BaseFileOnHost(path, ".JDX")), jdx);
  const std::string text = "Line one\rLine two\r";
  EXPECT_EQ(ReadFile(BaseFileOnHost(path, ".JDT")), Bytes(text.begin(), text.end()));
  EXPECT_TRUE(ReadFile(BaseFileOnHost(path, ".JLR")).empty());
  EXPECT_EQ(pid.substr(0, 5), "KORA ");

  EXPECT_EQ(outcome.place.indexRecord, 0);
  EXPECT_EQ(outcome.place.messageNumber, 1u);
  EXPECT_EQ(outcome.place.headerOffset, 1024);
  EXPECT_EQ(outcome.place.headerBytes, static_cast<int64_t>(header.size()));
  EXPECT_EQ(outcome.place.textBytes, 18);
}

TEST_F(JamAppendTest, AppendsBehindExistingMailAndLeavesItAlone) {
  JamFixture f;
  f.AddMessage(0x1, {JamSubfield(2, "Ann"), JamSubfield(3, "Bob")});
  f.AddMessage(0x80000001u, {JamSubfield(3, "Cy")});
  f.jdx.push_back(0xEE);  // a part record behind the last whole one
  f.Write(path);
  const Bytes jhrBefore = ReadFile(BaseFileOnHost(path, ".JHR")),
              jdxBefore = ReadFile(BaseFileOnHost(path, ".JDX"));

  appender.Open(base, HostRootBoardDrives(), path);
  env.calls.clear();
  const JamAppendOutcome outcome = appender.Append(Message("Bob", "Notice", "Hi\r"));
  ASSERT_EQ(outcome.status, AppendStatus::kAppended) << outcome.reason;
  EXPECT_TRUE(appender.EndsWith(outcome.place));
  appender.Close();

  const Bytes jhr = ReadFile(BaseFileOnHost(path, ".JHR")), jdx = ReadFile(BaseFileOnHost(path, ".JDX"));
  // Only the counters change in what was there.
  Bytes kept = jhrBefore;
  PutU32(&kept[8], 8);   // modCounter 7 + 1
  PutU32(&kept[12], 4);  // activeMsgs 3 + 1
  EXPECT_EQ(Bytes(jhr.begin(), jhr.begin() + static_cast<std::ptrdiff_t>(kept.size())), kept);
  EXPECT_EQ(Bytes(jdx.begin(), jdx.begin() + 16), Bytes(jdxBefore.begin(), jdxBefore.begin() + 16));
  EXPECT_EQ(jdx.size(), 24u);  // the part record is written over
  EXPECT_EQ(Le32(jdx, 20), jhrBefore.size());
  EXPECT_EQ(Le32(jdx, 16), JamCrc("Bob"));
  EXPECT_EQ(ReadFile(BaseFileOnHost(path, ".JDT")), (Bytes{'t', 'e', 'x', 't', 'H', 'i', '\r'}));

  const std::vector<ReadMessage> messages = ReadBase(path);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[2],
            (ReadMessage{"Sysop", "Bob", "Notice", KoraPid(), "Hi\r", 0x00800005u, 3, 1709649442}));
  EXPECT_EQ(outcome.place.textOffset, 4);

  // Text, header, index record, counters; all of it under one lock.
  const size_t lock = IndexOf("lock", ".JHR"), text = IndexOf("write", ".JDT");
  const size_t header = IndexOf("write", ".JHR"), index = IndexOf("write", ".JDX");
  const size_t counters = IndexOf("write", ".JHR", header + 1), unlock = IndexOf("unlock", ".JHR");
  EXPECT_LT(lock, IndexOf("read", ".JHR"));
  EXPECT_LT(lock, text);
  EXPECT_LT(text, header);
  EXPECT_LT(header, index);
  EXPECT_LT(index, counters);
  EXPECT_LT(counters, unlock);
  EXPECT_EQ(env.CountCalls("lock"), 1u);
  EXPECT_EQ(env.CountCalls("write"), 4u);
  EXPECT_FALSE(appender.lockHeld());
}

TEST_F(JamAppendTest, EndsWithTellsWhetherAnythingCameAfter) {
  appender.Open(base, HostRootBoardDrives(), path);
  const JamAppended first = appender.Append(Message("Ann")).place;
  EXPECT_TRUE(appender.EndsWith(first));
  const JamAppended second = appender.Append(Message("Bob")).place;
  EXPECT_FALSE(appender.EndsWith(first));
  EXPECT_TRUE(appender.EndsWith(second));
  appender.Close();
  // Another program that only marked a message changed modCounter.
  Bytes jhr = ReadFile(BaseFileOnHost(path, ".JHR"));
  PutU32(&jhr[8], GetU32(&jhr[8]) + 1);
  WriteFile(BaseFileOnHost(path, ".JHR"), jhr);
  appender.Open(base, HostRootBoardDrives(), path);
  EXPECT_FALSE(appender.EndsWith(second));
  appender.Close();
}

TEST_F(JamAppendTest, LongNamesAreCutToTheSubfieldLimits) {
  appender.Open(base, HostRootBoardDrives(), path);
  OutgoingMessage m = Message(std::string(120, 'r'), std::string(130, 's'));
  m.from = std::string(101, 'f');
  ASSERT_EQ(appender.Append(m).status, AppendStatus::kAppended);
  appender.Close();
  const std::vector<ReadMessage> messages = ReadBase(path);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].from, std::string(100, 'f'));
  EXPECT_EQ(messages[0].to, std::string(100, 'r'));
  EXPECT_EQ(messages[0].subject, std::string(100, 's'));
  EXPECT_EQ(Le32(ReadFile(BaseFileOnHost(path, ".JDX")), 0), JamCrc(std::string(100, 'r')));
}

TEST_F(JamAppendTest, BusyLockOrAStrangeBaseWritesNothing) {
  struct Case {
    const char* what;
    bool lockGranted;
    Bytes jhr;  // empty: the fixture's
    AppendStatus status;
    bool lockAtOpen = true;  // whether the purge's open may write a missing block
  };
  Bytes noSignature = JamFixture().jhr;
  noSignature[0] = 'X';
  const Case cases[] = {
      {"lock never granted", false, {}, AppendStatus::kLockBusy},
      {"no JAM signature", true, noSignature, AppendStatus::kRefused},
      {"header file shorter than its block", true, Bytes(500, 0x77), AppendStatus::kRefused, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    const std::string p = d.File("MAIL");
    JamFixture f;
    f.AddMessage(0x1, {JamSubfield(3, "Bob")});
    if (!c.jhr.empty()) f.jhr = c.jhr;
    f.Write(p);
    env.lockHook = [&](FileHandle, int64_t, int64_t) { return c.lockAtOpen; };
    appender.Open(base, HostRootBoardDrives(), p);
    env.calls.clear();
    env.lockHook = [&](FileHandle, int64_t, int64_t) { return c.lockGranted; };
    const JamAppendOutcome outcome = appender.Append(Message("Bob"));
    env.lockHook = nullptr;
    appender.Close();
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.status == AppendStatus::kRefused, !outcome.reason.empty());
    EXPECT_EQ(env.CountCalls("write"), 0u);
    EXPECT_EQ(env.CountCalls("lock"), c.lockGranted ? 1u : 501u);
    EXPECT_EQ(env.CountCalls("unlock"), c.lockGranted ? 1u : 0u);
    EXPECT_EQ(ReadFile(BaseFileOnHost(p, ".JDX")), f.jdx);
    EXPECT_EQ(ReadFile(BaseFileOnHost(p, ".JHR")), f.jhr);
  }
}

TEST_F(JamAppendTest, FindsLiveKoraMessagesByReceiver) {
  JamFixture f;
  const std::string pid = KoraPid();
  auto add = [&](uint32_t attribute, const std::string& to, const std::string& messagePid, int32_t date) {
    const uint32_t at =
        f.AddMessage(attribute, {JamSubfield(2, "Sysop"), JamSubfield(3, to), JamSubfield(7, messagePid)});
    PutU32(&f.jhr[at + 36], static_cast<uint32_t>(date));
  };
  add(0x1, "Ann", pid, 1000);
  add(0x1, "ANN", "KORA 0.9", 3000);  // an older version's
  add(0x1, "Bob", "KORAL 2", 5000);   // another program
  add(0x80000001u, "Cy", pid, 5000);  // marked deleted
  add(0x1, "Dee", "KORA", 2000);
  f.AddIndex(0xFFFFFFFFu);                                                // no header
  f.AddMessage(0x1, {JamSubfield(3, "Eve"), JamSubfield(7, pid)}, 5000);  // subfields past the end
  f.Write(path);
  appender.Open(base, HostRootBoardDrives(), path);
  const OwnMessages own = appender.FindOwnMessages();
  appender.Close();
  EXPECT_TRUE(own.WrittenAfter("ann", 2999));
  EXPECT_FALSE(own.WrittenAfter("Ann", 3000));
  EXPECT_TRUE(own.WrittenAfter("Dee", 1999));
  EXPECT_FALSE(own.WrittenAfter("Bob", 0));
  EXPECT_FALSE(own.WrittenAfter("Cy", 0));
  EXPECT_FALSE(own.WrittenAfter("Eve", 0));
  EXPECT_EQ(own.size(), 2u);
}

// Every write of an append failed in turn, whole or in part: the run ends
// there; the base is still read message by message, and the next append
// leaves exactly one more whole message (or two, when the failed one was
// already whole).
TEST_F(JamAppendTest, AFailedWriteNeverLeavesHalfAMessage) {
  for (int write = 0; write < 4; ++write) {
    for (bool partial : {false, true}) {
      SCOPED_TRACE(testing::Message() << "write " << write << (partial ? " cut short" : " failed"));
      TempDir d;
      const std::string p = d.File("MAIL");
      JamFixture f;
      f.AddMessage(0x1, {JamSubfield(2, "Ann"), JamSubfield(3, "Bob")});
      f.Write(p);
      const std::vector<ReadMessage> before = ReadBase(p);

      JamAppender first(env, share);
      first.Open(base, HostRootBoardDrives(), p);
      if (partial) {
        env.ShortenWrite(write);
      } else {
        env.FailCall("write", IoStatus::Error(ERR_DISK_WRITE, "disk full"), write);
      }
      try {
        first.Append(Message("Bob", "first"));
        ADD_FAILURE() << "the append did not fail";
      } catch (const IoFailure& failure) {
        EXPECT_EQ(failure.code, ERR_DISK_WRITE);
      }
      first.Close();
      EXPECT_FALSE(first.lockHeld());

      std::vector<ReadMessage> now = ReadBase(p);
      ASSERT_GE(now.size(), 1u);
      ASSERT_LE(now.size(), 2u);
      EXPECT_EQ(now[0], before[0]);
      const bool firstIsThere = now.size() == 2;
      EXPECT_EQ(firstIsThere, write == 3) << "the message shows once its index record is whole";
      if (firstIsThere) {
        EXPECT_EQ(now[1].subject, "first");
      }

      JamAppender second(env, share);
      second.Open(base, HostRootBoardDrives(), p);
      ASSERT_EQ(second.Append(Message("Bob", "second")).status, AppendStatus::kAppended);
      second.Close();
      now = ReadBase(p);
      ASSERT_EQ(now.size(), firstIsThere ? 3u : 2u);
      EXPECT_EQ(now[0], before[0]);
      EXPECT_EQ(now.back().subject, "second");
      EXPECT_EQ(now.back().text, "Line one\rLine two\r");
      // A failed write of the counters leaves activeMsgs one behind (a write
      // cut short by a byte still took the low bytes that count here).
      EXPECT_EQ(Le32(ReadFile(BaseFileOnHost(p, ".JHR")), 12), partial && write == 3 ? 5u : 4u);
    }
  }
}

// An undo's take-back: the run's messages that nothing came after are marked
// (the last one first); when that is all of them the header block goes back
// to what it was before the first, as an undo gives back other bytes. The
// files keep their length; a second take-back (an undo taken up again)
// writes nothing and reports the same.
TEST_F(JamAppendTest, TakeBackMarksWhatNothingCameAfter) {
  using S = TakeBackStatus;
  const struct {
    const char* what;
    bool mailBetween, mailAfter;
    std::vector<S> want;
  } cases[] = {
      {"nothing after them", false, false, {S::kMarked, S::kMarked}},
      {"mail between them", true, false, {S::kFollowed, S::kMarked}},
      {"mail after them", false, true, {S::kFollowed, S::kFollowed}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    const std::string p = d.File("MAIL");
    JamFixture f;
    f.AddMessage(0x1, {JamSubfield(2, "Ann"), JamSubfield(3, "Bob")});
    f.Write(p);
    const Bytes blockBefore(f.jhr.begin(), f.jhr.begin() + 1024);
    appender.Open(base, HostRootBoardDrives(), p);
    std::vector<JamAppended> run;
    run.push_back(appender.Append(Message("Cat")).place);
    if (c.mailBetween) appender.Append(Message("Dee"));  // another program's, for the take-back
    run.push_back(appender.Append(Message("Eve")).place);
    if (c.mailAfter) appender.Append(Message("Fay"));
    const Bytes jhr = ReadFile(BaseFileOnHost(p, ".JHR"));
    const size_t jdx = ReadFile(BaseFileOnHost(p, ".JDX")).size(),
                 jdt = ReadFile(BaseFileOnHost(p, ".JDT")).size();

    EXPECT_EQ(appender.TakeBack(run), c.want);
    const Bytes after = ReadFile(BaseFileOnHost(p, ".JHR"));
    EXPECT_EQ(after.size(), jhr.size());
    EXPECT_EQ(ReadFile(BaseFileOnHost(p, ".JDX")).size(), jdx);
    EXPECT_EQ(ReadFile(BaseFileOnHost(p, ".JDT")).size(), jdt);
    std::vector<bool> deleted;
    for (const ReadMessage& m : ReadBase(p)) deleted.push_back(m.attribute & JAM_MSG_DELETED);
    std::vector<bool> want = {false};  // the fixture's message
    want.push_back(c.want[0] == S::kMarked);
    if (c.mailBetween) want.push_back(false);
    want.push_back(c.want[1] == S::kMarked);
    if (c.mailAfter) want.push_back(false);
    EXPECT_EQ(deleted, want);
    if (c.want[0] == S::kMarked) {
      EXPECT_EQ(Bytes(after.begin(), after.begin() + 1024), blockBefore);
    } else if (c.want[1] == S::kMarked) {
      EXPECT_EQ(GetU32(&after[8]), GetU32(&jhr[8]) + 1);    // modCounter
      EXPECT_EQ(GetU32(&after[12]), GetU32(&jhr[12]) - 1);  // activeMsgs
    } else {
      EXPECT_EQ(after, jhr);
    }

    const size_t writes = env.CountCalls("write");
    EXPECT_EQ(appender.TakeBack(run), c.want);
    EXPECT_EQ(env.CountCalls("write"), writes);
    EXPECT_EQ(ReadFile(BaseFileOnHost(p, ".JHR")), after);
    appender.Close();
  }
}

// A run that stopped inside its last append (any of its four writes failed,
// whole or in part): nothing but that part came after the run's messages,
// so every one whose header is there is marked and the header block goes
// back to before the first, the files keeping their length; a second
// take-back writes nothing. With another program's mail between them,
// nothing is written and the take-back says the run stopped there (unless
// the last message is whole after all).
TEST_F(JamAppendTest, TakeBackOfAnAppendTheRunStoppedInside) {
  using S = TakeBackStatus;
  for (bool mailBetween : {false, true}) {
    for (int write = 0; write < 4; ++write) {
      for (bool partial : {false, true}) {
        SCOPED_TRACE(testing::Message() << (mailBetween ? "mail between, " : "") << "write " << write
                                        << (partial ? " cut short" : " failed"));
        TempDir d;
        const std::string p = d.File("MAIL");
        JamFixture f;
        f.AddMessage(0x1, {JamSubfield(2, "Ann"), JamSubfield(3, "Bob")});
        f.Write(p);
        const Bytes blockBefore(f.jhr.begin(), f.jhr.begin() + 1024);
        appender.Open(base, HostRootBoardDrives(), p);
        std::vector<JamAppended> run = {appender.Append(Message("Cat")).place};
        if (mailBetween) appender.Append(Message("Dee"));
        if (partial) {
          env.ShortenWrite(write);
        } else {
          env.FailCall("write", IoStatus::Error(ERR_DISK_WRITE, "disk full"), write);
        }
        EXPECT_THROW(appender.Append(Message("Eve"), [&](const JamAppended& at) { run.push_back(at); }),
                     IoFailure);
        ASSERT_EQ(run.size(), 2u);
        const Bytes jhr = ReadFile(BaseFileOnHost(p, ".JHR"));
        const size_t jdx = ReadFile(BaseFileOnHost(p, ".JDX")).size(),
                     jdt = ReadFile(BaseFileOnHost(p, ".JDT")).size();
        const size_t visible = ReadBase(p).size();

        const size_t writes = env.CountCalls("write");
        // A counters write cut short still moved the modCounter: Eve is then
        // whole, and the base ends with her as after any append.
        const bool whole = partial && write == 3;
        const std::vector<S> want = !mailBetween ? std::vector<S>{S::kMarked, S::kMarked}
                                    : whole      ? std::vector<S>{S::kFollowed, S::kMarked}
                                                 : std::vector<S>{S::kUnfinished, S::kUnfinished};
        EXPECT_EQ(appender.TakeBack(run), want);
        const Bytes after = ReadFile(BaseFileOnHost(p, ".JHR"));
        EXPECT_EQ(after.size(), jhr.size());
        EXPECT_EQ(ReadFile(BaseFileOnHost(p, ".JDX")).size(), jdx);
        EXPECT_EQ(ReadFile(BaseFileOnHost(p, ".JDT")).size(), jdt);
        std::vector<bool> deleted;
        for (const ReadMessage& m : ReadBase(p)) deleted.push_back(m.attribute & JAM_MSG_DELETED);
        ASSERT_EQ(deleted.size(), visible);
        if (mailBetween && !whole) {
          EXPECT_EQ(env.CountCalls("write"), writes);
          EXPECT_EQ(after, jhr);
        } else if (!mailBetween) {
          // The fixture's message stays; Cat, and Eve where a reader finds it, are marked.
          EXPECT_FALSE(deleted[0]);
          for (size_t i = 1; i < deleted.size(); ++i) EXPECT_TRUE(deleted[i]) << "message " << i;
          EXPECT_EQ(Bytes(after.begin(), after.begin() + 1024), blockBefore);
        }

        const size_t again = env.CountCalls("write");
        EXPECT_EQ(appender.TakeBack(run), want);
        EXPECT_EQ(env.CountCalls("write"), again);
        EXPECT_EQ(ReadFile(BaseFileOnHost(p, ".JHR")), after);
        appender.Close();
      }
    }
  }
}

TEST_F(JamAppendTest, TakeBackUnderAHeldLockWritesNothing) {
  appender.Open(base, HostRootBoardDrives(), path);
  const JamAppended place = appender.Append(Message("Ann")).place;
  const Bytes jhr = ReadFile(BaseFileOnHost(path, ".JHR"));
  env.lockHook = [](FileHandle, int64_t, int64_t) { return false; };
  env.calls.clear();
  EXPECT_EQ(appender.TakeBack({place}), std::vector<TakeBackStatus>{TakeBackStatus::kLockBusy});
  EXPECT_EQ(env.CountCalls("write"), 0u);
  EXPECT_EQ(env.CountCalls("lock"), 501u);
  EXPECT_EQ(ReadFile(BaseFileOnHost(path, ".JHR")), jhr);
  appender.Close();
}

}  // namespace
}  // namespace kora
