/*
 * Checks the three formatters against fixed strings, then runs ConfirmDeletion on a test board
 * with typed keys. ConfirmBoard fills one user record and hooks the input's read callback, so the
 * screen is copied at the moment a key is asked for; without that copy the question would be gone,
 * because the old screen is back by the time ConfirmDeletion returns. The later tests build on it
 * to check the painted rows and colours, the transcript notes, the day count, which keys answer,
 * and that the screen comes back cell for cell.
 */
#include "passes/confirm.h"

#include <gtest/gtest.h>

#include <optional>

#include "testing/test_board.h"

namespace kora {
namespace {

using namespace testboard;

UserRecord RecordOf(const UserBytes& u) {
  UserRecord r;
  r.bytes = u.b;
  return r;
}

TEST(ConfirmFormatTest, FlagLetters) {
  struct Case {
    const char* name;
    UserBytes user;
    bool second;
    const char* text;
  };
  // The last case sets '@' (64) and '[' (91), the codes just outside A to Z, which catches a loop
  // that runs one step too far at either end.
  const Case cases[] = {
      {"no letter", UserBytes(), false, "--------------------------"},
      {"A and Z", UserBytes().Flag(1, 'A').Flag(1, 'Z'), false, "A------------------------Z"},
      {"the second set only", UserBytes().Flag(2, 'B').Flag(2, 'Q'), true, "-B--------------Q---------"},
      {"the first set ignores the second", UserBytes().Flag(2, 'B'), false, "--------------------------"},
      {"codes that are not letters", UserBytes().Flag(1, '@').Flag(1, '[').Flag(1, '_'), false,
       "--------------------------"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatFlagLetters(RecordOf(c.user), c.second), c.text);
  }
}

TEST(ConfirmFormatTest, AcFlags) {
  UserBytes all;
  // Sets more members than have marks: 2 and 18 to 23 must leave no trace in the text.
  for (int m = 0; m < 24; ++m) all.AcFlag(m);
  struct Case {
    const char* name;
    UserBytes user;
    const char* text;
  };
  const Case cases[] = {
      {"none", UserBytes(), "-------------------"},
      {"no-deletion only", UserBytes().AcFlag(AC_NO_DELETION), "--------------4----"},
      {"every member", all, "LCA*ENPKMG-1234567-"},
      {"member 2 has no mark", UserBytes().AcFlag(2), "-------------------"},
      {"member 11 stands at 12", UserBytes().AcFlag(11), "-----------1-------"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatAcFlags(RecordOf(c.user)), c.text);
  }
}

TEST(ConfirmFormatTest, UserNumber) {
  // The first number's top byte, 7F, must vanish, and -1 shows that a negative number still yields
  // plain hex digits.
  const std::pair<int32_t, const char*> cases[] = {
      {0x7F0A00FF, "0A-00FF"}, {0x12345, "01-2345"}, {0, "00-0000"}, {-1, "FF-FFFF"}, {0x00ABCDEF, "AB-CDEF"}};
  for (const auto& [number, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(FormatUserNumber(number), text);
  }
}

// A candidate with every shown field set, /C on.
struct ConfirmBoard : Board {
  ConfirmBoard() {
    ctx.options.confirmDeletions = true;
    UserBytes u;
    // The 36-character handle is longer than its field, so both the cut and the overlap at column
    // 45 show.
    u.Handle("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789").RealName("Jo").Text(74, "1 Main St");
    // The two phones differ so that swapping them fails: offset 147 comes out as Voice Phone, 168
    // as Data Phone.
    u.Text(105, "Springfield").Text(147, "555-1234").Text(168, "555-9876");
    u.Security(30).Flag(1, 'A').Flag(1, 'Z').AcFlag(AC_NO_DELETION).UserNumber(0x7F0A00FF);
    u.b[241] = 'M';
    u.Text(232, "01/02/03").TimesCalled(7).LastOn(RUN_START - DAY);
    ctx.user.bytes = u.b;
    // The screen as the operator sees it when asked.
    input.onRead = [this] {
      // Only the screen at the first read is kept; later keys in the same wait do not replace it.
      if (!shown) shown = console.screen();
    };
  }
  std::optional<Screen> shown;
};

TEST(ConfirmDeletionTest, ScreenShowsTheUserBeforeTheWait) {
  ConfirmBoard board;
  board.input.Type("Y");
  ASSERT_TRUE(ConfirmDeletion(board.ctx));
  ASSERT_TRUE(board.shown.has_value());
  const Screen& s = *board.shown;

  struct Line {
    int row, column;
    const char* text;
  };
  const Line lines[] = {
      {11, 1, "Handle      : ABCDEFGHIJKLMNOPQRSTUVWXYZ0123User-ID: 0A-00FF"},
      {12, 1, "Real name   : Jo                            Security: 30"},
      {13, 1, "Address     : 1 Main St                     Flag 1: A------------------------Z"},
      {14, 1, "Location    : Springfield                   Flag 2: --------------------------"},
      {15, 1, "Data Phone  : 555-9876                      Restric: --------------4----"},
      {16, 1, "Voice Phone : 555-1234                      Sex/Birthdate: M, 01/02/03"},
      {18, 1, "Has been inactive for 1 days, and has called 7 times"},
      {20, 1, "Delete this user? [Yes]: "},
  };
  for (const Line& l : lines) {
    SCOPED_TRACE(l.text);
    EXPECT_EQ(RowText(s, l.row, l.column, l.column + static_cast<int>(std::string(l.text).size()) - 1), l.text);
  }
  // Labels in light grey, values in white; the prompt in light red.
  EXPECT_EQ(s.At(1, 11).attr, 0x07);
  // Column 15 follows the 14-wide label, 44 is the last handle character left visible, 45 is the
  // right label painted over the field's 31st place, and 54 is the value after the 9 characters of
  // "User-ID: ".
  EXPECT_EQ(s.At(15, 11).attr, 0x0F);
  EXPECT_EQ(s.At(44, 11).attr, 0x0F);
  EXPECT_EQ(s.At(45, 11).attr, 0x07);
  EXPECT_EQ(s.At(54, 11).attr, 0x0F);
  EXPECT_EQ(s.At(23, 18).attr, 0x0B);
  EXPECT_EQ(s.At(1, 20).attr, 0x0C);
  // The cursor waits behind the prompt.
  EXPECT_EQ(s.cursorColumn(), 26);
  EXPECT_EQ(s.cursorRow(), 20);

  // A transcript shows what was asked and the answer.
  const auto lines_noted = board.display.NotesOf(TranscriptEvent::kLine);
  ASSERT_GE(lines_noted.size(), 3u);
  EXPECT_EQ(lines_noted.front(), "Handle      : ABCDEFGHIJKLMNOPQRSTUVWXYZ0123User-ID: 0A-00FF");
  EXPECT_EQ(lines_noted[lines_noted.size() - 2], "Delete this user? [Yes]: ");
  EXPECT_EQ(lines_noted.back(), "Yes");
}

TEST(ConfirmDeletionTest, InactiveDaysAreWholeDaysTowardZero) {
  const std::pair<int32_t, const char*> cases[] = {
      {86399, "0"}, {86400, "1"}, {3 * 86400 + 5, "3"}, {-86400, "-1"}, {-5, "0"}};
  for (const auto& [away, days] : cases) {
    SCOPED_TRACE(away);
    ConfirmBoard board;
    // Offset 210 holds the last call as four little-endian bytes; a negative away puts it after
    // the run start.
    PutLe(&board.ctx.user.bytes[210], static_cast<uint32_t>(RUN_START - away), 4);
    board.input.Type("N");
    ConfirmDeletion(board.ctx);
    const std::string expected = std::string("Has been inactive for ") + days + " days";
    EXPECT_EQ(RowText(*board.shown, 18, 1, static_cast<int>(expected.size())), expected);
  }
}

TEST(ConfirmDeletionTest, AnswersByKey) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    bool result;
    int reads;
  };
  const Case cases[] = {
      {"N", {'N'}, false, 1},
      {"n", {'n'}, false, 1},
      {"Y", {'Y'}, true, 1},
      {"y", {'y'}, true, 1},
      {"Enter", {13}, true, 1},
      {"space ignored, then N", {' ', 'N'}, false, 2},
      {"other keys ignored, then Enter", {'x', 'q', 10, 13}, true, 4},
      {"end of input", {}, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfirmBoard board;
    board.input.keys.assign(c.keys.begin(), c.keys.end());
    EXPECT_EQ(ConfirmDeletion(board.ctx), c.result);
    // The read count proves that ignored keys are taken one by one: 'x', 'q', 10 and 13 make four
    // reads, as a line feed is not Enter.
    EXPECT_EQ(board.input.reads, c.reads);
  }
}

TEST(ConfirmDeletionTest, RestoresTheScreenExactly) {
  for (bool confirm : {true, false}) {
    SCOPED_TRACE(confirm ? "/C" : "no /C");
    ConfirmBoard board;
    board.ctx.options.confirmDeletions = confirm;
    Screen& screen = board.console.screen();
    // Neighbouring cells differ in character and attribute, so a shifted restore fails. Attributes
    // wrap at 256: row 25, column 80 gives 265, stored as 9.
    for (int row = 1; row <= 25; ++row)
      for (int col = 1; col <= 80; ++col)
        screen.Put(col, row, Cell{static_cast<uint8_t>(row * 7 + col), static_cast<uint8_t>(row + col * 3)});
    const Screen before = screen;
    board.input.Type("N");

    // Without /C the typed N stays unread and the result is true.
    EXPECT_EQ(ConfirmDeletion(board.ctx), !confirm);

    for (int row = 1; row <= 25; ++row)
      for (int col = 1; col <= 80; ++col)
        ASSERT_EQ(screen.At(col, row), before.At(col, row)) << "column " << col << " row " << row;
    EXPECT_EQ(board.input.reads, confirm ? 1 : 0);
  }
}

}  // namespace
}  // namespace kora
