/*
 * Fixes how a warning template is parsed, filled in and dated, and how it is read from the board
 * directory. The parser is checked against a table of whole files, where each expected value that
 * falls back comes from DefaultWarningTemplate, so rewording the built-in text leaves the table
 * alone. The two message tests share the user that Ann() builds and compare complete strings,
 * bytes above 7Fh and line ends included. The last test goes through a board on disk and makes a
 * read fail on purpose.
 */
#include "passes/warning_text.h"

#include <gtest/gtest.h>

#include "testing/test_board.h"
#include "util/run_end.h"

namespace kora {
namespace {

using namespace testboard;

// One template file and what parsing it must give. Problems are compared by number, so the wording
// of a problem can change freely.
struct ParseCase {
  const char* what;
  std::string file;
  std::string from, subject, board;
  std::vector<std::string> body;  // empty: the built-in body
  size_t problems = 0;
};

TEST(WarningTemplateTest, ParsesHeaderAndBody) {
  const WarningTemplate fallback = DefaultWarningTemplate();
  // Two literals are split because a hex escape takes in every hex digit after it: \x01 would
  // swallow the B and \x1A the d. The explicit length 9 keeps the zero byte inside the string
  // instead of ending it there. The placeholder case counts three problems, {hndle}, {x} and the
  // unclosed {days, since {Handle} matches in any case. In the case of CR alone, the first \r ends
  // the FROM line and the second is the blank line that ends the header.
  const ParseCase cases[] = {
      {"DOS lines",
       "From: The Sysop\r\nSubject: Hi {handle}\r\nBoard: Inn\r\n\r\nLine 1\r\n\r\nLine 3\r\n",
       "The Sysop",
       "Hi {handle}",
       "Inn",
       {"Line 1", "", "Line 3"}},
      {"LF alone and CR alone", "subject:  x  \nFROM:y\r\rbody\rmore", "y", "x", "", {"body", "more"}},
      {"no header", "Dear user,\r\nbye\r\n", fallback.from, fallback.subject, "", {"Dear user,", "bye"}},
      {"body right after the header", "From: A\r\nHello\r\n", "A", fallback.subject, "", {"Hello"}},
      {"an unknown key starts the body", "From: A\r\nTo: B\r\n", "A", fallback.subject, "", {"To: B"}},
      {"empty values and no body",
       "From:\r\nSubject: \r\n\r\n\r\n  \r\n",
       fallback.from,
       fallback.subject,
       "",
       {}},
      {"Ctrl-Z ends the file",
       "\r\nkept\r\n\x1A"
       "dropped\r\n",
       fallback.from,
       fallback.subject,
       "",
       {"kept"}},
      {"empty file", "", fallback.from, fallback.subject, "", {}},
      {"code page 437 kept",
       "From: J\x94rg\r\n\r\n\x8E\xE1\r\n",
       "J\x94rg",
       fallback.subject,
       "",
       {"\x8E\xE1"}},
      {"unknown placeholders kept and reported",
       "Subject: {Handle} {hndle}\r\n\r\n{x} {days\r\n",
       fallback.from,
       "{Handle} {hndle}",
       "",
       {"{x} {days"},
       3},
      {"zero and 01h bytes removed",
       std::string("\r\nA\x01"
                   "B\0C\r\n",
                   9),
       fallback.from,
       fallback.subject,
       "",
       {"ABC"},
       1},
      {"too long",
       std::string(WARNING_TEMPLATE_LIMIT + 1, 'x'),
       fallback.from,
       fallback.subject,
       "",
       {std::string(WARNING_TEMPLATE_LIMIT, 'x')},
       1},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> problems;
    const WarningTemplate t = ParseWarningTemplate(c.file, problems);
    EXPECT_EQ(t.from, c.from);
    EXPECT_EQ(t.subject, c.subject);
    EXPECT_EQ(t.board, c.board);
    EXPECT_EQ(t.body, c.body.empty() ? fallback.body : c.body);
    // On a mismatch the first problem is printed; front() on an empty vector is undefined, hence
    // the test before it.
    EXPECT_EQ(problems.size(), c.problems) << (problems.empty() ? "" : problems.front());
  }
}

// 1 Dec 18:30:00 plus 37 days is 7 Jan 18:30:00, and the deletion is one second later. The extra
// second lets the tests show that the minute is cut off, not rounded up. The \x84 in the handle
// must come through unchanged.
UserToWarn Ann() {
  UserToWarn u;
  u.handle = "Ann\x84";
  u.realName = "Ann Ash";
  u.lastOnTime = UnixTimeOf(2026, 12, 1, 18, 30, 0);
  u.deletionTime = int64_t{UnixTimeOf(2027, 1, 7, 18, 30, 1)};
  u.ruleDays = 37;
  return u;
}

TEST(WarningTemplateTest, FillsThePlaceholders) {
  std::vector<std::string> problems;
  const WarningTemplate t = ParseWarningTemplate(
      "From: {BOARD} sysop\r\nSubject: {handle}: {deletion}\r\nBoard: Inn\r\n\r\n"
      "{realname} last {LastCall}, {days} days, {Deletion}\r\n{board}{handle}}{\r\n",
      problems);
  EXPECT_EQ(problems.size(), 1u);  // the "{" that nothing closes
  const OutgoingMessage m = WarningMessage(t, Ann(), {2026, 12, 24, 3, 0, 0});
  EXPECT_EQ(m.from, "Inn sysop");
  EXPECT_EQ(m.to, "Ann\x84");
  EXPECT_EQ(m.subject, "Ann\x84: 07 Jan 2027 18:30");
  // The template's Board value fills {board}, the "}" left over after {handle} and the unclosed
  // "{" stay as text, and each line ends in a bare CR. The last call is given as a date, the
  // deletion with its time.
  EXPECT_EQ(m.text, "Ann Ash last 01 Dec 2026, 37 days, 07 Jan 2027 18:30\rInnAnn\x84}{\r");
  EXPECT_EQ(m.written.day, 24);
}

TEST(WarningTemplateTest, BuiltInTemplateNamesTheDates) {
  // The built-in wording is spelled out here, so a change to it has to be made in this test too.
  const OutgoingMessage m = WarningMessage(DefaultWarningTemplate(), Ann(), {2026, 12, 24, 3, 0, 0});
  EXPECT_EQ(m.from, "Sysop");
  EXPECT_EQ(m.subject, "Your account: please call before 07 Jan 2027 18:30");
  EXPECT_EQ(m.text,
            "Hello Ann\x84,\r\ryour last call to this board was on 01 Dec 2026. Accounts that stay away\r"
            "for 37 days are removed, and yours will be removed from 07 Jan 2027 18:30 on.\r\r"
            "A call before 07 Jan 2027 18:30 keeps your account.\r");
}

TEST(WarningTemplateTest, DatesAreDayMonthYear) {
  EXPECT_EQ(WarningDate(0), "01 Jan 1970");
  EXPECT_EQ(WarningDate(UnixTimeOf(2000, 2, 29, 23, 59, 59)), "29 Feb 2000");
  // INT32_MAX is 03:14:07 on that day; a signed 32-bit wrap would print 13 Dec 1901 instead.
  EXPECT_EQ(WarningDate(int64_t{INT32_MAX} + 10), "19 Jan 2038");  // clamped, never wrapped
  // The deletion's minute is the one it falls in: a call before it is in time.
  EXPECT_EQ(WarningDateTime(UnixTimeOf(2026, 12, 25, 18, 0, 1)), "25 Dec 2026 18:00");
  EXPECT_EQ(WarningDateTime(UnixTimeOf(2000, 2, 29, 23, 59, 59)), "29 Feb 2000 23:59");
}

TEST(WarningTemplateTest, ReadsTheFileInTheBoardDirectory) {
  Board board;
  const std::string dir = board.dir.path() + "/";
  std::vector<std::string> problems;
  EXPECT_EQ(ReadWarningTemplate(board.env, dir, problems).body, DefaultWarningTemplate().body);
  // A missing template must be noticed without trying to open it.
  EXPECT_EQ(board.env.CountCalls("open"), 0u);

  WriteFile(board.File("KORAWARN.TXT"), {'F', 'r', 'o', 'm', ':', ' ', 'M', 'e', '\r', '\n'});
  EXPECT_EQ(ReadWarningTemplate(board.env, dir, problems).from, "Me");
  EXPECT_TRUE(problems.empty());

  // A file that exists but cannot be read must raise IoFailure; quietly using the built-in text
  // would hide the sysop's own.
  board.env.FailCall("read", IoStatus::Error(ERR_ACCESS_DENIED, "denied"));
  try {
    ReadWarningTemplate(board.env, dir, problems);
    // FAIL() returns from the test, so the catch below cannot mistake it for the expected failure.
    FAIL() << "no failure";
  } catch (const IoFailure& failure) {
    EXPECT_EQ(failure.code, ERR_ACCESS_DENIED);
    EXPECT_EQ(failure.boardFile, "KORAWARN.TXT");
  }
}

}  // namespace
}  // namespace kora
