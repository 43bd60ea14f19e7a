/*
 * Tests appending to a Squish message base by comparing the files on disk with bytes put together
 * by hand. SquishBuilder makes a base in memory and writes it out, a SquishAppender works on it
 * through the fixture's TestEnv, and ReadBase reads the result back twice, through the index and
 * along the frame chain. The failure tests make one chosen write of an append fail or fall short,
 * then look at what a reader sees and at what the next append or a take-back does. The env with
 * its call log and hooks lives for a whole test, so a case that counts calls first clears the log
 * or takes the count before its step.
 */
#include "msgbase/squish_append.h"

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

// Reads four bytes low byte first, so 53 44 AE AF gives 0xAFAE4453. The top byte is widened to
// unsigned before the shift, as 0xAF shifted by 24 would not fit a signed int. The caller must
// make sure that at + 3 lies inside b.
uint32_t Le32(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
// Overwrites four bytes in place and does not grow b, so they must be there already. The value 256
// becomes 00 01 00 00.
void SetLe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A consistent base built by hand: a 256-byte header (the name field a
// pattern, so a lost byte shows), frames chained in order, one index record
// each, with the control information and text given.
struct SquishBuilder {
  // Images of the data file and the index. Tests change them between Add and Write to get a base
  // that is out of step.
  Bytes sqd, sqi;
  // File offsets of the frames in the order they were added; the last one becomes the prev link of
  // the next frame.
  std::vector<uint32_t> frames;

  SquishBuilder() {
    sqd.assign(256, 0);
    sqd[0] = 0x00;
    sqd[1] = 0x01;        // len 256
    SetLe32(sqd, 20, 1);  // uid
    for (int i = 0; i < 80; ++i) sqd[24 + i] = static_cast<uint8_t>('a' + i % 26);
    // With no frames yet, the end of the frames is the first byte behind the header.
    SetLe32(sqd, 120, 256);  // end_frame
    sqd[130] = 28;
    for (int i = 132; i < 256; ++i) sqd[i] = static_cast<uint8_t>(i);  // reserved bytes
  }
  // Adds one frame and brings the links, counts, uid, end_frame and index into step with it, so
  // the base is consistent after each call. A frame type other than 0 changes nothing else: a
  // freed frame is still chained, counted and indexed. Returns the frame's file offset.
  uint32_t Add(const std::string& to, const std::string& control, uint16_t frameType = 0) {
    const uint32_t at = static_cast<uint32_t>(sqd.size());
    const uint32_t prev = frames.empty() ? 0 : frames.back();
    const std::string text = "hello\r";
    // The length covers the 238-byte message header, the control information and the text, but not
    // the 28-byte frame header. With no control information it is 238 + 6 = 244, and the frame
    // takes 28 + 244 + 10 = 282 bytes of the file.
    const uint32_t msgLength = 238 + static_cast<uint32_t>(control.size() + text.size());
    Bytes frame;
    AppendU32(frame, 0xAFAE4453u);
    AppendU32(frame, 0);
    AppendU32(frame, prev);
    AppendU32(frame, msgLength + 10);  // some slack in the frame
    AppendU32(frame, msgLength);
    AppendU32(frame, static_cast<uint32_t>(control.size()));
    AppendU16(frame, frameType);
    AppendU16(frame, 0);
    AppendU32(frame, 0x00020101);
    Bytes from = NameField("Ann"), toField = NameField(to);
    frame.insert(frame.end(), from.begin(), from.end());
    frame.insert(frame.end(), toField.begin(), toField.end());
    AppendPattern(frame, 72 + 16, 0x20);  // subject, addresses
    AppendU32(frame, 0x74AB5865);         // 2024-03-05 14:37:22
    // The fields so far take 4 + 36 + 36 + 88 + 4 = 168 bytes, so 70 more fill the message header
    // up to 238. The pattern makes a shifted or lost byte show in a comparison.
    AppendPattern(frame, 238 - 168, 0x50);
    frame.insert(frame.end(), control.begin(), control.end());
    frame.insert(frame.end(), text.begin(), text.end());
    frame.resize(28 + msgLength + 10, 0xEE);
    sqd.insert(sqd.end(), frame.begin(), frame.end());
    // The next link of the frame before, 4 bytes into its header. An offset of 0 can stand for "no
    // frame" because the first frame begins at 256.
    if (prev != 0) SetLe32(sqd, prev + 4, at);
    if (frames.empty()) SetLe32(sqd, 104, at);
    frames.push_back(at);
    const uint32_t n = static_cast<uint32_t>(frames.size());
    SetLe32(sqd, 4, n);
    SetLe32(sqd, 8, n);
    // The messages are numbered from 1, so after n of them the next free number is n + 1.
    SetLe32(sqd, 20, n + 1);
    SetLe32(sqd, 108, at);
    SetLe32(sqd, 120, static_cast<uint32_t>(sqd.size()));
    AppendU32(sqi, at);
    AppendU32(sqi, n);
    // A fixed value instead of the receiver's hash. The tests compare these old records byte for
    // byte, so an append that recomputed them would be noticed.
    AppendU32(sqi, 0x1234);
    return at;
  }
  // Writes the images as they stand, with no check, so a header spoiled by a test reaches the disk
  // unchanged.
  void Write(const std::string& base) const {
    WriteFile(BaseFileOnHost(base, ".SQD"), sqd);
    WriteFile(BaseFileOnHost(base, ".SQI"), sqi);
    WriteFile(BaseFileOnHost(base, ".SQL"), Bytes(8, 0x33));
  }
};

// The messages a reader sees: index records 0..num_msg-1, each a whole
// type-0 frame; and the frames met walking the chain from begin_frame, which
// must be the same ones in the same order.
struct Visible {
  std::vector<uint32_t> frames;
  std::vector<std::string> receivers;
};
// Collects the messages by way of the index, then walks the chain and expects the same offsets.
// With linkedTail set, one more frame at the end of the chain is accepted and dropped before the
// comparison; without it, such a frame is an error.
Visible ReadBase(const std::string& base, bool linkedTail = false) {
  const Bytes sqd = ReadFile(BaseFileOnHost(base, ".SQD")), sqi = ReadFile(BaseFileOnHost(base, ".SQI"));
  Visible v;
  const uint32_t num = Le32(sqd, 4);
  EXPECT_EQ(num, Le32(sqd, 8));
  EXPECT_LE(num * 12, sqi.size());
  // The second condition keeps the reads inside the index when the header counts more records than
  // the file holds. Records behind the count are not looked at, so a blank one there does no harm.
  for (uint32_t n = 0; n < num && n * 12 + 12 <= sqi.size(); ++n) {
    const uint32_t ofs = Le32(sqi, n * 12);
    EXPECT_GE(ofs, 256u);
    EXPECT_LE(ofs + 28 + Le32(sqd, ofs + 16), sqd.size()) << "message " << n;
    EXPECT_EQ(Le32(sqd, ofs), 0xAFAE4453u);
    EXPECT_EQ(sqd[ofs + 24], 0);
    EXPECT_LE(ofs + 28 + Le32(sqd, ofs + 16), Le32(sqd, 120)) << "frame beyond end_frame";
    v.frames.push_back(ofs);
    // The receiver's field begins 40 bytes into the message header, behind a 4-byte field and the
    // 36 bytes of the sender.
    v.receivers.push_back(CStringToText(&sqd[ofs + 28 + 40], 36, 36));
  }
  std::vector<uint32_t> chain;
  uint32_t prev = 0;
  // The bound ends the walk even if the links form a ring, yet leaves room for one uncounted
  // frame: with two counted messages at most three frames are collected.
  for (uint32_t f = Le32(sqd, 104); f != 0 && chain.size() <= num; f = Le32(sqd, f + 4)) {
    EXPECT_EQ(Le32(sqd, f + 8), prev);
    chain.push_back(f);
    prev = f;
  }
  // A failed append may have linked a whole frame it did not get to count:
  // it lies at or past end_frame, where the next append takes its place.
  if (linkedTail && chain.size() == v.frames.size() + 1) {
    const uint32_t tail = chain.back();
    chain.pop_back();
    EXPECT_GE(tail, Le32(sqd, 120));
    EXPECT_LE(tail + 28 + Le32(sqd, tail + 16), sqd.size());
    EXPECT_EQ(Le32(sqd, tail), 0xAFAE4453u);
  }
  EXPECT_EQ(chain, v.frames) << "the frame chain";
  // last_frame must name the last counted message and not an uncounted tail, and must be 0 when
  // there are no messages.
  EXPECT_EQ(Le32(sqd, 108), v.frames.empty() ? 0u : v.frames.back());
  return v;
}

// The order of the members matters: base and appender are built from env and share, and path from
// dir, so those must be constructed first.
struct SquishAppendTest : testing::Test {
  TempDir dir;
  TestEnv env;
  ShareState share;
  SquishBase base{env, share};
  SquishAppender appender{env, share};
  std::string path = dir.File("MAIL");

  // The sharing state is settled here, before a test opens a base with it.
  SquishAppendTest() { DetectFileSharing(share); }
  // The fixed date and subject are the ones the byte-for-byte test spells out, so a change here
  // must be made there too.
  static OutgoingMessage Message(std::string to, std::string subject = "Your account") {
    OutgoingMessage m;
    m.from = "Sysop";
    m.to = std::move(to);
    m.subject = std::move(subject);
    m.text = "Line one\rLine two\r";
    m.written = {2024, 3, 5, 14, 37, 22};
    return m;
  }
  // One append by an appender of its own, opened and closed around it, so nothing can carry over
  // from the fixture's appender. An IoFailure passes through to the caller.
  SquishAppendOutcome AppendTo(const std::string& p, const OutgoingMessage& m) {
    SquishAppender a(env, share);
    a.Open(base, HostRootBoardDrives(), p);
    SquishAppendOutcome outcome = a.Append(m);
    a.Close();
    return outcome;
  }
};

// The three spellings of one name must give one value. "Sysop" can be followed by hand, shifting
// left by four bits and adding the next lower-case letter: 0x73, 0x7A9, 0x7B03, 0x7B09F, 0x7B0A60.
TEST(SquishHashTest, WorkedValues) {
  const std::pair<std::string, uint32_t> cases[] = {
      {"Sysop", 0x007B0A60u},
      {"alice smith", 0x177A4FB8u},
      {"Alice Smith", 0x177A4FB8u},
      {"ALICE SMITH", 0x177A4FB8u},
      {"", 0x00000000u},
      {"Bob Jones", 0x54718DD3u},
      {std::string("Sysop\0junk", 10), 0x007B0A60u},  // up to the zero byte only
  };
  for (const auto& [name, hash] : cases) EXPECT_EQ(SquishHash(name), hash) << name;
}

// The date is the low half of the packed value and the time the high half. For the date, (2024 -
// 1980) << 9 | 3 << 5 | 5 = 0x5865; for the time, 14 << 11 | 37 << 5 | 22 / 2 = 0x74AB.
TEST(SquishDateTest, PackedAndTextDates) {
  const LocalDateTime t{2024, 3, 5, 14, 37, 22};
  const uint32_t packed = PackedDosDate(t);
  Bytes bytes(4);
  SetLe32(bytes, 0, packed);
  EXPECT_EQ(bytes, (Bytes{0x65, 0x58, 0xAB, 0x74}));
  EXPECT_EQ(FtscDate(t), "05 Mar 24  14:37:22");
  EXPECT_EQ(FtscDate({1999, 12, 31, 23, 59, 58}), "31 Dec 99  23:59:58");
  EXPECT_EQ(UnpackDosDate(packed), UnixTimeOf(2024, 3, 5, 14, 37, 22));
  // Seconds are kept in steps of two: 23 is stored as 11 and comes back as 22.
  EXPECT_EQ(UnpackDosDate(PackedDosDate({2024, 3, 5, 14, 37, 23})), UnixTimeOf(2024, 3, 5, 14, 37, 22));
}

// Both files are spelled out in full, so a change to a single byte of what an append writes into a
// new base fails here.
TEST_F(SquishAppendTest, FirstMessageOfACreatedBaseByteForByte) {
  const SquishAppendOutcome outcome = AppendTo(path, Message("Alice Smith"));
  ASSERT_EQ(outcome.status, AppendStatus::kAppended) << outcome.reason;

  // The closing zero belongs to the control information and is counted in its length; the text
  // below has a counted zero of its own.
  const std::string control = "\x01PID: " + KoraPid() + std::string(1, '\0');
  const std::string text = std::string("Line one\rLine two\r") + '\0';
  const uint32_t msgLength = 238 + static_cast<uint32_t>(control.size() + text.size());
  Bytes header(256, 0);
  header[1] = 1;              // len 256
  SetLe32(header, 4, 1);      // num_msg
  SetLe32(header, 8, 1);      // high_msg
  // A new base starts with uid 1. The message takes that number and the header moves on to 2.
  SetLe32(header, 20, 2);     // uid
  SetLe32(header, 104, 256);  // begin_frame
  SetLe32(header, 108, 256);  // last_frame
  SetLe32(header, 120, 256 + 28 + msgLength);
  header[130] = 28;
  Bytes frame;
  AppendU32(frame, 0xAFAE4453u);
  AppendU32(frame, 0);  // next
  AppendU32(frame, 0);  // prev
  // Frame length and message length are equal: an appended frame has no slack, unlike those of
  // SquishBuilder.
  AppendU32(frame, msgLength);
  AppendU32(frame, msgLength);
  AppendU32(frame, static_cast<uint32_t>(control.size()));
  AppendU32(frame, 0);  // type 0, reserved
  AppendU32(frame, 0x00020101);
  for (const char* name : {"Sysop", "Alice Smith"}) {
    const Bytes field = NameField(name);
    frame.insert(frame.end(), field.begin(), field.end());
  }
  Bytes subject(72, 0);
  std::copy_n("Your account", 12, subject.begin());
  frame.insert(frame.end(), subject.begin(), subject.end());
  frame.resize(frame.size() + 16, 0);  // orig, dest
  AppendU32(frame, 0x74AB5865);
  AppendU32(frame, 0x74AB5865);
  frame.resize(frame.size() + 2 + 40, 0);  // utc_ofs, replyto, replies
  AppendU32(frame, 1);                     // umsgid
  const std::string ftsc = "05 Mar 24  14:37:22";
  frame.insert(frame.end(), ftsc.begin(), ftsc.end());
  frame.push_back(0);
  frame.insert(frame.end(), control.begin(), control.end());
  frame.insert(frame.end(), text.begin(), text.end());
  Bytes sqd = header;
  sqd.insert(sqd.end(), frame.begin(), frame.end());
  EXPECT_EQ(ReadFile(BaseFileOnHost(path, ".SQD")), sqd);
  Bytes sqi;
  AppendU32(sqi, 256);
  AppendU32(sqi, 1);
  // The value that the hash test lists for "Alice Smith".
  AppendU32(sqi, 0x177A4FB8u);
  EXPECT_EQ(ReadFile(BaseFileOnHost(path, ".SQI")), sqi);
  EXPECT_TRUE(ReadFile(BaseFileOnHost(path, ".SQL")).empty());

  EXPECT_EQ(outcome.place.indexRecord, 0);
  EXPECT_EQ(outcome.place.umsgid, 1u);
  EXPECT_EQ(outcome.place.frameOffset, 256);
  EXPECT_EQ(outcome.place.frameBytes, 28 + msgLength);
}

TEST_F(SquishAppendTest, AppendsBehindExistingMailChangingOnlyLinkAndCounts) {
  struct Case {
    const char* what;
    // The value 0xFFFFFFFF stands for a uid of 0 in the file, since 0 here already means "leave it
    // alone".
    uint32_t uid;            // 0: as built
    bool blankRecordBehind;  // a killed message's blank index record after the last
    // In these cases the number expected is the greater of the header's uid and one past the last
    // number used. With 1 and 2 in use, a uid of 2 or 0 still gives 3, while 40 is taken as it is.
    uint32_t umsgid;
  };
  const Case cases[] = {
      {"next number from uid", 0, false, 3},
      {"uid behind the numbers used", 2, false, 3},
      {"uid ahead", 40, false, 40},
      {"uid 0", 0xFFFFFFFF, false, 3},
      {"blank index record reused", 0, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    const std::string p = d.File("MAIL");
    SquishBuilder b;
    b.Add("Bob", "");
    const uint32_t last = b.Add("Cy", "\x01MSGID: 1:2/3 1\0");
    if (c.uid == 0xFFFFFFFF)
      SetLe32(b.sqd, 20, 0);
    else if (c.uid != 0)
      SetLe32(b.sqd, 20, c.uid);
    if (c.blankRecordBehind) {
      // The record lies behind the two that are counted, so the append must write over it instead
      // of adding a fourth.
      AppendU32(b.sqi, 0);
      AppendU32(b.sqi, 0xFFFFFFFF);
      AppendU32(b.sqi, 0xFFFFFFFF);
    }
    b.Write(p);
    // Cleared for each case, so after the loop the log holds the calls of the last case alone, and
    // the check of the order there looks at a single append.
    env.calls.clear();
    const SquishAppendOutcome outcome = AppendTo(p, Message("Dee"));
    ASSERT_EQ(outcome.status, AppendStatus::kAppended) << outcome.reason;

    const Bytes sqd = ReadFile(BaseFileOnHost(p, ".SQD")), sqi = ReadFile(BaseFileOnHost(p, ".SQI"));
    const uint32_t frame = static_cast<uint32_t>(b.sqd.size());
    // The old bytes with just the fields an append may change set anew. Since the rest is compared
    // too, the name pattern, the reserved bytes and the slack of the old frames must come through
    // untouched.
    Bytes expected = b.sqd;
    SetLe32(expected, 4, 3);
    SetLe32(expected, 8, 3);
    SetLe32(expected, 20, c.umsgid + 1);
    SetLe32(expected, 108, frame);
    SetLe32(expected, 120, static_cast<uint32_t>(sqd.size()));
    SetLe32(expected, last + 4, frame);
    EXPECT_EQ(Bytes(sqd.begin(), sqd.begin() + frame), expected);
    EXPECT_EQ(Le32(sqd, frame + 8), last) << "prev_frame";
    EXPECT_EQ(Le32(sqd, frame + 28 + 214), c.umsgid);
    // Three records either way: 24 + 12 bytes when one is added, 36 when the blank one is filled.
    ASSERT_EQ(sqi.size(), 36u);
    EXPECT_EQ(Bytes(sqi.begin(), sqi.begin() + 24), Bytes(b.sqi.begin(), b.sqi.begin() + 24));
    EXPECT_EQ(Le32(sqi, 24), frame);
    EXPECT_EQ(Le32(sqi, 28), c.umsgid);
    EXPECT_EQ(Le32(sqi, 32), SquishHash("Dee"));
    const Visible v = ReadBase(p);
    EXPECT_EQ(v.receivers, (std::vector<std::string>{"Bob", "Cy", "Dee"}));
  }
  // Frame, link, index record, base header; all under one lock of P.SQD.
  std::vector<std::string> order;
  // The number kept with a call is the position for a lock and the byte count for a write. The
  // last three letters of the path tell the files apart.
  for (const TestEnv::Call& call : env.calls) {
    if (call.op == "lock" || call.op == "unlock" || call.op == "write") {
      order.push_back(call.op + " " + UpperCase(call.path.substr(call.path.size() - 3)) + " " +
                      std::to_string(call.a));
    }
  }
  EXPECT_EQ(order.front(), "lock SQD 0");
  EXPECT_EQ(order.back(), "unlock SQD 0");
  ASSERT_EQ(order.size(), 6u);
  // The size of the frame depends on the program's PID text, so only the file is compared.
  EXPECT_EQ(order[1].substr(0, 9), "write SQD");
  EXPECT_EQ(order[2], "write SQD 4");
  EXPECT_EQ(order[3], "write SQI 12");
  // The header with the counts comes last. Until it is written a reader still sees the old number
  // of messages, whatever has already been put behind them.
  EXPECT_EQ(order[4], "write SQD 256");
}

// The place an append returns counts as the end of the base only until the next append, even one
// by the same appender.
TEST_F(SquishAppendTest, EndsWithTellsWhetherAnythingCameAfter) {
  appender.Open(base, HostRootBoardDrives(), path);
  const SquishAppended first = appender.Append(Message("Ann")).place;
  EXPECT_TRUE(appender.EndsWith(first));
  const SquishAppended second = appender.Append(Message("Bob")).place;
  EXPECT_FALSE(appender.EndsWith(first));
  EXPECT_TRUE(appender.EndsWith(second));
  EXPECT_EQ(second.previousFrame, first.frameOffset);
  appender.Close();
}

TEST_F(SquishAppendTest, AReceiverFillingItsFieldIsHashedIntoTheSubject) {
  const std::string name(36, 'n');
  ASSERT_EQ(AppendTo(path, Message(name, "Subj")).status, AppendStatus::kAppended);
  const Bytes sqd = ReadFile(BaseFileOnHost(path, ".SQD")), sqi = ReadFile(BaseFileOnHost(path, ".SQI"));
  EXPECT_EQ(CStringToText(&sqd[256 + 28 + 40], 36, 36), name);
  // A name of 36 characters leaves no room for a closing zero in its field, so the hash runs on
  // into the subject that follows it.
  EXPECT_EQ(Le32(sqi, 8), SquishHash(name + "Subj"));
  // Texts longer than their fields. The sender is cut to 35 and the subject to 71, which leaves
  // each a closing zero, while the receiver may use all 36 bytes.
  OutgoingMessage m = Message(std::string(40, 'x'), std::string(80, 's'));
  m.from = std::string(40, 'f');
  const SquishAppendOutcome outcome = AppendTo(path, m);
  ASSERT_EQ(outcome.status, AppendStatus::kAppended);
  const Bytes after = ReadFile(BaseFileOnHost(path, ".SQD"));
  // Start of the message header, behind the 28 bytes of the frame header; sender, receiver and
  // subject follow at 4, 40 and 76.
  const size_t x = static_cast<size_t>(outcome.place.frameOffset) + 28;
  EXPECT_EQ(CStringToText(&after[x + 4], 36, 36), std::string(35, 'f'));
  EXPECT_EQ(CStringToText(&after[x + 40], 36, 36), std::string(36, 'x'));
  EXPECT_EQ(CStringToText(&after[x + 76], 72, 72), std::string(71, 's'));
}

// Each case puts one thing wrong in a sound base of two messages, or refuses the lock. The append
// must then report the status without a single write, leaving both files byte for byte as they
// were.
TEST_F(SquishAppendTest, ABaseNotAsAnAppendNeedsItIsLeftAlone) {
  struct Case {
    const char* what;
    std::function<void(SquishBuilder&)> spoil;
    AppendStatus status = AppendStatus::kRefused;
  };
  const Case cases[] = {
      {"frame headers of 40 bytes", [](SquishBuilder& b) { b.sqd[130] = 40; }},
      {"header length 200",
       [](SquishBuilder& b) {
         // The length is stored in two bytes, low byte first. With the high byte left at 1 it
         // would read as 200 + 256 = 456.
         b.sqd[0] = 200;
         b.sqd[1] = 0;
       }},
      {"counts disagree", [](SquishBuilder& b) { SetLe32(b.sqd, 8, 5); }},
      {"end frame 0", [](SquishBuilder& b) { SetLe32(b.sqd, 120, 0); }},
      {"free frame past the end", [](SquishBuilder& b) { SetLe32(b.sqd, 112, 0x7FFFFFF0); }},
      {"last frame's link points back into the base",
       [](SquishBuilder& b) { SetLe32(b.sqd, b.frames.back() + 4, b.frames.front()); }},
      {"last frame not a frame", [](SquishBuilder& b) { SetLe32(b.sqd, b.frames.back(), 0); }},
      {"no chain for counted messages",
       [](SquishBuilder& b) {
         // Both ends of the chain are as in an empty base, while the header goes on counting two
         // messages.
         SetLe32(b.sqd, 104, 0);
         SetLe32(b.sqd, 108, 0);
       }},
      {"index shorter than the count", [](SquishBuilder& b) { b.sqi.resize(12); }},
      {"lock never granted", [](SquishBuilder&) {}, AppendStatus::kLockBusy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    const std::string p = d.File("MAIL");
    SquishBuilder b;
    b.Add("Bob", "");
    b.Add("Cy", "");
    c.spoil(b);
    b.Write(p);
    SquishAppender a(env, share);
    a.Open(base, HostRootBoardDrives(), p);
    // Cleared after Open, so the writes counted below are those of Append.
    env.calls.clear();
    if (c.status == AppendStatus::kLockBusy)
      env.lockHook = [](FileHandle, int64_t, int64_t) { return false; };
    const SquishAppendOutcome outcome = a.Append(Message("Dee"));
    // The env serves the whole test, so the refusing hook must not outlast the append it is meant
    // for.
    env.lockHook = nullptr;
    a.Close();
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(env.CountCalls("write"), 0u);
    EXPECT_EQ(ReadFile(BaseFileOnHost(p, ".SQD")), b.sqd);
    EXPECT_EQ(ReadFile(BaseFileOnHost(p, ".SQI")), b.sqi);
  }
}

// Bob's PID line stands behind another control line and still counts. Cy's program merely begins
// with the same letters, Dee's frame is freed, Eve has no control information, and Fay lies behind
// the counted messages.
TEST_F(SquishAppendTest, FindsLiveKoraMessagesAmongTheCountedOnes) {
  SquishBuilder b;
  const std::string pid = "\x01PID: " + KoraPid() + std::string(1, '\0');
  b.Add("Ann", pid);
  b.Add("Bob", std::string("\x01MSGID: 1:2/3 4\x01PID: KORA 0.1") + '\0');
  b.Add("Cy", std::string("\x01PID: KORALLE 3") + '\0');
  b.Add("Dee", pid, /*frameType=*/1);  // freed: deleted
  b.Add("Eve", "");
  b.Add("Fay", pid);
  SetLe32(b.sqd, 4, 5);  // Fay's message is beyond the count
  SetLe32(b.sqd, 8, 5);
  b.Write(path);
  appender.Open(base, HostRootBoardDrives(), path);
  const OwnMessages own = appender.FindOwnMessages();
  appender.Close();
  const UnixTime date = UnixTimeOf(2024, 3, 5, 14, 37, 22);
  // The receiver is looked up without regard to case, and the date must be strictly later: a
  // message written at the very second asked for does not count.
  EXPECT_TRUE(own.WrittenAfter("ANN", date - 1));
  EXPECT_FALSE(own.WrittenAfter("Ann", date));
  EXPECT_TRUE(own.WrittenAfter("bob", date - 1));
  // A date of 0 is earlier than that of the messages built here, so a false answer means the
  // receiver was not found at all.
  for (const char* name : {"Cy", "Dee", "Eve", "Fay"}) EXPECT_FALSE(own.WrittenAfter(name, 0)) << name;
}

// Every write of an append failed in turn, whole or in part: readers still
// see exactly the counted messages, through the index and along the chain,
// and the next append adds one whole message to what they see.
TEST_F(SquishAppendTest, AFailedWriteNeverLeavesHalfAMessage) {
  for (bool first : {true, false}) {
    // The first message has no frame before it to link from, so its append makes three writes:
    // frame, index record, base header. A later one writes the link as well, between the frame and
    // the index record.
    const int writes = first ? 3 : 4;
    for (int write = 0; write < writes; ++write) {
      for (bool partial : {false, true}) {
        SCOPED_TRACE(testing::Message() << (first ? "first message, " : "") << "write " << write
                                        << (partial ? " cut short" : " failed"));
        TempDir d;
        const std::string p = d.File("MAIL");
        SquishBuilder b;
        if (!first) b.Add("Bob", "");
        b.Write(p);
        const Visible before = ReadBase(p);

        SquishAppender a(env, share);
        a.Open(base, HostRootBoardDrives(), p);
        if (partial) {
          env.ShortenWrite(write);
        } else {
          // The last argument is the number of writes let through before the one that fails, so 0
          // hits the frame itself.
          env.FailCall("write", IoStatus::Error(ERR_DISK_WRITE, "disk full"), write);
        }
        try {
          a.Append(Message("Dee", "first"));
          ADD_FAILURE() << "the append did not fail";
        } catch (const IoFailure& failure) {
          EXPECT_EQ(failure.code, ERR_DISK_WRITE);
        }
        a.Close();
        EXPECT_FALSE(a.lockHeld());

        // The base header is the last write; cut short by a byte it still
        // holds every field that counts.
        const bool shown = partial && write == writes - 1;
        // A frame that was written and linked before the failure may still hang at the end of the
        // chain, so the looser reading is used here.
        Visible now = ReadBase(p, /*linkedTail=*/true);
        EXPECT_EQ(now.frames.size(), before.frames.size() + (shown ? 1 : 0));
        ASSERT_EQ(SquishAppendOutcome(AppendTo(p, Message("Eve", "second"))).status, AppendStatus::kAppended);
        // Read strictly this time: the new message must have taken the place of a leftover tail,
        // both in the chain and in the index.
        now = ReadBase(p);
        std::vector<std::string> receivers = before.receivers;
        if (shown) receivers.push_back("Dee");
        receivers.push_back("Eve");
        EXPECT_EQ(now.receivers, receivers);
      }
    }
  }
}

// A run that stopped inside its last append (any of its writes failed,
// whole or in part, the base's first message or a later one): nothing but
// that part came after the run's messages, so every frame of theirs that is
// there is typed free and the chain and base header go back to before the
// first, the files keeping their length; a second take-back writes nothing,
// and the next append is read as the only new message. With another
// program's mail between them, nothing is written and the take-back says the
// run stopped there (unless the last message is whole after all).
TEST_F(SquishAppendTest, TakeBackOfAnAppendTheRunStoppedInside) {
  using S = TakeBackStatus;
  struct Case {
    bool first, mailBetween;
  };
  for (const Case c : {Case{true, false}, Case{false, false}, Case{false, true}}) {
    const int writes = c.first ? 3 : 4;
    for (int write = 0; write < writes; ++write) {
      for (bool partial : {false, true}) {
        SCOPED_TRACE(testing::Message() << (c.first ? "first message, " : "")
                                        << (c.mailBetween ? "mail between, " : "") << "write " << write
                                        << (partial ? " cut short" : " failed"));
        TempDir d;
        const std::string p = d.File("MAIL");
        SquishBuilder b;
        if (!c.first) b.Add("Bob", "");
        b.Write(p);
        const std::vector<std::string> receivers = ReadBase(p).receivers;
        appender.Open(base, HostRootBoardDrives(), p);
        const Bytes before = ReadFile(BaseFileOnHost(p, ".SQD"));
        std::vector<SquishAppended> run;
        // For a base that starts empty the failing append is the run's only message; otherwise a
        // whole one, Cat, comes before it.
        if (!c.first) run.push_back(appender.Append(Message("Cat")).place);
        // Its place is not put into run, so for the take-back it is somebody else's mail.
        if (c.mailBetween) appender.Append(Message("Dee"));
        if (partial) {
          env.ShortenWrite(write);
        } else {
          env.FailCall("write", IoStatus::Error(ERR_DISK_WRITE, "disk full"), write);
        }
        // The callback is given the place although the append throws, so the run knows of a
        // message that may be there only in part.
        EXPECT_THROW(appender.Append(Message("Eve"), [&](const SquishAppended& at) { run.push_back(at); }),
                     IoFailure);
        // Holds even when the very first write fails, so the place must have been handed over
        // before anything was written.
        ASSERT_EQ(run.size(), c.first ? 1u : 2u);
        const Bytes sqd = ReadFile(BaseFileOnHost(p, ".SQD"));
        const size_t sqi = ReadFile(BaseFileOnHost(p, ".SQI")).size();

        const size_t calls = env.CountCalls("write");
        // A base header write short of its last byte still counted Eve: the
        // base then ends with her as after any append.
        const bool whole = partial && write == writes - 1;
        std::vector<S> want(run.size(), S::kMarked);
        // If Eve was counted after all, she can be freed and only Cat has mail behind it. If not,
        // neither message of the run is touched and both report the unfinished append.
        if (c.mailBetween) want = whole ? std::vector<S>{S::kFollowed, S::kMarked} : std::vector<S>(2, S::kUnfinished);
        EXPECT_EQ(appender.TakeBack(run), want);
        const Bytes after = ReadFile(BaseFileOnHost(p, ".SQD"));
        EXPECT_EQ(after.size(), sqd.size());
        EXPECT_EQ(ReadFile(BaseFileOnHost(p, ".SQI")).size(), sqi);
        if (c.mailBetween && !whole) {
          EXPECT_EQ(env.CountCalls("write"), calls);
          EXPECT_EQ(after, sqd);
        } else if (!c.mailBetween) {
          // The snapshot was taken before Cat, so the whole header must match it: counts, uid,
          // chain ends and end_frame.
          EXPECT_EQ(Bytes(after.begin(), after.begin() + 256), Bytes(before.begin(), before.begin() + 256));
          EXPECT_EQ(ReadBase(p).receivers, receivers);
        }

        const size_t again = env.CountCalls("write");
        // The second call must give the same answers from what it finds on disk, with no further
        // write.
        EXPECT_EQ(appender.TakeBack(run), want);
        EXPECT_EQ(env.CountCalls("write"), again);
        EXPECT_EQ(ReadFile(BaseFileOnHost(p, ".SQD")), after);
        if (!c.mailBetween) {
          ASSERT_EQ(appender.Append(Message("Gus")).status, AppendStatus::kAppended);
          std::vector<std::string> next = receivers;
          next.push_back("Gus");
          EXPECT_EQ(ReadBase(p, true).receivers, next);
        }
        appender.Close();
      }
    }
  }
}

// An undo's take-back: the run's frames that nothing came after are typed
// free (the last one first); when that is all of them, the link and the base
// header go back to before the first, so the frames stand behind the end
// frame. The files keep their length; a second take-back writes nothing.
TEST_F(SquishAppendTest, TakeBackFreesWhatNothingCameAfter) {
  using S = TakeBackStatus;
  const struct {
    const char* what;
    bool mailBetween, mailAfter;
    // Expected status for Cat and Eve, in the order they were appended.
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
    SquishBuilder b;
    b.Add("Bob", "");
    b.Write(p);
    appender.Open(base, HostRootBoardDrives(), p);
    const Bytes before = ReadFile(BaseFileOnHost(p, ".SQD"));
    std::vector<SquishAppended> run;
    run.push_back(appender.Append(Message("Cat")).place);
    if (c.mailBetween) appender.Append(Message("Dee"));
    run.push_back(appender.Append(Message("Eve")).place);
    if (c.mailAfter) appender.Append(Message("Fay"));
    // Taken after the appends and before the take-back, to compare the length and, when not
    // everything can be freed, the header.
    const Bytes sqd = ReadFile(BaseFileOnHost(p, ".SQD"));
    const size_t sqi = ReadFile(BaseFileOnHost(p, ".SQI")).size();

    EXPECT_EQ(appender.TakeBack(run), c.want);
    const Bytes after = ReadFile(BaseFileOnHost(p, ".SQD"));
    EXPECT_EQ(after.size(), sqd.size());
    EXPECT_EQ(ReadFile(BaseFileOnHost(p, ".SQI")).size(), sqi);
    for (size_t i = 0; i < run.size(); ++i) {
      // The frame type is at byte 24 of the frame header: 1 for a freed frame, 0 for one left as
      // it was.
      EXPECT_EQ(GetU16(&after[run[i].frameOffset + 24]), c.want[i] == S::kMarked ? 1 : 0) << i;
    }
    // Cat comes first, so if she could be freed nothing stood between or behind, and the whole run
    // is gone.
    if (c.want[0] == S::kMarked) {
      EXPECT_EQ(Bytes(after.begin(), after.begin() + 256), Bytes(before.begin(), before.begin() + 256));
      // Takes in Bob's frame, whose next link must be 0 again as before Cat was appended.
      EXPECT_EQ(Bytes(after.begin(), after.begin() + run[0].frameOffset),
                Bytes(before.begin(), before.begin() + run[0].frameOffset));
      EXPECT_EQ(ReadBase(p).receivers, std::vector<std::string>{"Bob"});
    } else {
      // With foreign mail in the way the header must stay as it was, even in the case where Eve's
      // frame is freed: she remains counted and chained.
      EXPECT_EQ(Bytes(after.begin(), after.begin() + 256), Bytes(sqd.begin(), sqd.begin() + 256));
    }

    const size_t writes = env.CountCalls("write");
    EXPECT_EQ(appender.TakeBack(run), c.want);
    EXPECT_EQ(env.CountCalls("write"), writes);
    EXPECT_EQ(ReadFile(BaseFileOnHost(p, ".SQD")), after);
    // The next append after a whole take-back is read as the only new one.
    if (c.want[0] == S::kMarked) {
      ASSERT_EQ(appender.Append(Message("Gus")).status, AppendStatus::kAppended);
      EXPECT_EQ(ReadBase(p, true).receivers, (std::vector<std::string>{"Bob", "Gus"}));
    }
    appender.Close();
  }
}

}  // namespace
}  // namespace kora
