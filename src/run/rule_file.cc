#include "run/rule_file.h"

#include <algorithm>

#include "board/record_file.h"
#include "run/text_lines.h"

namespace kora {
namespace {

constexpr const char* WHERE = "LoadPurgeRules";

// One rule line: false when the line is a comment, empty or malformed.
// Malformed lines leave no trace but their missing rule.
bool ParseRuleLine(const Text& raw, PurgeRule& rule) {
  Text line = UpperCase(StripChar(raw, ' '));
  if (line.empty() || line[0] == ';') return false;
  size_t comma = line.find(',');
  if (comma == Text::npos || comma + 1 == line.size()) return false;
  // Every malformed number (letters, a second comma, a comment behind the
  // days) reads as -1 and is skipped with the non-positive values.
  int32_t days = TextToInt(std::string_view(line).substr(comma + 1));
  if (days <= 0) return false;
  rule = PurgeRule{};
  rule.condition = line.substr(0, std::min(comma, MAX_CONDITION_LENGTH));
  rule.inactiveDays = static_cast<uint16_t>(static_cast<uint32_t>(days) & 0xFFFFu);
  return true;
}

}  // namespace

LoadedRules LoadPurgeRules(Env& env, const Text& ruleFileName, const Text& bbsDirectory,
                           const std::function<void(std::string_view)>& warn) {
  LoadedRules loaded;
  RecordFile file(env, ruleFileName, 1);
  file.OpenReadOnly(ruleFileName, WHERE);
  loaded.config = ReadSystemConfig(env, bbsDirectory);

  PurgeRuleTable& table = loaded.table;
  TextLineReader reader(file, WHERE);
  Text line;
  bool loneLineFeed = false;
  while (reader.ReadLine(line)) {
    loneLineFeed = loneLineFeed || line.find('\n') != Text::npos;
    PurgeRule rule;
    if (!ParseRuleLine(line, rule)) continue;
    if (table.ruleCount >= MAX_PURGE_RULES) {
      ++loaded.ignoredRules;
      continue;
    }
    table.rules[table.ruleCount++] = rule;
  }
  file.CloseChecked(WHERE);

  // A file saved on the host with LF alone reads as one line and so, most
  // likely, as no rule at all: the run would quietly delete nobody.
  if (loneLineFeed && warn) {
    warn(ruleFileName + ": a line ends with LF alone, which does not end a line here: "
                        "the lines of a rule file end with CR LF");
  }
  if (loaded.ignoredRules > 0 && warn) {
    warn(ruleFileName + ": the table holds " + IntToText(MAX_PURGE_RULES) + " rules; " +
         IntToText(loaded.ignoredRules) + " more valid rule" + (loaded.ignoredRules == 1 ? "" : "s") +
         " ignored");
  }
  return loaded;
}

}  // namespace kora
