/*
 * Compares a forecast of the run's deletions with the limit from the options. An empty result lets
 * the run go on; otherwise the same finding goes out three ways: coloured to the screen, plain to
 * the transcript, and as the returned lines.
 */
#include "run/deletion_limit.h"

#include "console/pipe.h"
#include "console/screens.h"
#include "passes/deletion_forecast.h"

namespace kora {

std::vector<std::string> CheckDeletionLimit(Env& env, const RunContext& settings) {
  std::vector<std::string> sysopLines;
  // Tests whether a limit was given, not its value: a limit of 0 still counts and stops a run that
  // would delete one user.
  if (!settings.options.deletionLimit) return sysopLines;
  const int32_t limit = *settings.options.deletionLimit;
  // A count of its own, on the files as they are: nothing of it reaches the
  // journal or the run.
  RunContext count(env, settings.console);
  count.options = settings.options;
  count.config = settings.config;
  count.rules = settings.rules;
  count.bbsDirectory = settings.bbsDirectory;
  const DeletionForecast forecast = ForecastDeletions(count);
  // Reaching the limit is allowed: with a limit of 3, a forecast of 3 goes on and 4 stops.
  if (forecast.users <= limit) return sysopLines;

  Console& console = settings.console;
  const Text users = IntToText(forecast.users);
  const Text allowed = "/L:" + IntToText(limit);
  ShowBanner(console);
  WritePipe(console, "|12Safety limit: |15" + users + "|12 users would be deleted, more than |15" + allowed +
                         "|12 allows.|07\r\n");
  const std::string summary =
      "Safety limit: " + users + " users would be deleted, more than " + allowed + " allows.";
  console.Note(TranscriptEvent::kLine, summary);
  sysopLines.push_back("safety limit: the run would delete " + users + " users, more than " + allowed +
                       " allows; nothing was changed");
  // byRule runs parallel to the rule list, so index 0 is shown as "rule 1"; rules that would
  // delete nobody are left out.
  for (size_t j = 0; j < forecast.byRule.size(); ++j) {
    if (forecast.byRule[j] == 0) continue;
    const PurgeRule& rule = settings.rules.rules[j];
    const Text which = "rule " + IntToText(static_cast<int32_t>(j + 1)) + " (" + rule.condition + "," +
                       IntToText(rule.inactiveDays) + "): " + IntToText(forecast.byRule[j]) + " users";
    // The condition is the sysop's text: no colour codes of its own.
    WritePipe(console, "|07  ");
    for (char c : which + "\r\n") console.WriteChar(static_cast<uint8_t>(c));
    console.Note(TranscriptEvent::kLine, "  " + which);
    sysopLines.push_back("  " + which);
  }
  WritePipe(console, "|14Nothing was changed.|07");
  console.Note(TranscriptEvent::kLine, "Nothing was changed.");
  return sysopLines;
}

}  // namespace kora
