/*
 * Gathers what a run does to the board's files and turns it, with the users, rules and warnings,
 * into the lines of the text report. Notices of writes sort each one into an added message or a
 * changed position, and the positions go into a compact log per file. Closing a file seals its
 * log, so that files with equal logs share one copy; a later change to a sealed log must first
 * undo that. The logs are decoded only when the report is made: positions are then sorted where
 * needed and counted as records, messages or base header changes.
 */
#include "journal/run_report.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>

#include "msgbase/jam.h"
#include "util/calendar.h"

namespace kora {
namespace {

// The last four characters in upper case, dot included: "/b/mail.jhr" gives ".JHR". A path shorter
// than that gives an empty text, which matches none of the extensions compared here.
Text Extension(const std::string& path) {
  return path.size() < 4 ? Text() : UpperCase(path.substr(path.size() - 4));
}

// Where a message base's own header ends: the JAM header block, the Squish
// base header (written at offset 0 only). Zero for every other file.
int64_t BaseHeaderEnd(const std::string& path) {
  const Text ext = Extension(path);
  if (ext == ".JHR") return JAM_HEADER_INFO_SIZE;
  if (ext == ".SQD") return 1;
  // The other files of a base (.JDT, .JDX, .SQI) end up here too, so Files() counts their changes
  // as records, not as messages.
  return 0;
}

// The files of a message base, in which a message is added at the end.
bool IsBaseFile(const std::string& path) {
  const Text ext = Extension(path);
  return ext == ".JHR" || ext == ".JDT" || ext == ".JDX" || ext == ".SQD" || ext == ".SQI";
}

// Relies on DateTimeText putting the date in its first 10 characters.
std::string DateOf(int64_t t) {
  const LocalDateTime d = DateTimeOf(static_cast<UnixTime>(t));
  return DateTimeText(d).substr(0, 10);
}

// The columns before the outcome take 62 characters at their set widths, which leaves 18 of the 80
// for the outcome. The widths must stay in step with the heading in Lines().
std::string WarnedLine(const ReportedWarning& w) {
  // Within 80 columns: the real name is in the JSON report.
  std::string line = "  " + PadLeft(IntToText(w.recordIndex), 6) + "  " + PadRight(w.handle, 20) + "  " +
                     DateOf(w.lastCall) + "  " + DateOf(w.deletion) + "  " + PadLeft(IntToText(w.rule), 4) +
                     "  " + w.outcome;
  return TrimTrailing(line, ' ');
}

std::string UserLine(const ReportedUser& u) {
  std::string line = "  " + PadLeft(IntToText(u.recordIndex), 6) + "  " +
                     PadLeft(IntToText(u.userNumber), 8) + "  " + PadRight(u.handle, 20) + "  " +
                     PadRight(u.realName, 20) + "  " + PadLeft(IntToText(u.rule), 4) + "  " +
                     PadLeft(IntToText(u.daysInactive), 6);
  // FinishedUser leaves the rule text empty, so the line of such a user ends with the days.
  if (!u.ruleText.empty()) line += "  " + u.ruleText;
  return TrimTrailing(line, ' ');
}

}  // namespace

void RunReport::BeforeWrite(const WriteEvent& event) {
  // Writes in a row to one file skip the lookup. The pointer stays good as long as entries of
  // `files_` are not removed or moved.
  if (!lastFile_ || event.path != lastPath_) {
    lastFile_ = &files_[event.path];
    lastPath_ = event.path;
  }
  FileChanges& f = *lastFile_;
  // A message added to a base: counted as such, not as a changed position.
  if (event.sizeBefore != WRITE_INSIDE_FILE && event.offset >= event.sizeBefore && event.newLength > 0 &&
      event.offset >= BaseHeaderEnd(event.path) && IsBaseFile(event.path)) {
    // Reached only by a write that starts at or past the old end: in an .SQI of 24 bytes, one at
    // 24 counts here, one at 12 that runs past the end does not. The first header of an empty .JHR
    // or .SQD lies below BaseHeaderEnd and is taken as a changed position instead.
    ++f.appended;
    return;
  }
  // An empty write (an undo writing back an emptied file) has no bytes to compare.
  const bool changed = event.oldBytes.size() != event.newLength ||
                       (event.newLength > 0 &&
                        std::memcmp(event.oldBytes.data(), event.newBytes, event.newLength) != 0);
  // Repeated changes at one offset in a row are logged once. The test for no entries is needed
  // because `last` starts out equal to offset 0, and a first change there would pass for a repeat.
  if (changed && (f.entries == 0 || f.last != event.offset)) Append(f, event.offset);
}

// Each entry is the difference to the entry before (the first to 0), sign in
// the lowest bit, in 7-bit groups, low group first, high bit set on all but
// the last group.
void RunReport::Append(FileChanges& f, int64_t position) {
  if (!f.log) f.log = std::make_shared<Log>();
  // Must come before the reference to the log is taken: Unseal may put a copy in `f.log`, and the
  // old log may still belong to another file.
  Unseal(f);
  Log& log = *f.log;
  // As long as this stays true the positions rise strictly, so Files() can skip sorting and
  // removing duplicates.
  if (f.entries > 0 && position <= f.last) f.ascending = false;
  const int64_t difference = position - f.last;
  // Adding 1 before negating keeps the lowest int64_t from overflowing. Positions 300 and then
  // 100: the difference 300 becomes code 600, stored as D8 04; the difference -200 becomes 199 * 2
  // + 1 = 399, stored as 8F 03.
  uint64_t code = difference < 0 ? (static_cast<uint64_t>(-(difference + 1)) << 1) | 1
                                 : static_cast<uint64_t>(difference) << 1;
  while (code >= 0x80) {
    log.push_back(static_cast<uint8_t>(code | 0x80));
    code >>= 7;
  }
  log.push_back(static_cast<uint8_t>(code));
  f.last = position;
  ++f.entries;
}

// A file may be opened and changed again after this; Append then unseals its log. Files without an
// entry are passed over.
void RunReport::AfterClose(const std::string& path) {
  auto it = files_.find(path);
  if (it != files_.end()) Seal(it->second);
}

// Looks for a sealed log with the same bytes and takes it over, dropping this file's own; without
// one, this log is listed for later files to find.
void RunReport::Seal(FileChanges& f) {
  if (!f.log || f.sealed) return;
  const std::string_view bytes(reinterpret_cast<const char*>(f.log->data()), f.log->size());
  f.sealedHash = std::hash<std::string_view>()(bytes);
  f.sealed = true;
  auto [begin, end] = sealed_.equal_range(f.sealedHash);
  for (auto it = begin; it != end; ++it) {
    // The list does not own the logs: one whose files have all let go of it gives null here.
    // Different logs can have the same hash, so the bytes are compared as well.
    std::shared_ptr<Log> other = it->second.lock();
    if (other && *other == *f.log) {
      f.log = std::move(other);
      return;
    }
  }
  f.log->shrink_to_fit();
  sealed_.emplace(f.sealedHash, f.log);
}

// Before a sealed log grows: a log shared with another file is copied, a log
// of this file alone leaves the list of sealed logs.
void RunReport::Unseal(FileChanges& f) {
  if (!f.sealed) return;
  f.sealed = false;
  // The list's weak pointers do not add to this count, so more than one means another file uses
  // the log. Its entry in the list stays, since the shared log itself does not change.
  if (f.log.use_count() > 1) {
    f.log = std::make_shared<Log>(*f.log);
    return;
  }
  auto [begin, end] = sealed_.equal_range(f.sealedHash);
  for (auto it = begin; it != end; ++it) {
    if (it->second.lock() == f.log) {
      // The entry must go before the log grows: its hash would no longer fit, and another file
      // could come to share a log that is still being written to.
      sealed_.erase(it);
      return;
    }
  }
}

// Reverses Append: gathers 7-bit groups until a byte without the high bit, then adds the signed
// difference to the running position. The bytes D8 04 8F 03 give 600 and 399, hence +300 and -200,
// and so the positions 300 and 100.
std::vector<int64_t> RunReport::Positions(const FileChanges& f) {
  std::vector<int64_t> positions;
  positions.reserve(f.entries);
  int64_t position = 0;
  uint64_t code = 0;
  int shift = 0;
  // A file that was only created or appended to has no log and gives no positions.
  for (const uint8_t byte : f.log ? *f.log : Log()) {
    code |= static_cast<uint64_t>(byte & 0x7F) << shift;
    shift += 7;
    if (byte & 0x80) continue;
    const int64_t magnitude = static_cast<int64_t>(code >> 1);
    // An odd code stands for a negative difference, stored one short of its size: 399 gives
    // magnitude 199 and the step -200.
    position += (code & 1) ? -magnitude - 1 : magnitude;
    positions.push_back(position);
    code = 0;
    shift = 0;
  }
  return positions;
}

void RunReport::BeforeCreate(const CreateEvent& event) { files_[event.path].created = true; }

std::vector<ReportedFile> RunReport::Files() const {
  std::vector<ReportedFile> files;
  for (const auto& [path, f] : files_) {
    std::vector<int64_t> positions = Positions(f);
    // BeforeWrite makes an entry even for a write that puts back the same bytes; a file with
    // nothing but such writes is left out.
    if (positions.empty() && !f.created && f.appended == 0) continue;
    if (!f.ascending) {
      // A position changed, left and changed again is in the log twice, but must count as one
      // record.
      std::sort(positions.begin(), positions.end());
      positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    }
    ReportedFile file;
    file.path = path;
    file.created = f.created;
    file.appended = f.appended;
    if (const int64_t headerEnd = BaseHeaderEnd(path)) {
      file.messageBase = true;
      file.records = static_cast<size_t>(std::count_if(
          positions.begin(), positions.end(), [=](int64_t p) { return p >= headerEnd; }));
      // Positions below the header's end were not counted as messages, so a smaller count means
      // the header was written. In an .SQD, positions 0, 100 and 200 give 2 messages and a changed
      // base header.
      file.baseHeaderChanged = file.records < positions.size();
    } else {
      file.records = positions.size();
    }
    files.push_back(std::move(file));
  }
  return files;
}

std::vector<size_t> RunReport::DeletedByRule() const {
  std::vector<size_t> counts(header_.rules.size(), 0);
  for (const ReportedUser& u : users_) {
    // Rules are numbered from 1, so rule 1 counts in slot 0. A number outside the rule list is
    // skipped rather than written past the counts, and users of the interrupted run are left out.
    if (!u.fromInterruptedRun && u.rule >= 1 && static_cast<size_t>(u.rule) <= counts.size()) {
      ++counts[static_cast<size_t>(u.rule - 1)];
    }
  }
  return counts;
}

std::vector<std::string> RunReport::Lines() const {
  const ReportHeader& h = header_;
  std::vector<std::string> lines;
  if (h.undo) {
    lines.push_back(h.preview ? "Report of an undo preview: nothing was changed; an undo would do this."
                              : "Report of the undo of the last run.");
  } else {
    lines.push_back(h.preview ? "Report of a preview: nothing was changed; a run would do this."
                              : "Report of the run.");
  }
  lines.push_back("Ran at: " + DateTimeText(h.ranAt) + " (host clock)");
  lines.push_back("Now: " + DateTimeText(h.now) + (h.nowFixed ? " (KORA_NOW)" : " (host clock)"));
  lines.push_back("Board: " + h.bbsDirectory + " (CONFIG.MG: " + h.configHostPath + ")");
  lines.push_back("Rule file: " + h.ruleFile + " (" + h.ruleFileHostPath + "), " +
                  std::to_string(h.rules.size()) + (h.rules.size() == 1 ? " rule" : " rules"));
  const std::vector<size_t> deletedByRule = DeletedByRule();
  for (size_t i = 0; i < h.rules.size(); ++i) {
    std::string line = "  " + PadLeft(IntToText(static_cast<int32_t>(i + 1)), 4) + "  " +
                       PadRight(h.rules[i].condition + "," + IntToText(h.rules[i].days), 30);
    if (!h.undo) line += "  " + std::to_string(deletedByRule[i]) + " deleted";
    lines.push_back(TrimTrailing(line, ' '));
  }
  std::string switches;
  for (const Text& s : h.switches) switches += (switches.empty() ? "" : " ") + s;
  lines.push_back("Switches: " + (switches.empty() ? std::string("none") : switches));
  if (!warnings_.empty()) {
    lines.push_back("Warnings: " + std::to_string(warnings_.size()));
    for (const std::string& w : warnings_) lines.push_back("  " + w);
  }

  // The lines of an undo take the place of the tables of deleted users.
  if (undo_) {
    for (const Text& line : undo_->lines) lines.push_back(line);
  } else {
    const auto finished = std::count_if(users_.begin(), users_.end(),
                                        [](const ReportedUser& u) { return u.fromInterruptedRun; });
    const size_t deleted = users_.size() - static_cast<size_t>(finished);
    for (bool fromInterrupted : {true, false}) {
      const size_t count = fromInterrupted ? static_cast<size_t>(finished) : deleted;
      // The interrupted run's section appears only when it has users; the run's own count is given
      // even when it is 0.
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
  }

  if (!warned_.empty()) {
    const auto written = std::count_if(warned_.begin(), warned_.end(),
                                       [](const ReportedWarning& w) { return w.written; });
    lines.push_back((h.preview ? "Users a run would warn: " : "Users warned: ") + std::to_string(written) +
                    " of " + std::to_string(warned_.size()) + " whose deletion is near");
    lines.push_back("  Record  Handle                Last call   Deleted on  Rule  Warning");
    for (const ReportedWarning& w : warned_) lines.push_back(WarnedLine(w));
  }

  const std::vector<ReportedFile> files = Files();
  lines.push_back("Files changed: " + std::to_string(files.size()));
  for (const ReportedFile& f : files) {
    std::string line = "  " + f.path + ": ";
    std::vector<std::string> parts;
    if (f.messageBase) {
      // The zero is printed when nothing was appended, so that a text always follows the path: a
      // file that was only created reads "0 records changed, created" in the branch below. With
      // appended messages alone, only their number is shown.
      if (f.records || !f.appended) parts.push_back(std::to_string(f.records) + " messages marked");
      if (f.baseHeaderChanged) parts.push_back("base header changed");
    } else if (f.records || !f.appended) {
      parts.push_back(std::to_string(f.records) + " records changed");
    }
    if (f.appended) parts.push_back(std::to_string(f.appended) + " appended");
    for (size_t i = 0; i < parts.size(); ++i) line += (i ? ", " : "") + parts[i];
    if (f.created) line += ", created";
    lines.push_back(line);
  }
  if (exitCode_ != 0) {
    lines.push_back("Stopped with exit code " + std::to_string(exitCode_) +
                    (failure_.empty() ? std::string(".") : ": " + failure_));
  }
  if (h.preview) {
    lines.push_back(h.undo ? "End of the undo preview: nothing was changed."
                           : "End of the preview: nothing was changed.");
  }
  return lines;
}

}  // namespace kora
