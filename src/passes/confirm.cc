/*
 * Draws the current user's details over whatever the console shows, waits for a yes or no, and
 * puts the old screen back. ConfirmDeletion saves the screen, builds the rows once, paints them,
 * notes the same rows as plain words for a transcript, and only then reads a key. The three
 * formatters turn flag bits and the user number into the fixed-width text those rows hold. Saving
 * and restoring share ctx.screenBuffer, so its contents must stay untouched between the two calls.
 */
#include "passes/confirm.h"

#include <array>

#include "console/pipe.h"
#include "console/save_restore.h"

namespace kora {

namespace {

constexpr int FIELD_WIDTH = 31;
constexpr int RIGHT_COLUMN = 45;

// AC flag members and where their marks stand in the "Restric" text (1-based).
struct AcMark {
  int member;
  int position;
  char mark;
};
// Member and position are stored apart because they drift: members 3 to 10 stand at their own
// number, 11 to 17 one place later. Member 2 has no entry, so setting it shows nothing, and places
// 11 and 19 stay '-'.
constexpr std::array<AcMark, 17> AC_MARKS{{
    {0, 1, 'L'}, {1, 2, 'C'}, {3, 3, 'A'}, {4, 4, '*'}, {5, 5, 'E'}, {6, 6, 'N'},
    {7, 7, 'P'}, {8, 8, 'K'}, {9, 9, 'M'}, {10, 10, 'G'}, {11, 12, '1'}, {12, 13, '2'},
    {13, 14, '3'}, {14, 15, '4'}, {15, 16, '5'}, {16, 17, '6'}, {17, 18, '7'},
}};

struct ScreenRow {
  uint8_t row;
  Text left;   // at column 1, or empty
  Text right;  // at column 45, or empty
};

// Both halves of a row as the screen shows them, for a transcript.
Text RowWords(const ScreenRow& line) {
  Text words = StripPipeCodes(line.left);
  // Padding to 44 starts the right half at column 45 and cuts the left half's last character, as
  // the painted screen does.
  if (!line.right.empty()) words = PadRight(words, RIGHT_COLUMN - 1) + StripPipeCodes(line.right);
  return TrimTrailing(words, ' ');
}

std::array<ScreenRow, 7> ScreenRows(const RunContext& ctx) {
  const UserRecord& u = ctx.user;
  auto field = [](const Text& text) { return PadRight(text, FIELD_WIDTH); };
  // Days away as wide as the inactivity test computes them.
  const int64_t away = int64_t{ctx.runStartTime} - int64_t{u.lastOnTime()};
  // Division truncates toward zero: 86399 seconds away is 0 days, and a last call one day after
  // the run start gives -1.
  const auto days = static_cast<int32_t>(away / 86400);
  return {{
      {11, "|07Handle      : |15" + field(u.handle()),
       "|07User-ID: |15" + FormatUserNumber(u.userNumber())},
      {12, "|07Real name   : |15" + field(u.realName()),
       "|07Security: |15" + IntToText(u.securityLevel())},
      {13, "|07Address     : |15" + field(u.address()),
       "|07Flag 1: |15" + FormatFlagLetters(u, false)},
      {14, "|07Location    : |15" + field(u.location()),
       "|07Flag 2: |15" + FormatFlagLetters(u, true)},
      {15, "|07Data Phone  : |15" + field(u.dataPhone()), "|07Restric: |15" + FormatAcFlags(u)},
      {16, "|07Voice Phone : |15" + field(u.voicePhone()),
       "|07Sex/Birthdate: |15" + Text(1, static_cast<char>(u.sex())) + ", " + u.birthDate()},
      {18,
       "|03Has been inactive for |11" + IntToText(days) + "|03 days, and has called |11" +
           IntToText(u.timesCalled()) + "|03 times",
       ""},
  }};
}

// Waits for Enter, N or Y (either case); every other key is ignored.
int ReadAnswer(Console& console) {
  for (;;) {
    int key = console.ReadKey();
    // A negative key ends the wait as N, so an exhausted input neither deletes the user nor loops
    // forever.
    if (key < 0) return 'N';
    if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
    if (key == 13 || key == 'N' || key == 'Y') return key;
  }
}

}  // namespace

Text FormatFlagLetters(const UserRecord& user, bool second) {
  Text text(26, '-');
  for (int i = 1; i <= 26; ++i) {
    const int code = 64 + i;
    if (second ? user.flag2(code) : user.flag1(code)) text[i - 1] = static_cast<char>(code);
  }
  return text;
}

Text FormatAcFlags(const UserRecord& user) {
  Text text(19, '-');
  for (const AcMark& m : AC_MARKS) {
    if (user.acFlag(m.member)) text[m.position - 1] = m.mark;
  }
  return text;
}

Text FormatUserNumber(int32_t userNumber) {
  // Shifting an unsigned copy keeps negative numbers well defined; 0x12345 becomes 01-2345.
  const auto bits = static_cast<uint32_t>(userNumber);
  Text text;
  text += HexDigit((bits >> 20) & 0xF);
  text += HexDigit((bits >> 16) & 0xF);
  text += '-';
  text += HexWord(static_cast<uint16_t>(bits & 0xFFFF));
  return text;
}

bool ConfirmDeletion(RunContext& ctx) {
  // Never copy a screen into a buffer smaller than one.
  if (ctx.screenBuffer.size() < SCREEN_BUFFER_SIZE) ctx.screenBuffer.resize(SCREEN_BUFFER_SIZE);
  Console& console = ctx.console;
  SaveScreen(console, ctx.screenBuffer.data());

  int answer = 'Y';
  if (ctx.options.confirmDeletions) {
    const auto rows = ScreenRows(ctx);
    for (const ScreenRow& line : rows) WritePipeAt(console, 1, line.row, line.left);
    // The right halves must follow the left ones, since they overwrite column 45, where each
    // padded field ends.
    for (const ScreenRow& line : rows) {
      if (!line.right.empty()) WritePipeAt(console, RIGHT_COLUMN, line.row, line.right);
    }
    const Text prompt = "|12Delete this user? [Yes]: |11";
    WritePipeAt(console, 1, 20, prompt);
    for (const ScreenRow& line : rows) console.Note(TranscriptEvent::kLine, RowWords(line));
    console.Note(TranscriptEvent::kLine, StripPipeCodes(prompt));

    answer = ReadAnswer(console);
    console.Note(TranscriptEvent::kLine, answer == 'N' ? "No" : "Yes");
  }

  RestoreScreen(console, ctx.screenBuffer.data());
  return answer != 'N';
}

}  // namespace kora
