#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kora {
namespace {

// Shared with the signal handlers, so plain process-wide state.
volatile sig_atomic_t gInterrupted = 0;
volatile sig_atomic_t gSavedValid = 0;
struct termios gSaved;
const char* volatile gEmergencyData = nullptr;
volatile size_t gEmergencyLength = 0;
const char* volatile gEmergencyError = nullptr;
volatile size_t gEmergencyErrorLength = 0;

constexpr int FATAL_SIGNALS[] = {SIGTERM, SIGHUP, SIGQUIT};

void WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    length -= static_cast<size_t>(n);
  }
}

void OnInterrupt(int) { gInterrupted = 1; }

// Async-signal-safe calls only.
void OnFatalSignal(int sig) {
  int savedErrno = errno;
  if (gEmergencyData != nullptr) WriteAll(STDOUT_FILENO, gEmergencyData, gEmergencyLength);
  if (gSavedValid) ::tcsetattr(STDIN_FILENO, TCSANOW, &gSaved);
  if (gEmergencyError != nullptr) WriteAll(STDERR_FILENO, gEmergencyError, gEmergencyErrorLength);
  ::signal(sig, SIG_DFL);
  ::raise(sig);  // not blocked (SA_NODEFER): the default action ends the process here
  errno = savedErrno;
}

void BlockFatalSignals(int how, sigset_t* old) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : FATAL_SIGNALS) sigaddset(&set, sig);
  ::sigprocmask(how, &set, old);
}

// Saves the terminal's mode for every way out and switches to single keys
// without echo; ISIG stays on.
void EnterKeyMode() {
  struct termios mode;
  if (::tcgetattr(STDIN_FILENO, &mode) != 0) return;
  gSaved = mode;
  gSavedValid = 1;
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
  mode.c_lflag |= ISIG;
  // Enter must arrive as the carriage return the confirmation waits for, not
  // translated to a line feed.
  mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
}

// SIGINT stays blocked except inside ppoll, so a Ctrl-C between the check of
// the flag and the wait cannot be missed.
int ReadOneByte() {
  sigset_t interrupt, old;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  ::sigprocmask(SIG_BLOCK, &interrupt, &old);
  int result = -1;
  for (;;) {
    if (gInterrupted) {
      result = -2;
      break;
    }
    struct pollfd p{STDIN_FILENO, POLLIN, 0};
    int ready = ::ppoll(&p, 1, nullptr, &old);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    unsigned char c;
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n == 1) {
      result = c;
      break;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    break;  // end of the input, or it failed: no more keys
  }
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  return result;
}

}  // namespace

void HostTerminal::EnsureStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

HostTerminal::HostTerminal() = default;

HostTerminal::~HostTerminal() {
  Restore();
  sigset_t old;
  BlockFatalSignals(SIG_BLOCK, &old);
  if (gEmergencyData == emergency_.data()) {
    gEmergencyData = nullptr;
    gEmergencyLength = 0;
  }
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

bool HostTerminal::OutputIsTerminal() const {
  if (!::isatty(STDOUT_FILENO)) return false;
  const char* term = std::getenv("TERM");
  return term == nullptr || std::strcmp(term, "dumb") != 0;
}

bool HostTerminal::OutputSize(int* columns, int* rows) const {
  struct winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    return false;
  }
  *columns = size.ws_col;
  *rows = size.ws_row;
  return true;
}

bool HostTerminal::ColorAllowed() const {
  const char* noColor = std::getenv("NO_COLOR");
  return noColor == nullptr || noColor[0] == '\0';
}

void HostTerminal::EnterProgramMode() {
  if (programMode_) return;
  programMode_ = true;

  struct sigaction interrupt{};
  interrupt.sa_handler = OnInterrupt;
  sigemptyset(&interrupt.sa_mask);
  interrupt.sa_flags = 0;  // no SA_RESTART: a waiting read returns at once
  ::sigaction(SIGINT, &interrupt, nullptr);

  struct sigaction fatal{};
  fatal.sa_handler = OnFatalSignal;
  sigemptyset(&fatal.sa_mask);
  for (int sig : FATAL_SIGNALS) sigaddset(&fatal.sa_mask, sig);
  sigaddset(&fatal.sa_mask, SIGINT);
  fatal.sa_flags = SA_NODEFER;
  for (int sig : FATAL_SIGNALS) {
    sigdelset(&fatal.sa_mask, sig);  // the handler re-raises its own signal
    ::sigaction(sig, &fatal, nullptr);
    sigaddset(&fatal.sa_mask, sig);
  }

  ::signal(SIGPIPE, SIG_IGN);
  if (::isatty(STDIN_FILENO)) EnterKeyMode();
}

void HostTerminal::Restore() {
  if (!gSavedValid) return;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &gSaved);
  gSavedValid = 0;
}

void HostTerminal::SetEmergencyRestore(std::string bytes) {
  sigset_t old;
  BlockFatalSignals(SIG_BLOCK, &old);
  emergency_ = std::move(bytes);
  gEmergencyData = emergency_.data();
  gEmergencyLength = emergency_.size();
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

void HostTerminal::SetEmergencyError(std::string line) {
  sigset_t old;
  BlockFatalSignals(SIG_BLOCK, &old);
  emergencyError_ = std::move(line);
  gEmergencyError = emergencyError_.empty() ? nullptr : emergencyError_.data();
  gEmergencyErrorLength = emergencyError_.size();
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

void HostTerminal::WriteOutput(std::string_view bytes) {
  WriteAll(STDOUT_FILENO, bytes.data(), bytes.size());
}

// The sysop's lines carry board data (paths from CONFIG.MG and the like): a
// control byte in them is written as \xHH, so the terminal never obeys it.
void HostTerminal::WriteError(std::string_view text) {
  std::string shown;
  for (unsigned char c : text) {
    if ((c < 0x20 && c != '\n') || c == 0x7F) {
      static const char HEX[] = "0123456789abcdef";
      shown += {'\\', 'x', HEX[c >> 4], HEX[c & 15]};
    } else {
      shown += static_cast<char>(c);
    }
  }
  WriteAll(STDERR_FILENO, shown.data(), shown.size());
}

int HostTerminal::ReadKey() {
  bool temporary = !gSavedValid && ::isatty(STDIN_FILENO);
  if (temporary) EnterKeyMode();
  int key = ReadOneByte();
  if (temporary) Restore();
  return key;
}

bool HostTerminal::InterruptRequested() { return gInterrupted != 0; }

}  // namespace kora
