#include "journal/run_report.h"

#include <algorithm>
#include <cstring>

#include "msgbase/jam.h"

namespace kora {
namespace {

Text Extension(const std::string& path) {
  return path.size() < 4 ? Text() : UpperCase(path.substr(path.size() - 4));
}

// Where a message base's own header ends: the JAM header block, the Squish
// base header (written at offset 0 only). Zero for every other file.
int64_t BaseHeaderEnd(const std::string& path) {
  const Text ext = Extension(path);
  if (ext == ".JHR") return JAM_HEADER_INFO_SIZE;
  if (ext == ".SQD") return 1;
  return 0;
}

std::string UserLine(const ReportedUser& u) {
  std::string line = "  " + PadLeft(IntToText(u.recordIndex), 6) + "  " +
                     PadLeft(IntToText(u.userNumber), 8) + "  " + PadRight(u.handle, 20) + "  " +
                     PadRight(u.realName, 20) + "  " + PadLeft(IntToText(u.rule), 4) + "  " +
                     PadLeft(IntToText(u.daysInactive), 6);
  if (!u.ruleText.empty()) line += "  " + u.ruleText;
  return TrimTrailing(line, ' ');
}

}  // namespace

void RunReport::BeforeWrite(const WriteEvent& event) {
  if (!lastFile_ || event.path != lastPath_) {
    lastFile_ = &files_[event.path];
    lastPath_ = event.path;
  }
  FileChanges& f = *lastFile_;
  const bool changed = event.oldBytes.size() != event.newLength ||
                       std::memcmp(event.oldBytes.data(), event.newBytes, event.newLength) != 0;
  if (changed && (f.positions.empty() || f.positions.back() != event.offset)) {
    f.positions.push_back(event.offset);
  }
}

void RunReport::BeforeCreate(const CreateEvent& event) { files_[event.path].created = true; }

std::vector<std::string> RunReport::Lines(bool preview) const {
  std::vector<std::string> lines;
  lines.push_back(preview ? "Report of a preview: nothing was changed; a run would do this."
                          : "Report of the run.");
  const auto finished = std::count_if(users_.begin(), users_.end(),
                                      [](const ReportedUser& u) { return u.fromInterruptedRun; });
  const size_t deleted = users_.size() - static_cast<size_t>(finished);
  for (bool fromInterrupted : {true, false}) {
    const size_t count = fromInterrupted ? static_cast<size_t>(finished) : deleted;
    if (fromInterrupted && count == 0) continue;
    lines.push_back(fromInterrupted ? "Users deleted by the interrupted run that was finished: " +
                                          std::to_string(count)
                                    : "Users deleted: " + std::to_string(count));
    if (count == 0) continue;
    lines.push_back(
        "  Record  User no.  Handle                Real name             Rule    Days  Rule text");
    for (const ReportedUser& u : users_) {
      if (u.fromInterruptedRun == fromInterrupted) lines.push_back(UserLine(u));
    }
  }
  lines.push_back("Files changed: " + std::to_string(files_.size()));
  for (const auto& [path, changes] : files_) {
    FileChanges f = changes;
    std::sort(f.positions.begin(), f.positions.end());
    f.positions.erase(std::unique(f.positions.begin(), f.positions.end()), f.positions.end());
    std::string line = "  " + path + ": ";
    if (const int64_t headerEnd = BaseHeaderEnd(path)) {
      const size_t marked = static_cast<size_t>(std::count_if(
          f.positions.begin(), f.positions.end(), [=](int64_t p) { return p >= headerEnd; }));
      line += std::to_string(marked) + " messages marked";
      if (marked < f.positions.size()) line += ", base header changed";
    } else {
      line += std::to_string(f.positions.size()) + " records changed";
    }
    if (f.created) line += ", created";
    lines.push_back(line);
  }
  return lines;
}

}  // namespace kora
