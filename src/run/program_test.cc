#include "run/program.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "run/help.h"

namespace kora {
namespace {

struct Outcome {
  int exitCode = -1;
  std::string output;
};

// RunProgram works on the process's own descriptors, so it runs in a child
// whose standard output is a pipe or a pseudo-terminal and whose standard
// input is /dev/null.
Outcome RunInChild(const std::vector<std::string>& argv, bool onTerminal) {
  int readEnd = -1, writeEnd = -1;
  if (onTerminal) {
    readEnd = ::posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(readEnd, 0);
    EXPECT_EQ(::grantpt(readEnd), 0);
    EXPECT_EQ(::unlockpt(readEnd), 0);
    writeEnd = ::open(::ptsname(readEnd), O_RDWR | O_NOCTTY);
  } else {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    readEnd = fds[0];
    writeEnd = fds[1];
  }
  EXPECT_GE(writeEnd, 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(10);
    ::setenv("TERM", "xterm", 1);
    int devNull = ::open("/dev/null", O_RDONLY);
    ::dup2(devNull, STDIN_FILENO);
    ::dup2(writeEnd, STDOUT_FILENO);
    HostTerminal terminal;
    ::_exit(RunProgram(argv, DefaultEnv(), terminal));
  }
  ::close(writeEnd);  // a pipe then ends when the child's copy closes
  Outcome outcome;
  int status = 0;
  bool exited = false;
  for (;;) {
    struct pollfd p{readEnd, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
      char buf[4096];
      ssize_t n = ::read(readEnd, buf, sizeof buf);
      if (n > 0) {
        outcome.output.append(buf, static_cast<size_t>(n));
        continue;
      }
    }
    if (exited) break;
    exited = ::waitpid(pid, &status, WNOHANG) == pid;
  }
  ::close(readEnd);
  EXPECT_TRUE(WIFEXITED(status));
  outcome.exitCode = WEXITSTATUS(status);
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
    Outcome outcome = RunInChild(c.argv, c.onTerminal);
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
