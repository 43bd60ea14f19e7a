// A Terminal for tests: output and error go into strings, keys come from a
// script, and what the program asked of the terminal is kept.
#pragma once

#include <string>
#include <string_view>

#include "platform/terminal.h"

namespace kora {

class TestTerminal : public Terminal {
 public:
  bool outputIsTerminal = false;
  bool colorAllowed = true;
  int columns = 0;  // the size of the output; 0 when it cannot be told
  int rows = 0;
  std::string keys;  // read one by one; -1 after the last
  std::string output;
  std::string error;
  std::string emergencyRestore;
  std::string emergencyError;
  bool inProgramMode = false;
  int restores = 0;

  bool OutputIsTerminal() const override { return outputIsTerminal; }
  bool ColorAllowed() const override { return colorAllowed; }
  bool OutputSize(int* c, int* r) const override {
    if (columns == 0 || rows == 0) return false;
    *c = columns;
    *r = rows;
    return true;
  }
  void EnterProgramMode() override { inProgramMode = true; }
  void Restore() override {
    inProgramMode = false;
    ++restores;
  }
  void SetEmergencyRestore(std::string bytes) override { emergencyRestore = std::move(bytes); }
  void SetEmergencyError(std::string line) override { emergencyError = std::move(line); }
  void WriteOutput(std::string_view bytes) override { output += bytes; }
  void WriteError(std::string_view text) override { error += text; }
  int ReadKey() override { return next_ < keys.size() ? static_cast<uint8_t>(keys[next_++]) : -1; }
  bool InterruptRequested() override { return false; }

 private:
  size_t next_ = 0;
};

}  // namespace kora
