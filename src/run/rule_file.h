// The purge rule file: one rule per line, "condition,days"; spaces anywhere
// are ignored, letters may be of either case, ";" first starts a comment.
// A DOS text file: lines end at CR (a LF after it belongs to the line end),
// Ctrl-Z ends the file, only the first 255 characters of a line count.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "board/system_config.h"
#include "passes/purge_rules.h"
#include "util/text.h"

namespace kora {

class Env;

struct LoadedRules {
  PurgeRuleTable table;
  SystemConfig config;
  int ignoredRules = 0;  // valid rules beyond the table's room
};

// Opens the rule file, reads CONFIG.MG (after the rule file is open and before
// its first line is read), reads the rules and closes the file. Valid rules
// beyond the 25th are ignored and counted. `warn` gets one plain line per
// doubtful line ("<file> line <n>: "<line>": <what>": a line that is no rule
// and why, a test the board does not know or whose argument does not read),
// and one each for lines ended by LF alone, for a file without a valid rule
// and for the rules ignored. The rules read the same with or without it.
LoadedRules LoadPurgeRules(Env& env, const Text& ruleFileName, const Text& bbsDirectory,
                           const std::function<void(std::string_view)>& warn);

}  // namespace kora
