// Test doubles for the console: a display that records what it is told and
// a keyboard that plays back keys and a Ctrl-C flag.
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"

namespace kora {

class RecordingDisplay : public Display {
 public:
  void Changed(const Screen&) override { ++changes; }
  void Flush(const Screen&) override { ++flushes; }
  void Note(TranscriptEvent event, std::string_view text) override {
    notes.emplace_back(event, std::string(text));
  }
  void Finish(const Screen&) override { ++finishes; }

  std::vector<std::pair<TranscriptEvent, std::string>> notes;
  int changes = 0;
  int flushes = 0;
  int finishes = 0;
};

class ScriptedInput : public ConsoleInput {
 public:
  int ReadKey() override {
    if (keys.empty()) return -1;
    int k = keys.front();
    keys.pop_front();
    return k;
  }
  bool InterruptRequested() override { return interrupt; }

  std::deque<int> keys;
  bool interrupt = false;
};

struct ConsoleFixture {
  RecordingDisplay display;
  ScriptedInput input;
  Console console{display, input};
};

// Characters of one row, columns first..last.
inline std::string RowText(const Screen& screen, int row, int first = 1, int last = Screen::kColumns) {
  std::string out;
  for (int column = first; column <= last; ++column) out.push_back(static_cast<char>(screen.At(column, row).ch));
  return out;
}

}  // namespace kora
