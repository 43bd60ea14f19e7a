// The host terminal: standard output and error, keys from standard input, and
// the signals that end or interrupt a run.
//
// In program mode the keyboard is read one key at a time without echo (the
// screen is drawn by the program, so an echo would show keys twice); ISIG
// stays on so Ctrl-C remains a signal, which only sets a flag. SIGTERM, SIGHUP
// and SIGQUIT put the terminal back as it was found and end the process by
// that same signal. The saved terminal mode is restored on every way out:
// Restore, the destructor and those signals.
#pragma once

#include <string>
#include <string_view>

namespace kora {

// What the console needs from the terminal.
class ConsoleInput {
 public:
  virtual ~ConsoleInput() = default;
  // One key without echo: its byte, -1 at the end of input, or -2 when the
  // wait was cut short by Ctrl-C.
  virtual int ReadKey() = 0;
  // Whether the operator pressed Ctrl-C (a flag set by the signal handler).
  virtual bool InterruptRequested() = 0;
};

// The terminal the program runs on, as the program uses it: HostTerminal is
// the real one; tests have their own (testing/test_terminal.h).
class Terminal : public ConsoleInput {
 public:
  // Standard output is a terminal and TERM is not "dumb".
  virtual bool OutputIsTerminal() const = 0;
  // NO_COLOR is unset or empty.
  virtual bool ColorAllowed() const = 0;
  // The size of the terminal on standard output; false when it cannot tell.
  virtual bool OutputSize(int* columns, int* rows) const = 0;
  // Keys one at a time without echo, and the signal handlers, until Restore.
  virtual void EnterProgramMode() = 0;
  virtual void Restore() = 0;
  // What to write on the way out by a terminating signal.
  virtual void SetEmergencyRestore(std::string bytes) = 0;
  // And the line standard error then gets, after it ("" for none).
  virtual void SetEmergencyError(std::string line) = 0;
  virtual void WriteOutput(std::string_view bytes) = 0;
  virtual void WriteError(std::string_view text) = 0;
};

class HostTerminal : public Terminal {
 public:
  // Opens closed descriptors 0..2 on /dev/null, so that no board file opened
  // later can become standard output. Call first thing in main.
  static void EnsureStandardDescriptors();

  HostTerminal();
  ~HostTerminal() override;
  HostTerminal(const HostTerminal&) = delete;
  HostTerminal& operator=(const HostTerminal&) = delete;

  // Standard output is a terminal and TERM is not "dumb".
  bool OutputIsTerminal() const override;
  // NO_COLOR is unset or empty.
  bool ColorAllowed() const override;
  // The size of the terminal on standard output; false when it cannot tell.
  bool OutputSize(int* columns, int* rows) const override;

  // Installs the signal handlers; when standard input is a terminal, saves its
  // mode and turns echo and line editing off. A second call changes nothing.
  // SIGPIPE is ignored: a reader of standard output that goes away must not
  // stop the run halfway through the board's files.
  void EnterProgramMode() override;
  // Puts the saved terminal mode back. Safe to call any number of times.
  void Restore() override;
  // Bytes written to standard output by the SIGTERM/SIGHUP handler before the
  // process dies (resetting colours and cursor of the display).
  void SetEmergencyRestore(std::string bytes) override;
  void SetEmergencyError(std::string line) override;

  // All bytes, retried over interruptions; a closed output drops them.
  void WriteOutput(std::string_view bytes) override;
  void WriteError(std::string_view text) override;

  // One byte from standard input (a terminal in non-canonical mode without
  // echo, restored afterwards when not in program mode); -1 at the end of the
  // input, -2 when Ctrl-C was pressed before or during the wait.
  int ReadKey() override;
  bool InterruptRequested() override;

 private:
  std::string emergency_;
  std::string emergencyError_;
  bool programMode_ = false;
};

}  // namespace kora
