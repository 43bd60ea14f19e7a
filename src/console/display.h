// Where the screen model is shown: a terminal (escape sequences) or a plain
// transcript (cron, a pipe, a log file).
//
// The console tells a display two things: that the screen model changed, and
// what the run is saying in words (transcript events), since a transcript has
// no screen to show and writes those words instead.
#pragma once

#include <string_view>

#include "console/screen.h"

namespace kora {

enum class TranscriptEvent {
  kTitle,       // the banner was drawn; text is the title
  kPassHeader,  // a pass began; text is its header without pipe codes
  kProgress,    // the percentage of the running pass; text is the number
  kLine,        // a line of words: closing report, confirmation, fatal messages
};

class Display {
 public:
  virtual ~Display() = default;
  // The model changed. A display may draw now or later (redraws are coalesced).
  virtual void Changed(const Screen& screen) = 0;
  // Draw everything now: before waiting for a key, and at the end.
  virtual void Flush(const Screen& screen) = 0;
  // Text is code page 437 bytes without pipe codes.
  virtual void Note(TranscriptEvent event, std::string_view text) = 0;
  // The run is over: leave the output in its normal state, on a fresh line.
  virtual void Finish(const Screen& screen) = 0;
  // True when the sysop sees the screen rather than a transcript: what the
  // transcript would say must then reach standard error.
  virtual bool ShowsScreen() const { return false; }
};

}  // namespace kora
