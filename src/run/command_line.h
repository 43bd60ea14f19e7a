// The command line and the board directory.
//
//   KORA.EXE <configfile> [option(s)]
//
// The first argument is the rule file; the switches (/ or -, any case) are
// /C /E /M /V /S /OD /OL and /P:<path>, and /N (preview), /U (undo the
// last run), /T (list the report on a terminal after the screen) and
// /R:<file> (write the run's report there). The board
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

struct CommandLine {
  Text ruleFileName;
  RunOptions options;
  Text bbsDirectory;
};

// `args` are the arguments after the program name. Ends the run through
// FatalError (usage screen, exit code 1) when there is no argument, or the
// rule file or CONFIG.MG cannot be found.
CommandLine ParseCommandLine(const std::vector<std::string>& args, Env& env, Console& console);

}  // namespace kora
