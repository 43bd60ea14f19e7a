#include "run/program.h"

#include <memory>
#include <optional>

#include "console/console.h"
#include "console/cp437.h"
#include "console/terminal_display.h"
#include "console/transcript_display.h"
#include "platform/clock_override.h"
#include "run/help.h"
#include "run/session.h"

namespace kora {
namespace {

// A screen of 80 x 25 on a smaller terminal would wrap and scroll into a
// garble; the plain transcript reads at any size. Says so in one line.
bool TerminalTooSmall(Terminal& terminal) {
  int columns = 0;
  int rows = 0;
  if (!terminal.OutputSize(&columns, &rows) || (columns >= 80 && rows >= 25)) return false;
  terminal.WriteError("kora: the terminal is " + std::to_string(columns) + "x" + std::to_string(rows) +
                      ", smaller than the 80x25 screen: a plain transcript follows\n");
  return true;
}

}  // namespace

int RunProgram(const std::vector<std::string>& argv, Env& env, Terminal& terminal) {
  std::vector<std::string> args(argv.begin() + (argv.empty() ? 0 : 1), argv.end());
  if (std::optional<std::string> info = InformationRequest(args)) {
    terminal.WriteOutput(*info);
    return 0;
  }
  // A run meant for another date must not go on by today's: a KORA_NOW that
  // does not read as a moment ends it before any board file is opened.
  if (!ReadClockOverride(env).valid) {
    terminal.WriteError(CLOCK_OVERRIDE_PROBLEM);
    return 1;
  }

  auto writeOutput = [&terminal](std::string_view bytes) { terminal.WriteOutput(bytes); };
  std::unique_ptr<Display> display;
  const bool screen = terminal.OutputIsTerminal() && !TerminalTooSmall(terminal);
  if (screen) {
    display = std::make_unique<TerminalDisplay>(
        writeOutput, [&env] { return env.MonotonicMillis(); }, terminal.ColorAllowed());
    terminal.SetEmergencyRestore(TerminalEmergencyRestore());
  } else {
    // A transcript never leaves the output in a state that needs repair.
    display = std::make_unique<TranscriptDisplay>(writeOutput);
    terminal.SetEmergencyRestore("");
  }
  terminal.EnterProgramMode();

  Console console(*display, terminal);
  int exitCode = 0;
  // A transcript holds the report already; a terminal gets it after the
  // screen, in the terminal's own mode again, so it stays to be read.
  std::vector<std::string> afterScreen;
  try {
    exitCode = RunSession(
        args, env, console, [&terminal](std::string_view line) { terminal.WriteError(line); },
        screen ? &afterScreen : nullptr,
        [&terminal](std::string_view line) { terminal.SetEmergencyError(std::string(line)); });
  } catch (...) {
    terminal.Restore();
    throw;
  }
  terminal.Restore();
  if (!afterScreen.empty()) {
    std::string text = "\n";
    for (const std::string& line : afterScreen) text += Cp437ToUtf8(line) + "\n";
    terminal.WriteOutput(text);
  }
  return exitCode;
}

}  // namespace kora
