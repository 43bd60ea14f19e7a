// The ways a run ends before its closing report. They are thrown where the
// run must stop and caught in one place (the program entry), which writes the
// last console lines, restores the terminal and sets the exit code.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace kora {

// A file operation failed: the fatal I/O error convention. Carries the DOS
// error number (the exit code), the routine where the run stopped, the board
// file, the host path and the host's error text.
struct IoFailure : std::runtime_error {
  IoFailure(int code, std::string where, std::string boardFile, std::string hostPath,
            std::string hostText)
      : std::runtime_error(hostText),
        code(code),
        where(std::move(where)),
        boardFile(std::move(boardFile)),
        hostPath(std::move(hostPath)),
        hostText(std::move(hostText)) {}
  int code;
  std::string where;
  std::string boardFile;
  std::string hostPath;
  std::string hostText;
};

// The run ends with an exit code after its screen has been drawn: 1 after the
// usage screen of a fatal error, 255 after Ctrl-C. `sysopLines` are what the
// sysop reads on standard error once the screen is done.
struct RunEnd {
  int exitCode;
  std::vector<std::string> sysopLines = {};
};

}  // namespace kora
