/*
 * Finds which journaled writes belong to a warning's append, and takes the warnings themselves
 * back through the base's own appender. TakeBackWarnings groups the warning entries by control
 * path and hands each group's places to a JAM or Squish appender in one call. Only when the whole
 * group was marked does it use WarningWrites to work out how far the run's own bytes reach in that
 * base's files.
 */
#include "journal/warning_journal.h"

#include <algorithm>
#include <map>

#include "board/message_area.h"
#include "msgbase/jam_append.h"
#include "msgbase/squish_append.h"

namespace kora {
namespace {

// The path without its extension: the base the file belongs to.
std::string Stem(const std::string& path) { return path.size() < 4 ? path : path.substr(0, path.size() - 4); }

// Holds indexes into the journal instead of copied entries, so the same list later finds the
// handles and the first warning's position.
struct BaseWarnings {
  uint8_t baseType = 0;
  std::string controlPath;
  std::vector<size_t> entries;  // in journal order
};

// `sizes`: each of the base's files as the take-back found it under the lock.
template <typename Appender, typename Place>
std::vector<TakeBackStatus> TakeBackIn(Appender& appender, const BaseWarnings& base,
                                       const JournalEntries& entries, Place JournalWarning::*place,
                                       bool& gone, std::map<std::string, int64_t>& sizes) {
  // Built in the order of base.entries, because the caller reads status[k] as the answer for
  // base.entries[k].
  std::vector<Place> places;
  for (size_t i : base.entries) places.push_back(entries[i].warning.*place);
  // When the base does not open, every warning gets kFollowed; `gone` is what tells this case from
  // a base that really has later messages.
  if (!appender.OpenExisting(base.controlPath)) {
    gone = true;
    return std::vector<TakeBackStatus>(places.size(), TakeBackStatus::kFollowed);
  }
  std::vector<TakeBackStatus> status = appender.TakeBack(places);
  sizes.insert(appender.sizesSeen().begin(), appender.sizesSeen().end());
  appender.Close();
  return status;
}

}  // namespace

// One pass that remembers the stem of the latest warning while its append is open. The entries
// warning P.JHR, write P.JHR, write P.JDT, write USERS.DAT, write P.JDX give false, true, true,
// false, false: the write to USERS.DAT closes the append, so the last one no longer counts.
std::vector<bool> WarningWrites(const JournalEntries& entries) {
  std::vector<bool> in(entries.size(), false);
  std::string stem;
  bool open = false;
  for (size_t i = 0; i < entries.size(); ++i) {
    const EntryType type = entries.type(i);
    if (type == EntryType::kWarning) {
      stem = Stem(entries[i].path);
      open = true;
      continue;
    }
    if (open && type == EntryType::kWrite && Stem(entries[i].path) == stem) {
      in[i] = true;
      continue;
    }
    open = false;
  }
  return in;
}

WarningsTakenBack TakeBackWarnings(Env& env, ShareState& share, const JournalEntries& entries) {
  std::map<std::string, BaseWarnings> byBase;
  std::vector<std::string> order;  // bases by their latest warning, latest first
  // Walking backwards puts a base into `order` at its latest warning; the decrement inside the
  // test ends the loop after index 0.
  for (size_t i = entries.size(); i-- > 0;) {
    if (entries.type(i) != EntryType::kWarning) continue;
    const JournalEntry e = entries[i];
    BaseWarnings& b = byBase[e.path];
    if (b.entries.empty()) {
      b.baseType = e.warning.baseType;
      b.controlPath = e.path;
      order.push_back(e.path);
    }
    // Entries arrive latest first, so inserting at the front restores journal order.
    b.entries.insert(b.entries.begin(), i);
  }

  WarningsTakenBack out;
  const std::vector<bool> writes = WarningWrites(entries);
  for (const std::string& path : order) {
    const BaseWarnings& b = byBase.at(path);
    bool gone = false;
    std::vector<TakeBackStatus> status;
    std::map<std::string, int64_t> sizes;
    if (b.baseType == BASE_TYPE_JAM) {
      JamAppender appender(env, share);
      status = TakeBackIn(appender, b, entries, &JournalWarning::jam, gone, sizes);
    } else {
      SquishAppender appender(env, share);
      status = TakeBackIn(appender, b, entries, &JournalWarning::squish, gone, sizes);
    }
    bool all = true;
    for (size_t k = b.entries.size(); k-- > 0;) {
      out.warnings.push_back({entries[b.entries[k]].warning.handle, path, status[k], gone});
      all = all && status[k] == TakeBackStatus::kMarked;
    }
    // One warning left unmarked keeps the whole base out of ownEnds, even if its others were
    // marked.
    if (!all) continue;
    for (size_t i = b.entries.front() + 1; i < entries.size(); ++i) {
      if (!writes[i]) continue;
      const JournalEntry w = entries[i];
      if (Stem(w.path) != Stem(path)) continue;
      // A new file starts at 0 and keeps its furthest end: 100 bytes at 1024 and then 4 bytes at
      // 20 leave 1124.
      int64_t& end = out.ownEnds[w.path];
      end = std::max(end, w.offset + static_cast<int64_t>(w.newBytes.size()));
    }
    // A run that stopped inside its last warning did not make all of the
    // writes it journaled: the files end where the take-back found them.
    for (auto& [file, end] : out.ownEnds) {
      // The stem test keeps sizes from touching bases handled earlier. With a journaled end of
      // 1124 and a file found 1100 long, the end becomes 1100.
      auto seen = sizes.find(file);
      if (Stem(file) == Stem(path) && seen != sizes.end()) end = std::min(end, seen->second);
    }
  }
  return out;
}

}  // namespace kora
