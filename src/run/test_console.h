// Test support: a console over a display that records what the run says and
// an input whose Ctrl-C the test controls.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace kora::testing_run {

struct RecordingDisplay : Display {
  std::vector<std::string> lines;  // kLine notes
  std::vector<std::string>* log = nullptr;  // when set, gets "finish" at Finish
  int finished = 0;
  void Changed(const Screen&) override {}
  void Flush(const Screen&) override {}
  void Note(TranscriptEvent event, std::string_view text) override {
    if (event == TranscriptEvent::kLine) lines.emplace_back(text);
  }
  void Finish(const Screen&) override {
    ++finished;
    if (log) log->push_back("finish");
  }
};

struct ScriptedInput : ConsoleInput {
  bool interrupt = false;
  int ReadKey() override { return -1; }
  bool InterruptRequested() override { return interrupt; }
};

struct TestConsole {
  RecordingDisplay display;
  ScriptedInput input;
  Console console{display, input};

  // The characters of a screen row from `column` on, trailing blanks cut.
  std::string Row(int row, int column = 1) const {
    std::string text;
    for (int c = column; c <= Screen::kColumns; ++c) {
      text.push_back(static_cast<char>(console.screen().At(c, row).ch));
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
};

}  // namespace kora::testing_run
