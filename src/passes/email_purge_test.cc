/*
 * Runs PurgeEmail and RetrySkippedMarks on small JAM and Squish bases, then looks at the bytes on
 * disk, the recorded file calls, the screen and what the observer was told. Most cases write
 * MAREAS.DAT and a base, name the deleted users with board.Delete and start the purge. The places
 * returned by EmailBase let Marked find a message's header again afterwards. The lockHook answers
 * each lock attempt, so a test can refuse a chosen number of them by counting its calls. Base type
 * 1 is JAM and 2 is Squish throughout.
 */
#include "passes/email_purge.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include "testing/failure.h"
#include "testing/base_fixtures.h"
#include "testing/repair_fixture.h"
#include "util/run_end.h"

namespace kora {
namespace {

using namespace repairfixture;
using basefixtures::JamFixture;
using basefixtures::JamSubfield;
using basefixtures::NameField;
using basefixtures::SquishFixture;

struct Message {
  std::optional<std::string> from, to;  // nullopt: the base holds no such name
};

// An e-mail area of the given type whose base holds `messages`; returns the
// place of each message's header (JAM) or frame (Squish).
std::vector<uint32_t> EmailBase(RepairBoard& board, uint8_t baseType, const std::vector<Message>& messages) {
  WriteFile(board.File("MAREAS.DAT"), AreasFile({Area(board.dir.path() + "/", "EMAIL", baseType)}));
  std::vector<uint32_t> places;
  if (baseType == 1) {
    JamFixture jam;
    for (const Message& m : messages) {
      std::vector<JamSubfield> subfields = {JamSubfield(6, "subject")};
      // JAM can leave a name out altogether, so a missing name and an empty one are different
      // bases here. In the Squish branch both become an empty name field.
      if (m.from) subfields.emplace_back(2, *m.from);
      if (m.to) subfields.emplace_back(3, *m.to);
      places.push_back(jam.AddMessage(0x00000001, subfields));
    }
    jam.Write(board.File("EMAIL"));
  } else {
    SquishFixture squish;
    for (const Message& m : messages) places.push_back(squish.AddMessage(NameField(m.from.value_or("")), NameField(m.to.value_or(""))));
    squish.Write(board.File("EMAIL"));
  }
  return places;
}

// JAM keeps a four-byte little-endian attribute at offset 52 of the message header, and its top
// bit, 0x80 of the last byte, means deleted. A Squish frame has a two-byte type at offset 24,
// where 1 means a free frame.
bool Marked(const Bytes& file, uint8_t baseType, uint32_t place) {
  if (baseType == 1) return (file[place + 52 + 3] & 0x80) != 0;
  return file[place + 24] == 1 && file[place + 25] == 0;
}

struct PurgeCase {
  const char* what;
  std::vector<Deleted> deleted;
  std::vector<std::string> remaining;  // names of users who stay
  std::vector<Message> messages;
  std::vector<int> writes;  // message numbers marked, once per write
};

TEST(EmailPurgeTest, MarksMailFromAndToDeletedUsers) {
  // Writes are counted per deleted user, not per matching name. Ann to Bob matches two entries and
  // gives two writes for message 0; a1 to ann matches Ann's single entry twice over and gives one
  // for message 1. In the Pat Doe case the real name is shared with a user who stays, so just the
  // handle PD still counts and message 0 is left alone.
  const PurgeCase cases[] = {
      {"from and to a deleted user",
       {{"Real One", "Handle One", 5}},
       {},
       {{"Real One", "Active"}, {"Active", "Handle One"}, {"Active", "Other"}},
       {0, 1}},
      {"names in other letter cases", {{"Real One", "Handle One", 5}}, {}, {{"real ONE", "x"}, {"y", "HANDLE one"}}, {0, 1}},
      {"a name a remaining user also carries does not count",
       {{"Pat Doe", "PD", 3}},
       {"Pat Doe"},
       {{"x", "pat doe"}, {"x", "pd"}},
       {1}},
      {"the empty name does not count",
       {{"", "Ghost", 4}},
       {},
       {{std::nullopt, "Active"}, {"", "Active"}, {"ghost", std::nullopt}},
       {2}},
      {"between two deleted users written twice, to himself once",
       {{"Ann", "A1", 1}, {"Bob", "B1", 2}},
       {},
       {{"Ann", "Bob"}, {"a1", "ann"}, {"Cy", "Dee"}},
       {0, 0, 1}},
      {"nobody deleted", {}, {}, {{"Ann", "Bob"}}, {}},
  };
  for (uint8_t baseType : {uint8_t{1}, uint8_t{2}}) {
    for (const PurgeCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (baseType == 1 ? " (JAM)" : " (Squish)"));
      RepairBoard board;
      // Grants each lock at once, so that the names alone decide what is written.
      board.env.lockHook = [](FileHandle, int64_t, int64_t) { return true; };
      const std::vector<uint32_t> places = EmailBase(board, baseType, c.messages);
      board.Delete(c.deleted);
      for (const std::string& name : c.remaining) board.Remaining(name);
      const std::string control = baseType == 1 ? "EMAIL.JHR" : "EMAIL.SQD";
      const Bytes before = ReadFile(board.File(control));

      PurgeEmail(board.ctx);

      // The writes of marked headers (JAM 76 bytes, Squish frame headers of 28).
      const int64_t headerBytes = baseType == 1 ? 76 : 28;
      std::vector<Write> expected, seen;
      for (int m : c.writes) expected.push_back({places[m], headerBytes});
      // Keeps the writes that are exactly one message header long; a write of the base header,
      // 1024 bytes for JAM or 256 for Squish, would not be taken for a mark.
      for (const Write& w : board.WritesTo(control))
        if (w.length == headerBytes) seen.push_back(w);
      EXPECT_EQ(seen, expected);
      const Bytes after = ReadFile(board.File(control));
      // Marks are made in place, so the file may neither grow nor shrink.
      ASSERT_EQ(after.size(), before.size());
      for (size_t m = 0; m < places.size(); ++m) {
        const bool shouldBe = std::find(c.writes.begin(), c.writes.end(), static_cast<int>(m)) != c.writes.end();
        EXPECT_EQ(Marked(after, baseType, places[m]), shouldBe) << "message " << m;
      }
      const std::vector<std::string> progress = board.display.NotesOf(TranscriptEvent::kProgress);
      // Progress moves once per message, whether or not it matches, and so ends at 100.
      ASSERT_EQ(progress.size(), c.messages.size());
      EXPECT_EQ(progress.back(), "100");
      EXPECT_EQ(board.display.NotesOf(TranscriptEvent::kPassHeader),
                std::vector<std::string>{"Processing: Deleting e-mail to/from deleted users"});
    }
  }
}

TEST(EmailPurgeTest, AreaOfNoKnownBaseTypeOpensNothing) {
  // The values just outside the two known types, 1 and 2.
  for (uint8_t baseType : {uint8_t{0}, uint8_t{3}}) {
    SCOPED_TRACE(static_cast<int>(baseType));
    RepairBoard board;
    WriteFile(board.File("MAREAS.DAT"), AreasFile({Area(board.dir.path() + "/", "EMAIL", baseType)}));
    board.Delete({{"A", "B", 1}});
    PurgeEmail(board.ctx);
    // The header is still drawn, because PurgeEmail shows it before it looks at the base type.
    EXPECT_EQ(board.display.NotesOf(TranscriptEvent::kPassHeader).size(), 1u);
    EXPECT_TRUE(board.display.NotesOf(TranscriptEvent::kProgress).empty());
    for (const char* ext : {".JDX", ".JLR", ".JHR", ".JDT", ".SQI", ".SQL", ".SQD"})
      EXPECT_EQ(board.OpensOf(std::string("EMAIL") + ext), 0u) << ext;
  }
}

TEST(EmailPurgeTest, EmptyAreaFileReadsAsAnAreaWithoutBase) {
  RepairBoard board;
  WriteFile(board.File("MAREAS.DAT"), {});
  board.Delete({{"A", "B", 1}});
  PurgeEmail(board.ctx);
  // Opening a base creates its missing files, as the next test shows, so no create call means that
  // no base was opened.
  EXPECT_EQ(board.env.CountCalls("create"), 0u);
  EXPECT_EQ(board.env.CountCalls("write"), 0u);
}

TEST(EmailPurgeTest, MissingBaseFilesAreCreatedAndHoldNoMessage) {
  for (uint8_t baseType : {uint8_t{1}, uint8_t{2}}) {
    SCOPED_TRACE(static_cast<int>(baseType));
    RepairBoard board;
    WriteFile(board.File("MAREAS.DAT"), AreasFile({Area(board.dir.path() + "/", "EMAIL", baseType)}));
    board.Delete({{"A", "B", 1}});
    PurgeEmail(board.ctx);
    // JAM keeps a base in four files and Squish in three.
    EXPECT_EQ(board.env.CountCalls("create"), baseType == 1 ? 4u : 3u);
    // A new header file holds the base header and nothing more. The message count is then 0, so
    // the purge loop never runs and no progress is drawn.
    EXPECT_EQ(ReadFile(board.File(baseType == 1 ? "EMAIL.jhr" : "EMAIL.sqd")).size(), baseType == 1 ? 1024u : 256u);
    EXPECT_TRUE(board.display.NotesOf(TranscriptEvent::kProgress).empty());
  }
}

TEST(EmailPurgeTest, MissingAreaFileEndsTheRunBeforeTheBanner) {
  RepairBoard board;
  // The area file is read even when nobody was deleted, so its absence ends the run all the same.
  board.Delete({});
  const IoFailure failure = CaughtFailure([&] { PurgeEmail(board.ctx); });
  EXPECT_EQ(failure.code, 2);
  EXPECT_EQ(failure.boardFile, "MAREAS.DAT");
  // PurgeEmail reads the area before it calls ShowBanner; the other order would leave a banner on
  // the screen here.
  EXPECT_TRUE(board.display.notes.empty());
}

TEST(EmailPurgeTest, RefusedLockSkipsThatWriteAndThePurgeGoesOn) {
  RepairBoard board;
  const std::vector<uint32_t> places = EmailBase(board, 1, {{"Gone", "x"}, {"x", "gone"}});
  board.Delete({{"Gone", "G", 9}});
  int attempts = 0;
  // Every attempt for the first message fails; from the second on it is granted.
  board.env.lockHook = [&](FileHandle, int64_t, int64_t) { return ++attempts > 501; };
  PurgeEmail(board.ctx);
  const Bytes jhr = ReadFile(board.File("EMAIL.JHR"));
  EXPECT_FALSE(Marked(jhr, 1, places[0]));
  EXPECT_TRUE(Marked(jhr, 1, places[1]));
  EXPECT_EQ(board.display.NotesOf(TranscriptEvent::kProgress).size(), 2u);
}

std::string ScreenRow(const Console& console, int row) {
  std::string text;
  for (int c = 1; c <= Screen::COLUMNS; ++c) text.push_back(static_cast<char>(console.screen().At(c, row).ch));
  // Trailing blanks are cut. On a blank row find_last_not_of gives npos, and adding 1 wraps it to
  // 0, so the result is the empty string.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// Keeps what the observer is told, in call order. A mark that was made and one that was dropped
// both land in resolved, so a test needs the file's bytes to tell them apart.
struct MarkLog : RunObserver {
  std::vector<SkippedMark> skipped, resolved;
  void MarkSkipped(const SkippedMark& m) override { skipped.push_back(m); }
  void MarkResolved(const SkippedMark& m) override { resolved.push_back(m); }
};

// A message none of whose writes could have the lock is told once, with what
// knows it again; the screen says that the run waits while it does; a later
// retry makes it, leaves it when the lock is refused again, and drops it when
// the message there is another one now.
TEST(EmailPurgeTest, AMarkWhoseLockIsRefusedIsToldAndRetriedLater) {
  for (uint8_t baseType : {uint8_t{1}, uint8_t{2}}) {
    SCOPED_TRACE(baseType == 1 ? "JAM" : "Squish");
    const std::string control = baseType == 1 ? "EMAIL.JHR" : "EMAIL.SQD";
    RepairBoard board;
    // Written twice (two deleted users), refused both times; then one granted.
    const std::vector<uint32_t> places = EmailBase(board, baseType, {{"Gone", "Also"}, {"x", "gone"}});
    board.Delete({{"Gone", "G", 9}, {"Also", "A", 8}});
    MarkLog log;
    board.ctx.observer = &log;
    int attempts = 0;
    std::vector<std::string> shown;
    board.env.lockHook = [&](FileHandle, int64_t, int64_t) {
      // Reads the row during the third attempt, while the lock is still refused, since the notice
      // is cleared once the wait is over.
      if (attempts == 2) shown.push_back(ScreenRow(board.console, 11));
      // Message 0 needs two writes of 501 attempts each, so the first 1002 are refused and attempt
      // 1003, for message 1, is granted.
      return ++attempts > 2 * 501;
    };
    PurgeEmail(board.ctx);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0], "Waiting for the lock of " + control + ": another program holds it");
    EXPECT_EQ(ScreenRow(board.console, 11), "");  // gone once the wait ended
    // Two writes were refused, but AllRefused joins them into one answer per message, so the
    // observer hears of it once.
    ASSERT_EQ(log.skipped.size(), 1u);
    const SkippedMark m = log.skipped[0];
    EXPECT_EQ(m.baseType, baseType);
    EXPECT_EQ(m.message, 0);
    EXPECT_TRUE(RepairBoard::Names(m.controlFile, control)) << m.controlFile;
    EXPECT_EQ(m.receiverCrc, NameSum("ALSO"));
    EXPECT_EQ(m.senderCrc, NameSum("GONE"));
    Bytes file = ReadFile(board.File(control));
    EXPECT_FALSE(Marked(file, baseType, places[0]));
    EXPECT_TRUE(Marked(file, baseType, places[1]));

    // Refused again: it stays, nothing written.
    board.env.lockHook = [](FileHandle, int64_t, int64_t) { return false; };
    RetrySkippedMarks(board.ctx, {m});
    // A refused mark must not be told as resolved, or it would be lost to later runs.
    EXPECT_TRUE(log.resolved.empty());
    EXPECT_EQ(ReadFile(board.File(control)), file);
    // Another message there now (other names): dropped, nothing written.
    board.env.lockHook = [](FileHandle, int64_t, int64_t) { return true; };
    SkippedMark other = m;
    // One changed bit in the checksum is enough to make the stored names differ from the
    // message's. The retry compares them before it writes, so it drops the mark although the lock
    // would be granted.
    other.receiverCrc ^= 1;
    RetrySkippedMarks(board.ctx, {other});
    ASSERT_EQ(log.resolved.size(), 1u);
    EXPECT_EQ(ReadFile(board.File(control)), file);
    // The lock free: made, and the run's open mode stays as it was.
    board.ctx.share.openMode = DEFAULT_OPEN_MODE;
    RetrySkippedMarks(board.ctx, {m});
    // One dropped above and one made now.
    ASSERT_EQ(log.resolved.size(), 2u);
    file = ReadFile(board.File(control));
    EXPECT_TRUE(Marked(file, baseType, places[0]));
    EXPECT_EQ(board.ctx.share.openMode, DEFAULT_OPEN_MODE);
  }
}

// A message marked deleted already needs no mark: a refused lock loses
// nothing there, and nothing is left for a later run to make.
TEST(EmailPurgeTest, AMessageMarkedAlreadyIsNotToldAsSkipped) {
  RepairBoard board;
  WriteFile(board.File("MAREAS.DAT"), AreasFile({Area(board.dir.path() + "/", "EMAIL", 1)}));
  JamFixture jam;
  // The top bit of 0x80000001 is the deleted bit, so this message is marked before the purge
  // starts; the next one, 0x00000001, is not.
  jam.AddMessage(0x80000001, {JamSubfield(6, "subject"), JamSubfield(2, "Gone"), JamSubfield(3, "x")});
  jam.AddMessage(0x00000001, {JamSubfield(6, "subject"), JamSubfield(2, "x"), JamSubfield(3, "Gone")});
  jam.Write(board.File("EMAIL"));
  board.Delete({{"Gone", "G", 9}});
  MarkLog log;
  board.ctx.observer = &log;
  board.env.lockHook = [](FileHandle, int64_t, int64_t) { return false; };
  PurgeEmail(board.ctx);
  // Both messages match Gone and both locks are refused, so the attribute alone makes the
  // difference.
  ASSERT_EQ(log.skipped.size(), 1u);
  EXPECT_EQ(log.skipped[0].message, 1);
}

}  // namespace
}  // namespace kora
