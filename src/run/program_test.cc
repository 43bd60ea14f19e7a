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
  std::string error;
};

// A terminal whose output is a terminal or a pipe, and whose input has
// nothing: the program's choice of display shows in what it writes.
// `size` is the terminal's columns and rows, {0, 0} when it cannot tell.
Outcome RunOn(const std::vector<std::string>& argv, bool onTerminal, std::pair<int, int> size = {0, 0}) {
  TestTerminal terminal;
  terminal.outputIsTerminal = onTerminal;
  terminal.columns = size.first;
  terminal.rows = size.second;
  Outcome outcome;
  outcome.exitCode = RunProgram(argv, DefaultEnv(), terminal);
  EXPECT_FALSE(terminal.inProgramMode);  // restored on the way out
  outcome.output = terminal.output;
  outcome.error = terminal.error;
  return outcome;
}

TEST(RunProgramTest, InformationAndTheChoiceOfDisplay) {
  const std::string usage = "ERROR   - Invalid number of command line parameters";
  const struct {
    const char* what;
    std::vector<std::string> argv;
    bool onTerminal;
    std::pair<int, int> size;
    int exitCode;
    std::string wanted;  // the whole output, or a part of it when `part`
    bool part;
    bool escapes;        // whether escape sequences may appear
  } cases[] = {
      {"version", {"kora", "--version"}, false, {0, 0}, 0, VersionText(), false, false},
      {"help", {"kora", "--help"}, false, {0, 0}, 0, HelpText(), false, false},
      {"usage screen as a transcript", {"kora"}, false, {0, 0}, 1, "\xE2\x96\xA0 " + usage + "\n", true,
       false},
      {"usage screen on a terminal", {"kora"}, true, {0, 0}, 1, "Invalid number of command line parameters",
       true, true},
      {"80x25 gets the screen", {"kora"}, true, {80, 25}, 1, "Invalid number of command line parameters",
       true, true},
      {"79 columns get the transcript", {"kora"}, true, {79, 50}, 1, "\xE2\x96\xA0 " + usage + "\n", true,
       false},
      {"24 rows get the transcript", {"kora"}, true, {132, 24}, 1, "\xE2\x96\xA0 " + usage + "\n", true,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome outcome = RunOn(c.argv, c.onTerminal, c.size);
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    if (c.part) {
      EXPECT_NE(outcome.output.find(c.wanted), std::string::npos) << outcome.output;
    } else {
      EXPECT_EQ(outcome.output, c.wanted);
    }
    EXPECT_EQ(outcome.output.find('\x1b') != std::string::npos, c.escapes);
    // Only a terminal too small for the screen is told why it gets none.
    const bool small = c.onTerminal && !c.escapes;
    EXPECT_EQ(outcome.error.find("smaller than the 80x25 screen: a plain transcript follows\n") !=
                  std::string::npos,
              small)
        << outcome.error;
  }
}

}  // namespace
}  // namespace kora
