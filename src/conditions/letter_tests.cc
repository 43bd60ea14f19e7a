// The tests of the condition language: a letter and its argument, read
// against the current user record.
#include <string_view>

#include "conditions/condition.h"

namespace kora {

namespace {

// AC flag member tested by R with character c, or -1 when R has no case for
// it. Member 2 has no character; member 17 ('7') is shown but never tested.
int AcFlagMember(char c) {
  static constexpr std::string_view BY_MEMBER = "LC_A*ENPKMG123456";
  const size_t k = BY_MEMBER.find(c);
  return k == std::string_view::npos || k == 2 ? -1 : static_cast<int>(k);
}

// Age in whole years on today's date; the birthday itself counts. Parts of
// the birth date that are missing or no number read as -1.
uint16_t AgeOn(const Text& birthDate, const LocalDateTime& today) {
  auto part = [&](size_t at) { return birthDate.size() > at ? birthDate.substr(at, 2) : Text(); };
  const int32_t birthYear = TextToInt("19" + part(6));
  const uint16_t birthMonth = static_cast<uint16_t>(TextToInt(part(0)));
  const uint16_t birthDay = static_cast<uint16_t>(TextToInt(part(3)));
  const uint16_t month = static_cast<uint16_t>(today.month);
  uint16_t age = static_cast<uint16_t>(today.year - birthYear);
  if (month != birthMonth) {
    if (month < birthMonth) --age;
  } else if (static_cast<uint16_t>(today.day) < birthDay) {
    --age;
  }
  return age;
}

bool ConferenceTest(ConditionContext& ctx, char c) {
  // A character that names no conference has no entry to read.
  if (c < '@' || c > 'Z') return false;
  // A conference whose condition leads back to itself would never end.
  if (ctx.depth >= MAX_CONFERENCE_DEPTH || ctx.conferenceTests >= MAX_CONFERENCE_TESTS) return false;
  ++ctx.conferenceTests;
  ConferenceTable table{};
  ctx.loadConferences(table);
  const Text condition = ConferenceCondition(table, c - '@');
  struct Nesting {
    int& depth;
    explicit Nesting(int& d) : depth(d) { ++depth; }
    ~Nesting() { --depth; }
  } nesting(ctx.depth);
  return EvaluateCondition(ctx, condition);
}

// VP: mCount / timesCalled >= minRatioPercent / 100, multiplied out so that
// nothing divides; a user without calls meets every ratio.
bool MeetsRatio(const ConditionContext& ctx) {
  const UserRecord& u = *ctx.user;
  const int64_t minimum = ctx.minRatioPercent[u.securityLevel()];
  return int64_t{u.mCount()} * 100 >= minimum * int64_t{u.timesCalled()};
}

bool NamedTest(const ConditionContext& ctx, std::string_view operand) {
  const UserRecord& u = *ctx.user;
  if (operand == "VP") return MeetsRatio(ctx);
  if (operand == "XA") return u.modeCode() == 1;
  if (operand == "XI") return (u.optionBits() & 0x04) != 0;
  // Nobody is ever logged on locally while this batch job runs.
  if (operand == "XL") return false;
  if (operand == "XP") return (u.optionBits() & 0x10) != 0;
  if (operand == "XR") return u.modeCode() == 3;
  if (operand == "XT") return u.modeCode() == 0;
  if (operand == "XV") return u.modeCode() == 2;
  if (operand == "XX") return (u.optionBits() & 0x20) == 0;
  return true;  // VK, VU, XC and every name the board does not know
}

}  // namespace

bool RunConditionTest(ConditionContext& ctx, std::string_view operand) {
  if (operand.empty()) return true;
  const UserRecord& u = *ctx.user;
  const std::string_view argument = operand.substr(1);
  // The one-character tests with no character left after their letter
  // (the text ended there) are false.
  const bool hasCharacter = operand.size() >= 2;
  const char c = hasCharacter ? operand[1] : 0;
  // Numbers as written; -1 is also what every malformed argument gives.
  auto number = [&] { return TextToInt(argument); };
  switch (operand[0]) {
    case 'A': {
      const uint16_t n = static_cast<uint16_t>(number());
      return AgeOn(u.birthDate(), ctx.now()) >= n;
    }
    case 'B':
    case 'H':
    case 'O':
    case 'W':
      return true;
    case 'C':
      return hasCharacter && ConferenceTest(ctx, c);
    case 'E':
      return hasCharacter && u.flag1(static_cast<uint8_t>(c));
    case 'F':
      return hasCharacter && u.flag2(static_cast<uint8_t>(c));
    case 'G':
      return hasCharacter && u.sex() == (c == 'F' ? 'F' : 'M');
    case 'L': {
      const int32_t n = number();
      return n >= 0 && u.timesCalled() >= n;
    }
    case 'M': {
      const int32_t n = TextToInt(argument.substr(0, 1));
      return n >= 0 && u.mCount() >= n;
    }
    case 'P': {
      const int32_t n = number();
      return n >= 0 && u.pCount() >= n;
    }
    case 'R': {
      const int k = hasCharacter ? AcFlagMember(c) : -1;
      return k >= 0 && u.acFlag(k);
    }
    case 'S': {
      const int32_t n = number();
      return n != -1 && u.securityLevel() >= static_cast<uint8_t>(n);
    }
    case 'T': {
      const int32_t n = number();
      return n != -1 && u.tCount() >= static_cast<int16_t>(n);
    }
    case 'Y': {
      const int32_t n = number();
      if (n == -1) return false;
      const LocalDateTime now = ctx.now();
      return now.hour * 60 + now.minute >= static_cast<uint16_t>(n);
    }
    default:
      return NamedTest(ctx, operand);
  }
}

}  // namespace kora
