// Shows a run as a plain UTF-8 transcript when standard output is no terminal
// (cron, a pipe, a log file): no escape sequences, only words a sysop can
// read in a log.
//
//   KORA v1.00 - Marigold User Maintenance Utility
//   Processing: Searching for inactive users ... 100%
//   Processing: Deleting inactive users / adjusting voting results ... 100%
//   Done.
//   0 users deleted.
//
// The title comes once, however often the banner is drawn. A pass header is
// written when the pass begins; its last percentage follows when the pass
// ends (at the next header, the next line of words, or the end of the run).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "console/display.h"

namespace kora {

class TranscriptDisplay : public Display {
 public:
  explicit TranscriptDisplay(std::function<void(std::string_view)> write);

  void Changed(const Screen&) override {}
  void Flush(const Screen&) override {}
  void Note(TranscriptEvent event, std::string_view text) override;
  void Finish(const Screen& screen) override;

 private:
  void EndPass();
  void WriteLine(std::string_view cp437Text);

  std::function<void(std::string_view)> write_;
  bool titleWritten_ = false;
  bool passOpen_ = false;
  std::string lastPercent_;
};

}  // namespace kora
