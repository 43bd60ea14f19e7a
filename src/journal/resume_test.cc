/*
 * Checks where a stopped run is taken up again and which prompt answers its journal yields. Small
 * helpers build journal entries, which are encoded and parsed back, so WhereToTakeUp and
 * EarlierAnswers work on a journal that went through the real format. No board files are touched:
 * the paths in the entries are only text.
 */
#include "journal/resume.h"

#include <gtest/gtest.h>

#include "passes/run_context.h"

namespace kora {
namespace {

JournalEntry Pass(EntryType type, RunPass pass) {
  JournalEntry e;
  e.type = type;
  e.pass = static_cast<uint8_t>(pass);
  return e;
}
JournalEntry Begins(RunPass pass) { return Pass(EntryType::kPassBegins, pass); }
JournalEntry Ends(RunPass pass) { return Pass(EntryType::kPassEnds, pass); }
// A one-byte write that does not grow its file. Old and new bytes are equal, which is enough here:
// WhereToTakeUp looks at the type and place of a write, not at its content.
JournalEntry Write() {
  JournalEntry e;
  e.type = EntryType::kWrite;
  e.path = "/b/F";
  e.sizeBefore = WRITE_INSIDE_FILE;
  e.oldBytes = e.newBytes = {1};
  return e;
}
JournalEntry User(EntryType type, uint32_t record) {
  JournalEntry e;
  e.type = type;
  e.user.recordIndex = record;
  e.userRecord.assign(USER_RECORD_SIZE, 0);
  return e;
}

ParsedJournal JournalOf(const std::vector<JournalEntry>& entries) {
  ByteVector bytes = EncodeHeader(JournalHeader{});
  for (const JournalEntry& e : entries) {
    const ByteVector b = EncodeEntry(e);
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  return *ParseJournal(std::move(bytes));
}

// Until the deletion pass has ended the run is taken up from its search (the
// e-mail marks of earlier runs before it stay as they are); after that, from
// the first entry after the last pass that ended, those passes not run again.
TEST(ResumeTest, WhereAStoppedRunIsTakenUp) {
  using P = RunPass;
  struct Case {
    const char* what;
    std::vector<JournalEntry> entries;
    // An index into `entries`. A value equal to their number means that nothing is left to follow,
    // as in the first case (2 entries, from 2) and the last (5 entries, from 5).
    size_t from;
    bool deletionEnded;
    std::vector<uint8_t> ended;
    size_t lastChange;
  };
  const Case cases[] = {
      {"in the marks of earlier runs", {Begins(P::kSkippedMarks), Write()}, 2, false, {}, 1},
      {"in the deletion",
       {Begins(P::kSkippedMarks), Write(), Ends(P::kSkippedMarks), Begins(P::kSearch), Ends(P::kSearch),
        Begins(P::kDeletion), User(EntryType::kDeletedUser, 1), Write()},
       3, false, {}, 7},
      {"in a repair",
       {Begins(P::kSearch), Ends(P::kSearch), Begins(P::kDeletion), Write(), Ends(P::kDeletion),
        Begins(P::kIndexes), Write(), Ends(P::kIndexes), Begins(P::kMacros), Write()},
       8, true, {1, 2, 3}, 9},
      {"between two repairs",
       {Begins(P::kSearch), Ends(P::kSearch), Begins(P::kDeletion), Write(), Ends(P::kDeletion)},
       5, true, {1, 2}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TakeUp t = WhereToTakeUp(JournalOf(c.entries));
    EXPECT_EQ(t.from, c.from);
    EXPECT_EQ(t.deletionEnded, c.deletionEnded);
    // Before the deletion pass has ended, WhereToTakeUp clears its list of ended passes, so there
    // is nothing to compare.
    if (c.deletionEnded) {
      EXPECT_EQ(t.ended, c.ended);
    }
    EXPECT_EQ(t.lastChange, c.lastChange);
  }
}

TEST(ResumeTest, TheAnswersAtTheConfirmationPromptAreTheDeletedAndTheKeptUsers) {
  const auto answers = EarlierAnswers(JournalOf({User(EntryType::kDeletedUser, 3), User(EntryType::kUserKept, 5)}));
  EXPECT_EQ(answers, (std::unordered_map<int32_t, bool>{{3, true}, {5, false}}));
}

}  // namespace
}  // namespace kora
