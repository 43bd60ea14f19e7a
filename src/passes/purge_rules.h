// The purge rules the search and the deletion apply, in the order of the rule
// file (run/rule_file.h reads them): a condition and a number of days.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "util/text.h"

namespace kora {

constexpr int MAX_PURGE_RULES = 25;
constexpr size_t MAX_CONDITION_LENGTH = 40;

struct PurgeRule {
  Text condition;             // upper-case, without spaces; may be empty
  uint16_t inactiveDays = 0;  // low 16 bits of the days read
};

struct PurgeRuleTable {
  std::array<PurgeRule, MAX_PURGE_RULES> rules{};
  uint16_t ruleCount = 0;
};

}  // namespace kora
