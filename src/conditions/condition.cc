#include "conditions/condition.h"

namespace kora {

namespace {

bool IsOperator(char c) { return c == '&' || c == '|' || c == '!'; }

bool TakesOneCharacter(char letter) {
  return Text("CEFGJMORVXZ").find(letter) != Text::npos;
}

// Combines one operand with the running result; the operand is evaluated
// only when it can change the result.
template <typename Operand>
void Combine(bool& result, char op, Operand evaluate) {
  switch (op) {
    case '&':
      if (result) result = evaluate();
      break;
    case '|':
      if (!result) result = evaluate();
      break;
    case '!':
      if (result) result = !evaluate();
      break;
  }
}

}  // namespace

Text NextConditionToken(Text& remaining) {
  if (remaining.empty()) return Text();
  if (!IsOperator(remaining[0])) remaining.insert(0, 1, '&');
  size_t length = 1;
  if (remaining.size() >= 2) {
    const char first = remaining[1];
    if (first == '(') {
      const size_t close = remaining.find(')', 2);
      length = close == Text::npos ? remaining.size() : close + 1;
    } else if (TakesOneCharacter(first)) {
      length = std::min<size_t>(3, remaining.size());
    } else {
      length = 2;
      while (length < remaining.size() && remaining[length] >= '0' && remaining[length] <= '9') {
        ++length;
      }
    }
  }
  Text token = remaining.substr(0, length);
  remaining.erase(0, length);
  return token;
}

bool EvaluateConditionGroup(ConditionContext& ctx, std::string_view inside) {
  Text remaining(inside);
  bool result = true;
  while (!remaining.empty()) {
    const Text token = NextConditionToken(remaining);
    // An operator that ends the text has no operand and contributes nothing.
    if (token.size() < 2) continue;
    Combine(result, token[0], [&] { return RunConditionTest(ctx, std::string_view(token).substr(1)); });
  }
  return result;
}

bool EvaluateCondition(ConditionContext& ctx, std::string_view text) {
  if (ctx.depth == 0) ctx.conferenceTests = 0;
  Text remaining = StripChar(UpperCase(text), ' ');
  if (remaining.find('^') != Text::npos) return true;
  if (remaining.find('%') != Text::npos) return false;
  bool result = true;
  while (!remaining.empty()) {
    const Text token = NextConditionToken(remaining);
    // An operator that ends the text has no operand and contributes nothing.
    if (token.size() < 2) continue;
    const std::string_view operand = std::string_view(token).substr(1);
    if (operand[0] == '(') {
      // The inside: without "(" and without the token's last character,
      // which is the ")" unless the text ran out first.
      const std::string_view inside =
          operand.size() > 2 ? operand.substr(1, operand.size() - 2) : std::string_view();
      Combine(result, token[0], [&] { return EvaluateConditionGroup(ctx, inside); });
    } else {
      Combine(result, token[0], [&] { return RunConditionTest(ctx, operand); });
    }
  }
  return result;
}

}  // namespace kora
