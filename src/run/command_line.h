// The command line and the board directory.
//
//   KORA.EXE <configfile> [option(s)]
//
// The first argument is the rule file; the switches (/ or -, any case) are
// /C /E /M /V /S /OD /OL and /P:<path>, and /N (preview), /U (undo the
// last run), /T (list the report on a terminal after the screen),
// /R:<file> (write the run's report there), /L:<n> (delete nobody when
// more than n users would be deleted) and /W:<days> (warn by mail who a
// run within <days> days would delete). The board
// directory comes from /P:, else the first non-empty of MARIGOLD, MG, BBS,
// else the program's own directory, and always ends with a backslash.
#pragma once

#include <string>
#include <vector>

#include "passes/run_options.h"
#include "util/text.h"

namespace kora {

class Console;
class Env;

// The most days /W: takes: about 27 years.
constexpr int32_t MAX_WARN_DAYS = 9999;

struct CommandLine {
  Text ruleFileName;
  RunOptions options;
  Text bbsDirectory;
  // One line for the sysop per argument that is no switch; the run ignores them.
  std::vector<std::string> warnings;
};

// `args` are the arguments after the program name. Ends the run through
// FatalError (usage screen, exit code 1) when there is no argument, the rule
// file or CONFIG.MG cannot be found, /L: has no number of users or /W no days
// it can take; each such end carries a line for standard error that says
// what to do.
CommandLine ParseCommandLine(const std::vector<std::string>& args, Env& env, Console& console);

}  // namespace kora
