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

#include "console/console.h"

namespace kora {

class HostTerminal : public ConsoleInput {
 public:
  // Opens closed descriptors 0..2 on /dev/null, so that no board file opened
  // later can become standard output. Call first thing in main.
  static void EnsureStandardDescriptors();

  HostTerminal();
  ~HostTerminal() override;
  HostTerminal(const HostTerminal&) = delete;
  HostTerminal& operator=(const HostTerminal&) = delete;

  // Standard output is a terminal and TERM is not "dumb".
  bool OutputIsTerminal() const;
  // NO_COLOR is unset or empty.
  bool ColorAllowed() const;
  // The size of the terminal on standard output; false when it cannot tell.
  bool OutputSize(int* columns, int* rows) const;

  // Installs the signal handlers; when standard input is a terminal, saves its
  // mode and turns echo and line editing off. A second call changes nothing.
  // SIGPIPE is ignored: a reader of standard output that goes away must not
  // stop the run halfway through the board's files.
  void EnterProgramMode();
  // Puts the saved terminal mode back. Safe to call any number of times.
  void Restore();
  // Bytes written to standard output by the SIGTERM/SIGHUP handler before the
  // process dies (resetting colours and cursor of the display).
  void SetEmergencyRestore(std::string bytes);

  // All bytes, retried over interruptions; a closed output drops them.
  void WriteOutput(std::string_view bytes);
  void WriteError(std::string_view text);

  // One byte from standard input (a terminal in non-canonical mode without
  // echo, restored afterwards when not in program mode); -1 at the end of the
  // input, -2 when Ctrl-C was pressed before or during the wait.
  int ReadKey() override;
  bool InterruptRequested() override;

 private:
  std::string emergency_;
  bool programMode_ = false;
};

}  // namespace kora
