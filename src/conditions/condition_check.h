// What a condition says, read without a user: the tests the board does not
// know (they count as true), the tests whose argument cannot be read (most
// of them are then false), and whether the whole text is true or false for
// every user. For the sysop's warnings only; evaluation never asks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kora {

enum class ConditionOutcome {
  kDepends,    // on the user
  kEveryUser,  // true for every user
  kNoUser,     // false for every user
};

struct ConditionCheck {
  // One text per doubtful test: "Q5: not a test; counts as true".
  std::vector<std::string> problems;
  ConditionOutcome outcome = ConditionOutcome::kDepends;
};

// `condition` as a rule holds it (upper-case, without spaces).
ConditionCheck CheckCondition(std::string_view condition);

}  // namespace kora
