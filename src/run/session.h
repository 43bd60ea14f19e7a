// One run on a console, and the one owner of its order (session.cc, read top
// to bottom): the start-up steps; then an undo, or the end of an undo that
// stopped, the finishing of a run that stopped and the run itself; the
// report and the closing lines. Also the one place where a run that stops
// early becomes its last screen line, a line for the sysop on standard error
// and its exit code.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "platform/env.h"
#include "util/run_end.h"

namespace kora {

// The exit code of a run that found another KORA run working on the same
// board and changed nothing (as sysexits' "temporary failure": try later).
constexpr int EXIT_BOARD_HELD = 75;

// Runs the program on `console` for `args` (the arguments after the program
// name) and returns the exit code. The console is finished on every way out;
// only then do the sysop's lines go to `writeError`, each a whole line
// ("kora: ..." and a line break), so they stand below the finished screen.
// When `afterScreen` is given, a preview (and a run with /T) leaves the
// report's lines there, for the terminal once the screen is done with.
// `setSignalLine` is told the line ("kora: ...", a line break) standard error
// is to get should a terminating signal end the process from then on, "" for
// none: what happens next to a run stopped after its first change.
int RunSession(const std::vector<std::string>& args, Env& env, Console& console,
               const std::function<void(std::string_view)>& writeError,
               std::vector<std::string>* afterScreen = nullptr,
               const std::function<void(std::string_view)>& setSignalLine = {});

// "Runtime error 002 at OpenUserFile."
std::string RuntimeErrorLine(int code, std::string_view where);
// The board file, the host path and the host's words, then the error number
// and the routine: "USERS.DAT: /srv/bbs/data/USERS.DAT: No such file or
// directory (error 2 at OpenUserFile)".
std::string FailureReport(const IoFailure& failure);

}  // namespace kora
