#include "run/rule_file.h"

#include <algorithm>
#include <string>
#include <vector>

#include "board/record_file.h"
#include "conditions/condition_check.h"
#include "run/text_lines.h"

namespace kora {
namespace {

constexpr const char* WHERE = "LoadPurgeRules";

// Why the days after the comma are no rule's days (they read as 0 or less).
std::string DaysProblem(std::string_view daysText) {
  auto isDigit = [](char c, bool hex) {
    return (c >= '0' && c <= '9') || (hex && ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')));
  };
  size_t at = 0;
  if (at < daysText.size() && (daysText[at] == '+' || daysText[at] == '-')) ++at;
  const bool hex = at < daysText.size() && daysText[at] == '$';
  if (hex) ++at;
  const size_t first = at;
  while (at < daysText.size() && isDigit(daysText[at], hex)) ++at;
  std::string why;
  if (at == first) {
    why = "not a rule: the days are not a number";
  } else if (at < daysText.size()) {
    why = daysText[at] == ';' ? "not a rule: text after the days (a comment is a line of its own)"
                              : "not a rule: text after the days";
  } else if (at - first >= 10) {
    why = "not a rule: the days are too large a number";
  } else {
    why = "not a rule: the days must be 1 or more";
  }
  if (daysText.find('\t') != std::string_view::npos) why += " (a tab is not a space here)";
  return why;
}

// One rule line: false when the line is a comment, empty or malformed.
// `why` says what is wrong with a line that is neither a rule nor a comment
// nor empty; it stays empty otherwise. The reading itself is the board's:
// the words only explain it.
bool ParseRuleLine(const Text& raw, PurgeRule& rule, std::string& why) {
  Text line = UpperCase(StripChar(raw, ' '));
  if (line.empty() || line[0] == ';') return false;
  size_t comma = line.find(',');
  if (comma == Text::npos) {
    why = "not a rule: no comma between condition and days";
    return false;
  }
  if (comma + 1 == line.size()) {
    why = "not a rule: no days after the comma";
    return false;
  }
  // Every malformed number (letters, a second comma, a comment behind the
  // days) reads as -1 and is skipped with the non-positive values.
  const std::string_view daysText = std::string_view(line).substr(comma + 1);
  int32_t days = TextToInt(daysText);
  if (days <= 0) {
    why = DaysProblem(daysText);
    return false;
  }
  rule = PurgeRule{};
  rule.condition = line.substr(0, std::min(comma, MAX_CONDITION_LENGTH));
  rule.inactiveDays = static_cast<uint16_t>(static_cast<uint32_t>(days) & 0xFFFFu);
  if (comma > MAX_CONDITION_LENGTH) {
    why = "the condition is cut to its first " + IntToText(MAX_CONDITION_LENGTH) + " characters, " +
          rule.condition;
  }
  if (days > 0xFFFF) {
    if (!why.empty()) why += "; ";
    why += IntToText(days) + " days are kept as " + IntToText(rule.inactiveDays) +
           (rule.inactiveDays == 0 ? ", so this rule matches no user" : "") + " (the most is 65535)";
  }
  return true;
}

// The doubtful tests of a rule's condition, one text each; the last says
// what they make of the rule when it no longer depends on the user.
std::vector<std::string> RuleProblems(const PurgeRule& rule) {
  ConditionCheck check = CheckCondition(rule.condition);
  // A mistake made twice in one condition is said once.
  std::vector<std::string> once;
  for (std::string& p : check.problems) {
    if (std::find(once.begin(), once.end(), p) == once.end()) once.push_back(std::move(p));
  }
  check.problems = std::move(once);
  if (check.problems.empty() || rule.inactiveDays == 0) return check.problems;
  if (check.outcome == ConditionOutcome::kEveryUser) {
    check.problems.back() += ", so this rule matches every user inactive for " +
                             IntToText(rule.inactiveDays) + " days";
  } else if (check.outcome == ConditionOutcome::kNoUser) {
    check.problems.back() += ", so this rule matches no user";
  }
  return check.problems;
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
  int lineNumber = 0;
  while (reader.ReadLine(line)) {
    ++lineNumber;
    // A line that holds a lone LF is the whole file read as one line; the
    // warning about line ends below says what matters.
    const bool hasLineFeed = line.find('\n') != Text::npos;
    loneLineFeed = loneLineFeed || hasLineFeed;
    auto about = [&](const std::string& what) {
      if (warn && !hasLineFeed) {
        warn(ruleFileName + " line " + IntToText(lineNumber) + ": \"" + line + "\": " + what);
      }
    };
    PurgeRule rule;
    std::string why;
    const bool isRule = ParseRuleLine(line, rule, why);
    if (!why.empty()) about(why);
    if (!isRule) continue;
    if (table.ruleCount >= MAX_PURGE_RULES) {
      ++loaded.ignoredRules;
      continue;
    }
    for (const std::string& problem : RuleProblems(rule)) about(problem);
    table.rules[table.ruleCount++] = rule;
  }
  file.CloseChecked(WHERE);

  // A file saved on the host with LF alone reads as one line and so, most
  // likely, as no rule at all: the run would quietly delete nobody.
  if (loneLineFeed && warn) {
    warn(ruleFileName + ": a line ends with LF alone, which does not end a line here: "
                        "the lines of a rule file end with CR LF");
  }
  if (table.ruleCount == 0 && warn) {
    warn(ruleFileName + ": no valid rule, so the run deletes nobody");
  }
  if (loaded.ignoredRules > 0 && warn) {
    warn(ruleFileName + ": the table holds " + IntToText(MAX_PURGE_RULES) + " rules; " +
         IntToText(loaded.ignoredRules) + " more valid rule" + (loaded.ignoredRules == 1 ? "" : "s") +
         " ignored");
  }
  return loaded;
}

}  // namespace kora
