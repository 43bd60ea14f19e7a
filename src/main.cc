#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/terminal.h"
#include "run/program.h"

int main(int argc, char** argv) {
  // Before anything opens a file: a closed 0..2 (cron, daemons) must never
  // hand a board file the descriptor of standard output.
  kora::HostTerminal::EnsureStandardDescriptors();
  kora::HostTerminal terminal;
  std::vector<std::string> args(argv, argv + argc);
  return kora::RunProgram(args, kora::DefaultEnv(), terminal);
}
