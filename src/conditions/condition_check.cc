/*
 * Works out without a user whether a condition is true, false or dependent on the user, and
 * collects a message for each doubtful test. CheckCondition settles '^' and '%' first; otherwise
 * Checker::Walk cuts the text with the evaluator's own NextConditionToken, so both see the same
 * tokens. Test gives each operand one of three values and Combine folds them from left to right.
 * Unlike the evaluator, Walk skips no operand, so a doubtful test is reported even where
 * evaluation would never reach it.
 */
#include "conditions/condition_check.h"

#include "conditions/condition.h"
#include "util/text.h"

namespace kora {
namespace {

// A test's value as far as it is known without a user.
enum class Value { kTrue, kFalse, kDepends };

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The letters whose argument is a run of digits the test compares with.
bool IsNumberTest(char letter) { return Text("ALPSTY").find(letter) != Text::npos; }

// Three-valued form of the evaluator's operators: a known false decides '&' and a known true
// decides '|', whatever the other side is. S20|Q5 goes from kDepends to kTrue because Q5 counts as
// true. Operands are treated as unrelated, so S20!S20 stays kDepends although the two tests cancel
// out.
Value Combine(Value result, char op, Value operand) {
  auto negated = [](Value v) {
    return v == Value::kTrue ? Value::kFalse : v == Value::kFalse ? Value::kTrue : v;
  };
  switch (op) {
    case '&':
      if (result == Value::kFalse || operand == Value::kFalse) return Value::kFalse;
      return result == Value::kTrue ? operand : Value::kDepends;
    case '|':
      if (result == Value::kTrue || operand == Value::kTrue) return Value::kTrue;
      return result == Value::kFalse ? operand : Value::kDepends;
    case '!':
      return Combine(result, '&', negated(operand));
  }
  return result;
}

class Checker {
 public:
  // Only a reference is kept, so the vector must outlive the checker.
  explicit Checker(std::vector<std::string>& problems) : problems_(problems) {}

  // The tokens of `text` from left to right; inside a group every operand is
  // a test, at the outer level '(' opens a group.
  Value Walk(std::string_view text, bool inGroup) {
    Text remaining(text);
    Value result = Value::kTrue;
    // The operand before the current one, which lets Test explain a pair such as M5 and 0 cut from
    // M50. A group starts with an empty one of its own.
    std::string previous;
    while (!remaining.empty()) {
      const Text token = NextConditionToken(remaining);
      // A lone operator leaves both the result and `previous` as they were, matching the
      // evaluator, which skips it too.
      if (token.size() < 2) {
        Problem(std::string(text) + ": the " + token + " at the end has nothing after it; ignored");
        continue;
      }
      const std::string operand = token.substr(1);
      Value value;
      if (!inGroup && operand[0] == '(') {
        if (operand.back() != ')') {
          Problem(operand + ": the group has no ')', so its last character is dropped");
        }
        // Must cut exactly as EvaluateCondition does: "(S20" yields "S2", while "()" and "(" yield
        // an empty text, which walks to kTrue.
        const std::string inside = operand.size() > 2 ? operand.substr(1, operand.size() - 2) : "";
        // Passing true sends a '(' inside the group to Test, so the recursion goes no deeper than
        // one level.
        value = Walk(inside, true);
      } else {
        value = Test(operand, previous);
      }
      result = Combine(result, token[0], value);
      previous = operand;
    }
    return result;
  }

 private:
  void Problem(std::string text) { problems_.push_back(std::move(text)); }

  Value Unlisted(const std::string& operand, const std::string& previous) {
    std::string why;
    // Walk handles '(' itself at the outer level, so this case arises only inside a group.
    if (operand[0] == '(') {
      why = " (groups do not nest)";
    } else if (IsDigit(operand[0]) && previous.size() == 2 && previous[0] == 'M') {
      why = " (M takes one digit)";
    }
    Problem(operand + ": not a test" + why + "; counts as true");
    return Value::kTrue;
  }

  Value False(const std::string& operand, const std::string& why) {
    Problem(operand + ": " + why + "; this test is false");
    return Value::kFalse;
  }

  Value Test(const std::string& operand, const std::string& previous) {
    const char letter = operand[0];
    const bool hasCharacter = operand.size() >= 2;
    const char c = hasCharacter ? operand[1] : 0;
    const std::string argument = operand.substr(1);
    if (IsNumberTest(letter)) {
      // The tokenizer lets only digits follow these letters, so -1 cannot be a number that was
      // written; it marks an argument that is missing or too large.
      if (TextToInt(argument) != -1) return Value::kDepends;
      // A differs from the other number tests: an unreadable age still counts as a number, so the
      // outcome stays open instead of false.
      if (letter == 'A') {
        Problem(operand + ": " + (argument.empty() ? "no age after A" : "the age is too large") +
                "; it counts as 65535");
        return Value::kDepends;
      }
      return False(operand,
                   argument.empty() ? std::string("no number after ") + letter : "the number is too large");
    }
    switch (letter) {
      case 'B':
      case 'H':
      case 'W':
        return Value::kTrue;
      case 'O':
        // S2O is cut into S2 and O because O is no digit. Requiring a digit at the end of
        // `previous` keeps a bare S, which has its own message, out of this one.
        if (!previous.empty() && IsNumberTest(previous[0]) && IsDigit(previous.back())) {
          Problem(previous + operand + ": the letter O after " + previous +
                  " is a test of its own and always true (a zero was meant?)");
        }
        return Value::kTrue;
      case 'C':
        if (!hasCharacter) return False(operand, "no conference letter after C");
        if (c < '@' || c > 'Z') return False(operand, std::string(1, c) + " names no conference");
        return Value::kDepends;
      case 'E':
      case 'F':
        if (!hasCharacter) return False(operand, std::string("no flag letter after ") + letter);
        // Codes 64 to 95 run from '@' to '_', so a digit such as '1' (49) falls outside.
        if (c < 64 || c > 95) return False(operand, std::string(1, c) + " is not a flag letter");
        return Value::kDepends;
      case 'G':
        if (!hasCharacter) return False(operand, "no F or M after G");
        // Only a warning: the test still compares with a sex, so its value depends on the user.
        if (c != 'F' && c != 'M') Problem(operand + ": G takes F or M; " + operand + " tests for M");
        return Value::kDepends;
      case 'M':
        if (!hasCharacter || !IsDigit(c)) return False(operand, "M takes one digit");
        return Value::kDepends;
      case 'R':
        if (!hasCharacter || Text("LCA*ENPKMG123456").find(c) == Text::npos) {
          return False(operand, hasCharacter ? std::string(1, c) + " is not an AC flag R tests"
                                             : "no AC flag after R");
        }
        return Value::kDepends;
      case 'V':
        if (operand == "VP") return Value::kDepends;
        if (operand == "VK" || operand == "VU") return Value::kTrue;
        return Unlisted(operand, previous);
      case 'X':
        if (operand == "XC") return Value::kTrue;
        // Nobody is logged on locally while the run works.
        if (operand == "XL") return Value::kFalse;
        if (operand.size() == 2 && Text("AIPRTVX").find(c) != Text::npos) return Value::kDepends;
        return Unlisted(operand, previous);
      // Also reached by a ')' left over after a group and by the second operator of a pair such as
      // "|!".
      default:
        return Unlisted(operand, previous);
    }
  }

  std::vector<std::string>& problems_;
};

}  // namespace

ConditionCheck CheckCondition(std::string_view condition) {
  ConditionCheck check;
  // '^' is looked for before '%', as in EvaluateCondition, so "%^" holds for every user. Either
  // one ends the check with no problems listed.
  if (condition.find('^') != std::string_view::npos) {
    check.outcome = ConditionOutcome::kEveryUser;
    return check;
  }
  if (condition.find('%') != std::string_view::npos) {
    check.outcome = ConditionOutcome::kNoUser;
    return check;
  }
  const Value value = Checker(check.problems).Walk(condition, false);
  check.outcome = value == Value::kTrue    ? ConditionOutcome::kEveryUser
                  : value == Value::kFalse ? ConditionOutcome::kNoUser
                                           : ConditionOutcome::kDepends;
  return check;
}

}  // namespace kora
