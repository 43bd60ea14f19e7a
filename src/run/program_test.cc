#include "run/program.h"

#include <string>

#include <gtest/gtest.h>

#include "run/help.h"
#include "testing/test_terminal.h"

namespace kora {
namespace {

struct Outcome {
  int exitCode = -1;
  std::string output;
};

// A terminal whose output is a terminal or a pipe, and whose input has
// nothing: the program's choice of display shows in what it writes.
Outcome RunOn(const std::vector<std::string>& argv, bool onTerminal) {
  TestTerminal terminal;
  terminal.outputIsTerminal = onTerminal;
  Outcome outcome;
  outcome.exitCode = RunProgram(argv, DefaultEnv(), terminal);
  EXPECT_FALSE(terminal.inProgramMode);  // restored on the way out
  outcome.output = terminal.output;
  return outcome;
}

TEST(RunProgramTest, InformationAndTheChoiceOfDisplay) {
  const std::string usage = "ERROR   - Invalid number of command line parameters";
  const struct {
    const char* what;
    std::vector<std::string> argv;
    bool onTerminal;
    int exitCode;
    std::string wanted;  // the whole output, or a part of it when `part`
    bool part;
    bool escapes;        // whether escape sequences may appear
  } cases[] = {
      {"version", {"kora", "--version"}, false, 0, VersionText(), false, false},
      {"help", {"kora", "--help"}, false, 0, HelpText(), false, false},
      {"usage screen as a transcript", {"kora"}, false, 1, "\xE2\x96\xA0 " + usage + "\n", true, false},
      {"usage screen on a terminal", {"kora"}, true, 1, "Invalid number of command line parameters", true,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome outcome = RunOn(c.argv, c.onTerminal);
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    if (c.part) {
      EXPECT_NE(outcome.output.find(c.wanted), std::string::npos) << outcome.output;
    } else {
      EXPECT_EQ(outcome.output, c.wanted);
    }
    EXPECT_EQ(outcome.output.find('\x1b') != std::string::npos, c.escapes);
  }
}

}  // namespace
}  // namespace kora
