// Test doubles for the console: a display that records what it is told, a
// keyboard that plays back keys and a Ctrl-C flag, a console over the two,
// and the characters of a screen row.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>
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
    if (event == TranscriptEvent::kLine) lines.emplace_back(text);
  }
  void Finish(const Screen&) override {
    ++finishes;
    if (log) log->push_back("finish");
  }

  std::vector<std::string> NotesOf(TranscriptEvent event) const {
    std::vector<std::string> out;
    for (const auto& [e, text] : notes) {
      if (e == event) out.push_back(text);
    }
    return out;
  }

  std::vector<std::pair<TranscriptEvent, std::string>> notes;
  std::vector<std::string> lines;           // the kLine notes alone
  std::vector<std::string>* log = nullptr;  // when set, gets "finish" at Finish
  int changes = 0;
  int flushes = 0;
  int finishes = 0;
};

// Keys from a queue, -1 once it is empty; `onRead` sees each wait.
class ScriptedInput : public ConsoleInput {
 public:
  int ReadKey() override {
    ++reads;
    if (onRead) onRead();
    if (keys.empty()) return -1;
    int k = keys.front();
    keys.pop_front();
    return k;
  }
  bool InterruptRequested() override { return interrupt; }
  void Type(std::string_view text) {
    for (unsigned char c : text) keys.push_back(c);
  }

  std::deque<int> keys;
  bool interrupt = false;
  int reads = 0;
  std::function<void()> onRead;
};

// Characters of one row, columns first..last.
inline std::string RowText(const Screen& screen, int row, int first = 1, int last = Screen::COLUMNS) {
  std::string out;
  for (int column = first; column <= last; ++column) out.push_back(static_cast<char>(screen.At(column, row).ch));
  return out;
}

struct TestConsole {
  RecordingDisplay display;
  ScriptedInput input;
  Console console{display, input};

  // The characters of a screen row from `column` on, trailing blanks cut.
  std::string Row(int row, int column = 1) const {
    std::string text = RowText(console.screen(), row, column);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
};

}  // namespace kora
