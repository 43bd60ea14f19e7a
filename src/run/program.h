// The whole program between main and the host: "--help" and "--version", the
// choice of display, the terminal's program mode, and the run itself
// (run/session.h).
#pragma once

#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/terminal.h"

namespace kora {

// `argv` as main has it, the program name first. Returns the exit code; the
// terminal is restored on every way out.
int RunProgram(const std::vector<std::string>& argv, Env& env, Terminal& terminal);

}  // namespace kora
