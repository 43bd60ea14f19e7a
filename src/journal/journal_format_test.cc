#include "journal/journal_format.h"

#include <tuple>

#include <gtest/gtest.h>

#include <fstream>

#include "board/user_record.h"
#include "testing/test_env.h"
#include "util/run_end.h"

namespace kora {
namespace {

std::vector<JournalEntry> OneOfEach() {
  std::vector<JournalEntry> entries(9);
  entries[0].type = EntryType::kPassBegins;
  entries[0].pass = 2;
  entries[1].type = EntryType::kWrite;
  entries[1].path = "./USERS.DAT";
  entries[1].offset = 694;
  entries[1].sizeBefore = 1000;
  entries[1].oldBytes = {1, 2, 3};  // the write ran past the end: fewer old bytes
  entries[1].newBytes = {9, 8, 7, 6, 5};
  entries[2].type = EntryType::kCreate;
  entries[2].path = "../MSGS/EMAIL.JHR";
  entries[2].existed = true;
  entries[2].oldBytes = {0xAA, 0xBB};
  entries[3].type = EntryType::kCreate;
  entries[3].path = "../MSGS/NEW.JDX";
  entries[4].type = EntryType::kDeletedUser;
  entries[4].user = DeletedUser{0xDEADBEEF, 0x01020304, -7, 0x80000001u};
  entries[4].rule = 3;
  entries[4].daysInactive = 400;
  entries[4].userRecord.assign(USER_RECORD_SIZE, 0x5A);
  entries[5].type = EntryType::kVotesAdjusted;
  entries[5].user.recordIndex = 12;
  entries[6].type = EntryType::kPassEnds;
  entries[6].pass = 7;
  // Warnings: every place field with a value that needs its whole width.
  entries[7].type = EntryType::kWarning;
  entries[7].path = "../MSGS/EMAIL.JHR";
  entries[7].warning.baseType = 1;
  entries[7].warning.handle = "J\x94rg";
  entries[7].warning.recordIndex = 299;
  entries[7].warning.jam = {0x01020304, 0xF1F2F3F4u, 0x7FFFFFF0, 1234, 0x7FFFFF00, 56, 0xFFFFFFFFu, 0x80000001u};
  entries[8].type = EntryType::kWarning;
  entries[8].path = "../MSGS/NET.SQD";
  entries[8].warning.baseType = 2;
  entries[8].warning.handle = "Ann";
  entries[8].warning.recordIndex = 7;
  entries[8].warning.squish = {41, 0xFFFFFFFEu, 0x7FFFFFF0, 300, 0x12345678, 0x000F4240u};
  return entries;
}

ByteVector Journal(const std::vector<JournalEntry>& entries, std::vector<size_t>* ends = nullptr) {
  JournalHeader header;
  header.state = JournalState::kComplete;
  header.runStart = 1000000000;
  header.options = JOURNAL_SKIP_EMAIL | JOURNAL_SKIP_SHORT_MESSAGES;
  ByteVector bytes = EncodeHeader(header);
  for (const JournalEntry& e : entries) {
    ByteVector b = EncodeEntry(e);
    bytes.insert(bytes.end(), b.begin(), b.end());
    if (ends) ends->push_back(bytes.size());
  }
  return bytes;
}

void ExpectSame(const JournalEntry& a, const JournalEntry& b) {
  EXPECT_EQ(a.type, b.type);
  EXPECT_EQ(a.pass, b.pass);
  EXPECT_EQ(a.path, b.path);
  EXPECT_EQ(a.offset, b.offset);
  EXPECT_EQ(a.sizeBefore, b.sizeBefore);
  EXPECT_EQ(a.oldBytes, b.oldBytes);
  EXPECT_EQ(a.newBytes, b.newBytes);
  EXPECT_EQ(a.existed, b.existed);
  EXPECT_EQ(a.user.realNameCrc, b.user.realNameCrc);
  EXPECT_EQ(a.user.handleCrc, b.user.handleCrc);
  EXPECT_EQ(a.user.userNumber, b.user.userNumber);
  EXPECT_EQ(a.user.recordIndex, b.user.recordIndex);
  EXPECT_EQ(a.rule, b.rule);
  EXPECT_EQ(a.daysInactive, b.daysInactive);
  EXPECT_EQ(a.userRecord, b.userRecord);
  const JournalWarning &w = a.warning, &v = b.warning;
  EXPECT_EQ(w.baseType, v.baseType);
  EXPECT_EQ(w.handle, v.handle);
  EXPECT_EQ(w.recordIndex, v.recordIndex);
  EXPECT_EQ(std::tie(w.jam.indexRecord, w.jam.messageNumber, w.jam.headerOffset, w.jam.headerBytes,
                     w.jam.textOffset, w.jam.textBytes, w.jam.modCounter, w.jam.activeMsgs),
            std::tie(v.jam.indexRecord, v.jam.messageNumber, v.jam.headerOffset, v.jam.headerBytes,
                     v.jam.textOffset, v.jam.textBytes, v.jam.modCounter, v.jam.activeMsgs));
  EXPECT_EQ(std::tie(w.squish.indexRecord, w.squish.umsgid, w.squish.frameOffset, w.squish.frameBytes,
                     w.squish.previousFrame, w.squish.numMsg),
            std::tie(v.squish.indexRecord, v.squish.umsgid, v.squish.frameOffset, v.squish.frameBytes,
                     v.squish.previousFrame, v.squish.numMsg));
}

TEST(JournalFormatTest, EveryEntryKindReadsBackAsWritten) {
  const std::vector<JournalEntry> entries = OneOfEach();
  const ByteVector bytes = Journal(entries);
  std::optional<ParsedJournal> j = ParseJournal(bytes);
  ASSERT_TRUE(j);
  EXPECT_EQ(j->header.state, JournalState::kComplete);
  EXPECT_EQ(j->header.runStart, 1000000000);
  EXPECT_EQ(j->header.options, JOURNAL_SKIP_EMAIL | JOURNAL_SKIP_SHORT_MESSAGES);
  EXPECT_EQ(j->validLength, bytes.size());
  ASSERT_EQ(j->entries.size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(j->entries.type(i), entries[i].type);
    ExpectSame(j->entries[i], entries[i]);
  }
  // Read for the journal where it lies, the paths are host paths.
  j->entries.SetJournalPath("/b/C/BBS/DATA/KORA.JNL");
  EXPECT_EQ(j->entries[1].path, "/b/C/BBS/DATA/USERS.DAT");
  EXPECT_EQ(j->entries[2].path, "/b/C/BBS/MSGS/EMAIL.JHR");
  EXPECT_EQ(j->entries[8].path, "/b/C/BBS/MSGS/NET.SQD");
  EXPECT_EQ(j->entries[0].path, "");
}

TEST(JournalFormatTest, HeaderBytesSitAtTheirOffsets) {
  JournalHeader header;
  header.state = JournalState::kUndone;
  header.runStart = 0x01020304;
  header.options = 0x0A0B;
  header.warnDays = 0x0E0F;
  const ByteVector b = EncodeHeader(header);
  ASSERT_EQ(b.size(), JOURNAL_HEADER_SIZE);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 8), std::string("KORAJNL\x1A", 8));
  EXPECT_EQ(b[8], 1);
  EXPECT_EQ(b[9], 0);
  EXPECT_EQ(b[JOURNAL_STATE_OFFSET], 2);
  EXPECT_EQ((ByteVector{b[12], b[13], b[14], b[15], b[16], b[17]}),
            (ByteVector{0x04, 0x03, 0x02, 0x01, 0x0B, 0x0A}));
  EXPECT_EQ((ByteVector{b[18], b[19]}), (ByteVector{0x0F, 0x0E}));
  EXPECT_EQ(ParseJournal(b)->header.warnDays, 0x0E0F);
}

// A stop in the middle of an append leaves part of an entry: reading keeps
// the whole entries before it and says where the next append goes.
TEST(JournalFormatTest, AnEntryCutShortEndsTheJournalBeforeIt) {
  std::vector<size_t> ends;
  const ByteVector bytes = Journal(OneOfEach(), &ends);
  for (size_t length = JOURNAL_HEADER_SIZE; length <= bytes.size(); ++length) {
    SCOPED_TRACE(length);
    std::optional<ParsedJournal> j = ParseJournal(ByteVector(bytes.begin(), bytes.begin() + length));
    ASSERT_TRUE(j);
    size_t whole = 0;
    while (whole < ends.size() && ends[whole] <= length) ++whole;
    EXPECT_EQ(j->entries.size(), whole);
    EXPECT_EQ(j->validLength, whole ? ends[whole - 1] : JOURNAL_HEADER_SIZE);
  }
}

TEST(JournalFormatTest, AChangedByteEndsTheJournalAtItsEntry) {
  std::vector<size_t> ends;
  const ByteVector bytes = Journal(OneOfEach(), &ends);
  for (size_t at = JOURNAL_HEADER_SIZE; at < bytes.size(); ++at) {
    SCOPED_TRACE(at);
    ByteVector damaged = bytes;
    damaged[at] ^= 0x40;
    std::optional<ParsedJournal> j = ParseJournal(damaged);
    ASSERT_TRUE(j);
    size_t entry = 0;
    while (ends[entry] <= at) ++entry;
    EXPECT_EQ(j->entries.size(), entry);
  }
}

TEST(JournalFormatTest, OtherFilesAreNoJournal) {
  ByteVector good = Journal({});
  ByteVector otherVersion = good;
  otherVersion[8] = 2;
  ByteVector otherMagic = good;
  otherMagic[0] = 'k';
  for (const ByteVector& bytes : {ByteVector{}, ByteVector(good.begin(), good.end() - 1), otherVersion, otherMagic}) {
    EXPECT_FALSE(ParseJournal(bytes)) << bytes.size();
  }
  EXPECT_TRUE(ParseJournal(good));
}

void WriteBytes(const std::string& path, const ByteVector& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A journal of a few megabytes, read from its file a block at a time, gives
// what its bytes give: entries across the block edges, a cut-short tail.
TEST(JournalFormatTest, ReadFromTheFileAsFromItsBytes) {
  std::vector<JournalEntry> entries;
  for (int i = 0; i < 4000; ++i) {
    for (JournalEntry e : OneOfEach()) {
      e.offset += i;
      e.user.recordIndex += static_cast<uint32_t>(i);
      entries.push_back(e);
    }
  }
  std::vector<size_t> ends;
  const ByteVector whole = Journal(entries, &ends);
  ASSERT_GT(whole.size(), 3u << 20);
  TempDir dir;
  const std::string path = dir.File("KORA.JNL");
  for (size_t length : {whole.size(), whole.size() - 3, (ends[9000] + ends[9001]) / 2, size_t{40}, size_t{31}}) {
    SCOPED_TRACE(length);
    const ByteVector bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
    WriteBytes(path, bytes);
    TestEnv env;
    std::optional<ParsedJournal> fromFile = ParseJournalFile(env, path);
    EXPECT_LT(env.CountCalls("read"), 10u) << "the journal was read entry by entry";
    std::optional<ParsedJournal> fromBytes = ParseJournal(bytes);
    ASSERT_EQ(fromFile.has_value(), fromBytes.has_value());
    if (!fromBytes) continue;
    EXPECT_EQ(fromFile->header.state, fromBytes->header.state);
    EXPECT_EQ(fromFile->header.options, fromBytes->header.options);
    EXPECT_EQ(fromFile->validLength, fromBytes->validLength);
    ASSERT_EQ(fromFile->entries.size(), fromBytes->entries.size());
    for (size_t i = 0; i < fromBytes->entries.size(); i += (i < 20 || i > fromBytes->entries.size() - 20) ? 1 : 997) {
      SCOPED_TRACE(i);
      EXPECT_EQ(fromFile->entries.type(i), fromBytes->entries.type(i));
      ExpectSame(fromFile->entries[i], fromBytes->entries[i]);
    }
  }
}

// Only every 64th entry's place is kept: entries are found backwards (as an
// undo walks them), in a scattered order and across entries larger than a
// block of the file, each as it was written.
TEST(JournalFormatTest, EntriesAreFoundInAnyOrder) {
  std::vector<JournalEntry> entries;
  for (int i = 0; i < 1000; ++i) {
    JournalEntry e = OneOfEach()[static_cast<size_t>(i % 7)];
    if (e.type == EntryType::kWrite) e.offset = i;
    if (e.type == EntryType::kDeletedUser) e.user.userNumber = i;
    if (i == 499 || i == 639) e.oldBytes.assign(150000 + static_cast<size_t>(i), static_cast<uint8_t>(i));
    entries.push_back(e);
  }
  TempDir dir;
  const std::string path = dir.File("KORA.JNL");
  WriteBytes(path, Journal(entries));
  TestEnv env;
  std::optional<ParsedJournal> j = ParseJournalFile(env, path);
  ASSERT_TRUE(j);
  ASSERT_EQ(j->entries.size(), entries.size());
  std::vector<size_t> order;
  for (size_t i = entries.size(); i-- > 0;) order.push_back(i);
  for (size_t i = 0; i < entries.size(); ++i) order.push_back((i * 389) % entries.size());
  for (size_t i : order) {
    SCOPED_TRACE(i);
    ASSERT_EQ(j->entries.type(i), entries[i].type);
    ExpectSame(j->entries[i], entries[i]);
  }
  EXPECT_THROW((void)j->entries[entries.size()], std::out_of_range);
}

// Writes announced together stand in the journal as one entry that lists
// them all, and each of them is found among the entries as a write of its
// own, whichever way they are walked. The writes that may not all have been
// made are those of that entry while the journal ends with it, else the last
// write; an entry of them cut short holds none (none was made).
TEST(JournalFormatTest, WritesAnnouncedTogetherAreEntriesOfTheirOwn) {
  auto write = [](int64_t offset) {
    JournalEntry e;
    e.type = EntryType::kWrite;
    e.path = "../MSGS/A.MSI";
    e.offset = offset;
    e.sizeBefore = offset == 102 ? 204 : WRITE_INSIDE_FILE;
    e.oldBytes = {static_cast<uint8_t>(offset), 1};
    e.newBytes = {0, static_cast<uint8_t>(offset)};
    if (offset == 102) e.oldBytes.resize(1);  // across the end of the file
    return e;
  };
  JournalEntry passEnds;
  passEnds.type = EntryType::kPassEnds;
  // 70 single writes (past a block of 64 entries), then three announced together.
  std::vector<JournalEntry> singles;
  for (int i = 0; i < 70; ++i) singles.push_back(write(i));
  ByteVector together;
  BeginWritesEntry("../MSGS/A.MSI", 3, together);
  for (int64_t offset : {100, 101, 102}) {
    const JournalEntry w = write(offset);
    AddToWritesEntry(w.offset, w.sizeBefore, w.oldBytes, w.newBytes.data(), w.newBytes.size(), together);
  }
  FinishWritesEntry(together);
  struct Case {
    const char* what;
    std::vector<JournalEntry> tail;
    size_t cutBytes;  // taken off the journal's end
    std::vector<size_t> unfinished;
  } cases[] = {
      {"ends with them", {}, 0, {70, 71, 72}},
      {"their entry cut short", {}, 5, {69}},
      {"an entry after them", {passEnds}, 0, {72}},
      {"a single write after them", {write(200)}, 0, {73}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ByteVector bytes = Journal(singles);
    bytes.insert(bytes.end(), together.begin(), together.end());
    const ByteVector tail = Journal(c.tail);
    bytes.insert(bytes.end(), tail.begin() + JOURNAL_HEADER_SIZE, tail.end());
    bytes.resize(bytes.size() - c.cutBytes);
    std::vector<JournalEntry> expected = singles;
    if (c.cutBytes == 0) {
      for (int64_t offset : {100, 101, 102}) expected.push_back(write(offset));
      expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    }
    TempDir dir;
    WriteBytes(dir.File("KORA.JNL"), bytes);
    TestEnv env;
    std::optional<ParsedJournal> j = ParseJournalFile(env, dir.File("KORA.JNL"));
    ASSERT_TRUE(j);
    EXPECT_EQ(j->validLength, bytes.size() - (c.cutBytes ? together.size() - c.cutBytes : 0));
    EXPECT_EQ(UnfinishedWrites(*j), c.unfinished);
    ASSERT_EQ(j->entries.size(), expected.size());
    for (size_t i = expected.size(); i-- > 0;) {
      SCOPED_TRACE(i);
      ASSERT_EQ(j->entries.type(i), expected[i].type);
      ExpectSame(j->entries[i], expected[i]);
    }
    for (size_t i = 0; i < expected.size(); i += 7) ExpectSame(j->entries[i], expected[i]);
  }
}

// A long record of which a few bytes change is journaled as its old bytes
// and the stretches that change, and reads back whole: every case of what
// changes, where, and a write that runs past the end of the file.
TEST(JournalFormatTest, ALongRecordWithFewChangesReadsBackWhole) {
  struct Case {
    const char* what;
    size_t length;
    std::vector<size_t> changed;  // positions of the new bytes that differ
    bool pastTheEnd;
    bool smaller;  // journaled in fewer bytes than old and new together
  } cases[] = {
      {"a user record, three bytes apart", 694, {0, 457, 693}, false, true},
      {"a vote record, two neighbouring counts", 1174, {163, 164, 353, 354}, false, true},
      {"nothing changes", 968, {}, false, true},
      {"every byte changes", 100, {}, false, false},
      {"across the end of the file", 694, {3}, true, false},
      {"a short record", 39, {37, 38}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JournalEntry w;
    w.type = EntryType::kWrite;
    w.path = "./USERS.DAT";
    w.offset = 694;
    w.sizeBefore = c.pastTheEnd ? 900 : WRITE_INSIDE_FILE;
    for (size_t i = 0; i < c.length; ++i) w.oldBytes.push_back(static_cast<uint8_t>(i * 7));
    w.newBytes = w.oldBytes;
    if (std::string(c.what) == "every byte changes") {
      for (uint8_t& b : w.newBytes) b ^= 0xFF;
    }
    for (size_t at : c.changed) w.newBytes[at] ^= 0x5A;
    if (c.pastTheEnd) w.oldBytes.resize(200);
    const ByteVector encoded = EncodeEntry(w);
    EXPECT_EQ(encoded.size() < w.oldBytes.size() + w.newBytes.size(), c.smaller) << encoded.size();
    std::optional<ParsedJournal> j = ParseJournal(Journal({w, OneOfEach()[0]}));
    ASSERT_TRUE(j);
    ASSERT_EQ(j->entries.size(), 2u);
    EXPECT_EQ(j->entries.type(0), EntryType::kWrite);
    ExpectSame(j->entries[0], w);
    EXPECT_EQ(UnfinishedWrites(*j), std::vector<size_t>{0});
  }
}

// Entries are read from the file when asked for: one changed since the
// journal was read is refused, not used.
TEST(JournalFormatTest, AnEntryChangedAfterTheJournalWasReadEndsTheRun) {
  std::vector<size_t> ends;
  ByteVector bytes = Journal(OneOfEach(), &ends);
  TempDir dir;
  const std::string path = dir.File("KORA.JNL");
  WriteBytes(path, bytes);
  TestEnv env;
  std::optional<ParsedJournal> j = ParseJournalFile(env, path);
  ASSERT_TRUE(j);
  ASSERT_EQ(j->entries.size(), OneOfEach().size());
  bytes[ends[3] + 10] ^= 0x01;  // inside entry 4, the deleted user
  WriteBytes(path, bytes);
  ExpectSame(j->entries[1], OneOfEach()[1]);
  try {
    (void)j->entries[4];
    ADD_FAILURE() << "a changed entry was read";
  } catch (const IoFailure& failure) {
    EXPECT_EQ(failure.where, "ReadJournal");
  }
}

}  // namespace
}  // namespace kora
