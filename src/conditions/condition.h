// The board's access-condition language.
//
// A condition is a run of tokens, each an operator and an operand:
//   operator  '&' and, '|' or, '!' and-not; an implied '&' where none stands
//   operand   '(' group, up to and including the first ')' (or the end)
//             C E F G J M O R V X Z  letter plus exactly one character
//             anything else          that character plus the digits after it
// Tokens combine strictly left to right with a running result that starts
// true; an operand that cannot change the result is not evaluated at all
// (a skipped C test loads no conference table, a skipped A or Y reads no
// clock). Groups do not nest: inside one, every operand is a test. Spaces are
// removed and letters upper-cased first; a '^' anywhere makes the whole text
// true, otherwise a '%' anywhere makes it false.
#pragma once

#include <functional>
#include <string_view>

#include "board/conference.h"
#include "board/user_record.h"
#include "platform/env.h"
#include "util/text.h"

namespace kora {

// C tests nested deeper than this are false, which breaks a cycle of
// conference conditions that lead back to themselves.
constexpr int MAX_CONFERENCE_DEPTH = 8;
// C tests beyond this many in one condition (the conferences' conditions
// included) are false and load nothing: a table whose conditions each name
// several conferences would otherwise need exponentially many tests before
// the depth limit ends them.
constexpr int MAX_CONFERENCE_TESTS = 256;

struct ConditionContext {
  const UserRecord* user = nullptr;
  const uint8_t* minRatioPercent = nullptr;              // 256 bytes, by security level
  std::function<LocalDateTime()> now;                    // asked only by evaluated A and Y tests
  std::function<void(ConferenceTable&)> loadConferences; // called for every evaluated C test
  int depth = 0;                                         // conference nesting, managed by the evaluator
  int conferenceTests = 0;                               // C tests of the outermost condition, managed by the evaluator
};

// Whether the condition holds for ctx.user.
bool EvaluateCondition(ConditionContext& ctx, std::string_view text);
// Cuts the next token (operator first) off the front of `remaining`.
Text NextConditionToken(Text& remaining);
// The value of a group, given the text between its parentheses.
bool EvaluateConditionGroup(ConditionContext& ctx, std::string_view inside);
// One test: its letter and argument, without the operator. A letter or name
// the board does not know is true.
bool RunConditionTest(ConditionContext& ctx, std::string_view operand);

}  // namespace kora
