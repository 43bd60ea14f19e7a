/*
 * Drives HostTerminal against a real pseudo-terminal, real pipes and real signals. Work that
 * replaces standard descriptors or waits for a signal runs in a forked child, and the parent
 * judges it by its exit status or the signal that killed it. The parent keeps both ends of the
 * pseudo-terminal open, so it can type on the master and still read the mode from the slave after
 * the child is dead. Where a signal is sent, the child first reports through a pipe that its
 * handlers are installed.
 */
#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

namespace kora {
namespace {

// The terminal works on the process's own descriptors and signals, so each
// case runs in a child process; a failed check ends it with status 1.
#define CHILD_CHECK(cond)                                                     \
  do {                                                                        \
    if (!(cond)) {                                                            \
      std::fprintf(stderr, "child check failed, line %d: %s\n", __LINE__, #cond); \
      return 1;                                                               \
    }                                                                         \
  } while (0)

// Forks and runs `body` in the child, whose return value becomes the exit status. The child leaves
// through _exit, so it never returns into gtest, and the parent's objects, such as a captured Pty,
// are not destroyed a second time there. Objects local to `body` are still destroyed when it
// returns.
pid_t StartChild(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(10);  // a key wait that never ends shows as SIGALRM
    ::_exit(body());
  }
  return pid;
}

// Blocks until the child ends and gives the raw wait status, so a caller can tell an exit from a
// death by signal.
int WaitChild(pid_t pid) {
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return status;
}

// The exit code has a meaning only after a normal exit, so the signal case is ruled out first; a
// hung key wait shows up here as a death by SIGALRM.
void ExpectExitedOk(int status) {
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Owns both ends of a pseudo-terminal. O_NOCTTY keeps it from becoming the controlling terminal of
// the test process; only a child that calls BecomeStdin takes it as its own.
struct Pty {
  int master = -1, slave = -1;
  Pty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    EXPECT_EQ(::grantpt(master), 0);
    EXPECT_EQ(::unlockpt(master), 0);
    slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    EXPECT_GE(slave, 0);
  }
  ~Pty() {
    ::close(master);
    ::close(slave);
  }
  // In the child: the pty becomes the controlling terminal and standard input,
  // so Ctrl-C typed on it is a real SIGINT.
  void BecomeStdin() const {
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    ::dup2(slave, STDIN_FILENO);
  }
};

// The mode ReadKey relies on: no echo, no line editing, Ctrl-C still a signal, and a read that
// blocks until one byte is there.
bool KeyMode(int fd) {
  struct termios t;
  ::tcgetattr(fd, &t);
  return !(t.c_lflag & ECHO) && !(t.c_lflag & ICANON) && (t.c_lflag & ISIG) && t.c_cc[VMIN] == 1;
}

// Waits up to 50 ms for something to read. On the master side, echoed keys would appear as such
// input.
bool Pending(int fd) {
  struct pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 50) > 0;
}

TEST(HostTerminalTest, ProgramModeReadsKeysWithoutEchoAndRestores) {
  Pty pty;
  struct termios before;
  ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);
  // Echo must be on at the start, or finding it off later would prove nothing.
  ASSERT_TRUE(before.c_lflag & ECHO);
  ExpectExitedOk(WaitChild(StartChild([&] {
    pty.BecomeStdin();
    HostTerminal t;
    t.EnterProgramMode();
    CHILD_CHECK(KeyMode(STDIN_FILENO));
    // Both keys arrive in one write, so the first ReadKey must take one byte and leave the other
    // for the second.
    CHILD_CHECK(::write(pty.master, "yn", 2) == 2);  // no line end: single keys
    CHILD_CHECK(t.ReadKey() == 'y');
    CHILD_CHECK(t.ReadKey() == 'n');
    // Enter reaches the program as the carriage return it waits for.
    CHILD_CHECK(::write(pty.master, "\r", 1) == 1);
    CHILD_CHECK(t.ReadKey() == '\r');
    CHILD_CHECK(!Pending(pty.master));  // nothing was echoed
    t.Restore();
    // The second call must leave the mode as the first one put it back.
    t.Restore();
    struct termios after;
    ::tcgetattr(STDIN_FILENO, &after);
    CHILD_CHECK(after.c_lflag == before.c_lflag);
    CHILD_CHECK(after.c_iflag == before.c_iflag);
    CHILD_CHECK(after.c_cc[VMIN] == before.c_cc[VMIN]);
    // Outside program mode a key is read the same way, and the mode put back.
    CHILD_CHECK(::write(pty.master, "k", 1) == 1);
    CHILD_CHECK(t.ReadKey() == 'k');
    ::tcgetattr(STDIN_FILENO, &after);
    CHILD_CHECK(after.c_lflag == before.c_lflag);
    CHILD_CHECK(!t.InterruptRequested());
    return 0;
  })));
}

TEST(HostTerminalTest, CtrlCCutsTheKeyWaitShort) {
  Pty pty;
  // The child writes to this pipe once its SIGINT handler is installed; a Ctrl-C before that would
  // simply kill it.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t pid = StartChild([&] {
    pty.BecomeStdin();
    HostTerminal t;
    t.EnterProgramMode();
    CHILD_CHECK(::write(ready[1], "r", 1) == 1);
    CHILD_CHECK(t.ReadKey() == -2);
    CHILD_CHECK(t.InterruptRequested());
    CHILD_CHECK(t.ReadKey() == -2);  // the flag stays until the run ends
    return 0;
  });
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::usleep(50 * 1000);  // either way round the key wait must see it
  // The terminal turns this byte into SIGINT for the child, because ISIG is on and the slave is
  // its controlling terminal.
  ASSERT_EQ(::write(pty.master, "\x03", 1), 1);  // Ctrl-C typed on the terminal
  ExpectExitedOk(WaitChild(pid));
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(HostTerminalTest, TerminatingSignalsRestoreTheTerminalAndKill) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    Pty pty;
    struct termios before;
    ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_t pid = StartChild([&] {
      pty.BecomeStdin();
      ::dup2(out[1], STDOUT_FILENO);
      HostTerminal t;
      t.EnterProgramMode();
      t.SetEmergencyRestore("first");
      // Replaces the bytes set before: "first" must not show up in the output.
      t.SetEmergencyRestore("\x1b[0m\x1b[?25h");
      t.WriteOutput("ready;");
      // Keeps the child waiting in program mode until the signal comes.
      t.ReadKey();
      return 3;  // not reached: the signal ends the process
    });
    ::close(out[1]);
    std::string got;
    char buf[64];
    // The semicolon is written after the emergency bytes are set, so from here on the signal may
    // be sent.
    while (got.find(';') == std::string::npos) {
      ssize_t n = ::read(out[0], buf, sizeof buf);
      ASSERT_GT(n, 0);
      got.append(buf, static_cast<size_t>(n));
    }
    ::usleep(50 * 1000);
    // Seen from the parent, the mode really did change; otherwise the comparison with `before`
    // below would pass without any restoring.
    ASSERT_TRUE(KeyMode(pty.slave));
    ASSERT_EQ(::kill(pid, sig), 0);
    int status = WaitChild(pid);
    // Exiting with a status is not enough: the process has to die by the very signal it received.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), sig);
    // Reads to the end of the pipe, which comes because the parent closed its write end and the
    // child's copies went with it.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(got, "ready;\x1b[0m\x1b[?25h");
    struct termios after;
    ASSERT_EQ(::tcgetattr(pty.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    ::close(out[0]);
  }
}

TEST(HostTerminalTest, KeysFromAPipeOrFile) {
  int in[2];
  ASSERT_EQ(::pipe(in), 0);
  // The write end is closed before the fork, so the child gets two keys and then the end of input.
  ASSERT_EQ(::write(in[1], "Y\r", 2), 2);
  ::close(in[1]);
  ExpectExitedOk(WaitChild(StartChild([&] {
    ::dup2(in[0], STDIN_FILENO);
    HostTerminal t;
    t.EnterProgramMode();
    CHILD_CHECK(t.ReadKey() == 'Y');
    CHILD_CHECK(t.ReadKey() == '\r');
    CHILD_CHECK(t.ReadKey() == -1);  // end of input
    CHILD_CHECK(t.ReadKey() == -1);
    int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, STDIN_FILENO);
    CHILD_CHECK(t.ReadKey() == -1);
    return 0;
  })));
  ::close(in[0]);
}

// Each failure has its own exit status, since standard error is closed and could not carry a
// message: 11, for example, means descriptor 1 stayed closed.
TEST(HostTerminalTest, ClosedStandardDescriptorsAreOpenedOnDevNull) {
  ExpectExitedOk(WaitChild(StartChild([] {
    ::close(0);
    ::close(1);
    ::close(2);
    HostTerminal::EnsureStandardDescriptors();
    for (int fd = 0; fd <= 2; ++fd) {
      if (::fcntl(fd, F_GETFD) == -1) return 10 + fd;
    }
    // open takes the lowest free number, so a gap left in 0..2 would be filled by this file.
    int board = ::open("/dev/zero", O_RDONLY);
    if (board <= 2) return 20;  // a board file must never become a standard descriptor
    if (::write(1, "x", 1) != 1) return 21;
    HostTerminal::EnsureStandardDescriptors();  // open ones are left alone
    if (::fcntl(board, F_GETFD) == -1) return 22;
    return 0;
  })));
}

TEST(HostTerminalTest, TerminalAndColourChoices) {
  struct Case {
    bool tty;
    std::optional<std::string> term;
    bool outputIsTerminal;
  };
  // Both conditions must hold: a pipe is refused even with a good TERM, and an unset TERM does not
  // count as "dumb".
  const Case cases[] = {
      {true, "xterm-256color", true}, {true, "dumb", false}, {true, std::nullopt, true},
      {false, "xterm", false},        {false, "dumb", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tty ? "tty" : "pipe") + " TERM=" + c.term.value_or("(unset)"));
    Pty pty;
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    ExpectExitedOk(WaitChild(StartChild([&] {
      ::dup2(c.tty ? pty.slave : pipeFds[1], STDOUT_FILENO);
      if (c.term) {
        ::setenv("TERM", c.term->c_str(), 1);
      } else {
        ::unsetenv("TERM");
      }
      CHILD_CHECK(HostTerminal().OutputIsTerminal() == c.outputIsTerminal);
      return 0;
    })));
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
  }

  const char* saved = std::getenv("NO_COLOR");
  // Copied, because the pointer from getenv may not survive the setenv and unsetenv calls below.
  // These run in the test process itself, so the old value is put back at the end.
  std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;
  struct ColourCase {
    std::optional<std::string> noColor;
    bool allowed;
  };
  // Only emptiness counts, not the meaning of the word: "no" forbids colour just as "1" does.
  const ColourCase colours[] = {{std::nullopt, true}, {"", true}, {"1", false}, {"no", false}};
  for (const ColourCase& c : colours) {
    SCOPED_TRACE("NO_COLOR=" + c.noColor.value_or("(unset)"));
    if (c.noColor) {
      ::setenv("NO_COLOR", c.noColor->c_str(), 1);
    } else {
      ::unsetenv("NO_COLOR");
    }
    EXPECT_EQ(HostTerminal().ColorAllowed(), c.allowed);
  }
  if (restore) {
    ::setenv("NO_COLOR", restore->c_str(), 1);
  } else {
    ::unsetenv("NO_COLOR");
  }
}

}  // namespace
}  // namespace kora
