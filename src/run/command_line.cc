#include "run/command_line.h"

#include <optional>

#include "console/screens.h"
#include "platform/env.h"
#include "platform/file_exists.h"

namespace kora {
namespace {

const Text ERROR_PREFIX = "|09\xFE |11ERROR   - |03";

// The board directory before any switch is looked at: the first non-empty
// variable wins, even when CONFIG.MG is not there; the program's own
// directory only when none is set.
Text DefaultDirectory(Env& env) {
  for (const char* name : {"MARIGOLD", "MG", "BBS"}) {
    std::optional<std::string> value = env.GetEnv(name);
    if (value && !value->empty()) return Capped(*value);
  }
  return Capped(ProgramDirectory(env));
}

// One switch after the rule file. Unknown or malformed ones change nothing.
void ApplySwitch(const std::string& argument, CommandLine& line, Text& directory) {
  Text word = UpperCase(TrimLeading(TrimTrailing(argument, ' '), ' '));
  if (word.empty() || (word[0] != '/' && word[0] != '-')) return;
  Text rest = word.substr(1);
  RunOptions& o = line.options;
  if (rest == "C") o.confirmDeletions = true;
  else if (rest == "E") o.skipEmail = true;
  else if (rest == "M") o.skipSelections = true;
  else if (rest == "V") o.skipVotes = true;
  else if (rest == "S") o.skipShortMessages = true;
  else if (rest == "OD") o.overrideNoDeletion = true;
  else if (rest == "OL") o.overrideLockedOut = true;
  else if (rest.size() >= 3 && rest.compare(0, 2, "P:") == 0) directory = rest.substr(2);
  else if (rest == "N") o.preview = true;
  else if (rest == "U") o.undo = true;
  else if (rest == "T") o.listAfterScreen = true;
  else if (rest.size() >= 3 && rest.compare(0, 2, "R:") == 0) {
    // A host file name: its letters stay as the sysop typed them.
    o.reportFile = TrimLeading(TrimTrailing(argument, ' '), ' ').substr(3);
  }
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args, Env& env, Console& console) {
  CommandLine line;
  Text directory = DefaultDirectory(env);

  if (args.empty()) FatalError(console, ERROR_PREFIX + "Invalid number of command line parameters");

  line.ruleFileName = Capped(StripChar(UpperCase(args[0]), ' '));
  if (!FileExists(env, line.ruleFileName)) {
    FatalError(console, Capped(ERROR_PREFIX + "Couldn't find " + line.ruleFileName));
  }

  line.options = RunOptions{};
  for (size_t i = 1; i < args.size(); ++i) ApplySwitch(args[i], line, directory);

  line.bbsDirectory = AddBackslash(directory);
  if (!FileExists(env, line.bbsDirectory + "CONFIG.MG")) {
    FatalError(console, Capped(ERROR_PREFIX + "Couldn't find " + line.bbsDirectory + "CONFIG.MG"));
  }
  return line;
}

}  // namespace kora
