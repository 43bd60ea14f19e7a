#include "journal/undo.h"

#include <map>
#include <memory>
#include <unordered_map>
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "board/record_file.h"
#include "journal/file_bytes.h"
#include "journal/warning_journal.h"
#include "console/pipe.h"
#include "console/screens.h"
#include "msgbase/region_lock.h"
#include "board/message_area.h"
#include "board/owner_records.h"
#include "board/user_index.h"
#include "board/user_record.h"
#include "board/voting.h"
#include "msgbase/jam.h"
#include "msgbase/squish.h"
#include "util/name_crc.h"

namespace kora {
namespace {

constexpr const char* WHERE = "UndoLastRun";

Text Extension(const std::string& path) {
  return path.size() < 4 ? Text() : UpperCase(path.substr(path.size() - 4));
}

bool IsBaseControlFile(const std::string& path) {
  const Text ext = Extension(path);
  return ext == ".JHR" || ext == ".SQD";
}

Text BaseName(const std::string& path) { return UpperCase(path.substr(path.find_last_of('/') + 1)); }

// Record size of the board's record files, by name or extension; 0 for a
// file without fixed records.
uint32_t RecordSizeOf(const std::string& path) {
  const Text name = BaseName(path);
  const Text ext = Extension(path);
  if (name == "USERS.DAT") return USER_RECORD_SIZE;
  if (name == "USERS.IDX") return USER_NAME_INDEX_SIZE;
  if (name == "USERID.IDX") return USER_ID_INDEX_SIZE;
  if (name == "VOTING.DAT") return VOTING_RECORD_SIZE;
  if (name == "MACRO.DAT") return MACRO_RECORD_SIZE;
  if (name == "SHORTMSG.DAT") return SHORT_MESSAGE_RECORD_SIZE;
  if (ext == ".MSI") return SELECTION_RECORD_SIZE;
  if (ext == ".SQL") return SQUISH_LASTREAD_RECORD_SIZE;
  if (ext == ".JLR") return JAM_LASTREAD_RECORD_SIZE;
  if (ext == ".JDX") return JAM_INDEX_RECORD_SIZE;
  if (ext == ".SQI") return SQUISH_INDEX_RECORD_SIZE;
  return 0;
}

JournalUsers UsersOf(const JournalEntries& entries) {
  JournalUsers users;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries.type(i) != EntryType::kDeletedUser) continue;
    const JournalEntry e = entries[i];
    UserRecord record;
    std::copy_n(e.userRecord.begin(), std::min(e.userRecord.size(), record.bytes.size()),
                record.bytes.begin());
    const int32_t index = static_cast<int32_t>(e.user.recordIndex);
    users.byRecord[index] = {e.user.userNumber, record.handle()};
    users.byNumber[e.user.userNumber] = record.handle();
  }
  return users;
}

// The line goes through the pipe-colour writer: a bar in a handle would read
// as a colour code, so it is shown as the box line that looks like it.
Text Shown(Text handle) {
  std::replace(handle.begin(), handle.end(), '|', '\xB3');
  return handle;
}

void Say(Console& console, const Text& pipeText) {
  WritePipe(console, pipeText + "|07\r\n");
  console.Note(TranscriptEvent::kLine, StripPipeCodes(pipeText));
}

class Undoer {
 public:
  Undoer(RunContext& ctx, JournalUsers users) : ctx_(ctx), users_(std::move(users)) {}

  // `unfinished`: one of the writes the run announced last (UnfinishedWrites),
  // which may be made, not made or made in part.
  void Write(const JournalEntry& w, bool unfinished) {
    const int64_t end = w.offset + static_cast<int64_t>(w.newBytes.size());
    if (Overlaps(w.path, w.offset, end)) {
      ++result.leftAlone;  // under bytes another program wrote: reported once
      return;
    }
    if (Pending* pending = PendingOver(w.path, w.offset, end)) {
      // An earlier write of the same place that replaced what it holds: it
      // has been given back already.
      if (pending->offset == w.offset && pending->end == end && pending->now == w.oldBytes) {
        result.unchanged += 1 + pending->under;
        std::vector<Pending>& in = pendings_[w.path];
        in.erase(in.begin() + (pending - in.data()));
      } else {
        ++pending->under;
      }
      return;
    }
    RecordFile* file = Open(w.path);
    if (!file) return LeaveAlone(w.path, 0, INT64_MAX, "is gone");
    ByteVector now = BytesAt(*file, w.offset, w.newBytes.size(), WHERE);
    bool inPart = false;
    if (now != w.newBytes) {
      if (now == w.oldBytes &&
          (w.sizeBefore == WRITE_INSIDE_FILE || file->SizeBytes(WHERE) == w.sizeBefore)) {
        ++result.unchanged;
        return;
      }
      // A write the run may have stopped in the middle of: what it made is
      // taken back like a whole write.
      inPart = unfinished && HoldsPartOf(*file, w, now, WHERE);
      if (!inPart && resuming_) {
        // An undo taken up again meets places the run wrote more than once
        // and it has given back already: they hold what an earlier write
        // there replaced, which the walk comes to later.
        pendings_[w.path].push_back(Pending{w.offset, end, now, 0});
        return;
      }
      if (!inPart) return LeaveAlone(w.path, w.offset, end, ChangedSince(w.path, w.offset));
    }
    if (!w.oldBytes.empty()) {
      // A base's control file is written under the lock of its first byte,
      // as the passes write it; a lock that cannot be had leaves it alone.
      bool lockHeld = false;
      const bool locked =
          !IsBaseControlFile(w.path) ||
          LockWithRetry(*file, lockHeld, [this](const RecordFile& f, bool waiting) {
            ShowLockWait(ctx_.console, f.boardName(), waiting);
          });
      if (!locked) {
        lockedOut = true;
        return LeaveAlone(w.path, 0, INT64_MAX, "is locked by another program");
      }
      file->Seek(w.offset, WHERE);
      // Over what the file holds: the bytes the run wrote, just read.
      file->WriteFullOver(w.oldBytes.data(), static_cast<uint32_t>(w.oldBytes.size()), now.data(),
                          std::min(now.size(), w.oldBytes.size()), WHERE);
      if (lockHeld) UnlockWithRetry(*file, lockHeld);
    }
    const int64_t sizeAfter = std::max(w.sizeBefore, end);
    const int64_t size = w.sizeBefore == WRITE_INSIDE_FILE ? 0 : file->SizeBytes(WHERE);
    if (w.sizeBefore != WRITE_INSIDE_FILE && size > w.sizeBefore) {
      // Bytes past what this write left are another program's: they stay.
      if (OwnEnd(w.path) == size) {
        // The run's own warnings, marked, stand behind: a base is not cut short.
      } else if ((size == sizeAfter || (inPart && size < sizeAfter)) && !leftAlone_.count(w.path)) {
        CutBack(w.path, w.sizeBefore);
      } else {
        LeaveAlone(w.path, w.sizeBefore, size, "grew since the run: not cut back");
        --result.leftAlone;  // the write itself was taken back
      }
    }
    ++result.restored;
  }

  void Create(const JournalEntry& c) {
    auto pending = pendings_.find(c.path);
    if (!c.existed || leftAlone_.count(c.path) || (pending != pendings_.end() && !pending->second.empty())) return;
    RecordFile* file = Open(c.path);
    if (!file) return LeaveAlone(c.path, 0, INT64_MAX, "is gone");
    const int64_t size = file->SizeBytes(WHERE);
    if (size != 0 && size != OwnEnd(c.path)) return LeaveAlone(c.path, 0, 0, "changed since the run");
    file->Seek(0, WHERE);
    file->WriteFull(c.oldBytes.data(), static_cast<uint32_t>(c.oldBytes.size()), WHERE);
  }

  // The undo is one that stopped and is taken up again.
  void Resuming() { resuming_ = true; }

  // Places whose earlier writes the walk has passed without finding what
  // they hold: another program's change, left alone.
  void EndPending() {
    for (auto& [path, pendings] : pendings_) {
      for (const Pending& p : pendings) {
        LeaveAlone(path, p.offset, p.end, ChangedSince(path, p.offset));
        result.leftAlone += p.under;
      }
    }
    pendings_.clear();
  }

  // The run's warnings, taken back as a whole (journal/warning_journal.h).
  void Warnings(const WarningsTakenBack& taken) {
    ownEnds_ = taken.ownEnds;
    for (const WarningTakenBack& w : taken.warnings) {
      switch (w.status) {
        case TakeBackStatus::kMarked:
          ++result.restored;
          ++warningsMarked;
          break;
        case TakeBackStatus::kFollowed:
          LeaveAlone(w.controlPath, 0, 0,
                     w.baseGone ? std::string("is gone: the warning to ") + Shown(w.handle) + " stays as it was"
                                : std::string("holds mail added after the warning to ") + Shown(w.handle) +
                                      ": the warning stays");
          break;
        case TakeBackStatus::kUnfinished:
          LeaveAlone(w.controlPath, 0, 0,
                     "ends inside a warning the run stopped writing: the warning to " + Shown(w.handle) + " stays");
          break;
        case TakeBackStatus::kLockBusy:
          lockedOut = true;
          LeaveAlone(w.controlPath, 0, 0, "is locked by another program: the warning to " + Shown(w.handle) +
                                               " stays");
          break;
      }
    }
  }

  void CloseAll() {
    for (auto& [path, open] : files_) open.file->CloseChecked(WHERE);
    files_.clear();
  }

  UndoResult result;
  std::vector<Text> notes;  // shown when the work is done
  bool lockedOut = false;   // a base's lock could not be had: worth another try
  size_t warningsMarked = 0;  // of the changes undone: warnings (/W) marked deleted

 private:
  // The run wrote its files one after another (an area's at a time), so the
  // undo, going backwards, holds only the last few it used open: what the
  // report keeps of a closed file may be shared with an equal one.
  static constexpr size_t OPEN_FILES = 8;

  RecordFile* Open(const std::string& path) {
    auto it = files_.find(path);
    if (it != files_.end()) {
      it->second.lastUse = ++uses_;
      return it->second.file.get();
    }
    if (ctx_.env.Stat(path) != EntryKind::kFile) return nullptr;
    if (files_.size() >= OPEN_FILES) {
      auto oldest = std::min_element(files_.begin(), files_.end(), [](const auto& a, const auto& b) {
        return a.second.lastUse < b.second.lastUse;
      });
      oldest->second.file->CloseChecked(WHERE);
      files_.erase(oldest);
    }
    auto file = std::make_unique<RecordFile>(ctx_.env, path.substr(path.find_last_of('/') + 1), 1);
    file->Open(path, OPEN_MODE_READ_WRITE, WHERE);
    OpenFile& open = files_[path];
    open.file = std::move(file);
    open.lastUse = ++uses_;
    return open.file.get();
  }

  // The host has no call that shortens a file in place: the part that stays
  // is read, the file made anew and that part written back.
  void CutBack(const std::string& path, int64_t size) {
    RecordFile& file = *files_.at(path).file;
    ByteVector keep = BytesAt(file, 0, static_cast<size_t>(size), WHERE);
    file.CloseChecked(WHERE);
    file.Create(path, WHERE);
    file.WriteFull(keep.data(), static_cast<uint32_t>(keep.size()), WHERE);
  }

  // A place an undo taken up again found changed, until an earlier write
  // there shows it given back; `under`: the writes met there meanwhile.
  struct Pending {
    int64_t offset;
    int64_t end;
    ByteVector now;
    size_t under;
  };
  Pending* PendingOver(const std::string& path, int64_t begin, int64_t end) {
    auto it = pendings_.find(path);
    if (it == pendings_.end()) return nullptr;
    for (Pending& p : it->second) {
      if (begin < p.end && p.offset < end) return &p;
    }
    return nullptr;
  }
  std::string ChangedSince(const std::string& path, int64_t offset) const {
    return RecordAt(path, offset, users_) + " changed since the run (offset " + std::to_string(offset) + ")";
  }

  // Where the run's own warnings, taken back, end in this file (-1: none).
  int64_t OwnEnd(const std::string& path) const {
    auto it = ownEnds_.find(path);
    return it == ownEnds_.end() ? -1 : it->second;
  }

  bool Overlaps(const std::string& path, int64_t begin, int64_t end) const {
    auto it = leftAlone_.find(path);
    if (it == leftAlone_.end()) return false;
    for (const auto& [b, e] : it->second) {
      if (begin < e && b < end) return true;
    }
    return false;
  }

  void LeaveAlone(const std::string& path, int64_t begin, int64_t end, const std::string& why) {
    ++result.leftAlone;
    leftAlone_[path].emplace_back(begin, end);
    notes.push_back("|12Left alone: |03" + path + " " + why);
  }

  RunContext& ctx_;
  JournalUsers users_;
  struct OpenFile {
    std::unique_ptr<RecordFile> file;
    uint64_t lastUse = 0;
  };
  std::map<std::string, OpenFile> files_;
  uint64_t uses_ = 0;
  bool resuming_ = false;
  std::map<std::string, std::vector<Pending>> pendings_;
  std::map<std::string, int64_t> ownEnds_;
  // Per file, the byte ranges another program changed since the run.
  std::map<std::string, std::vector<std::pair<int64_t, int64_t>>> leftAlone_;
};

// Which entries stand in the pass that made the marks earlier runs skipped
// (it comes first in a run; a run stopped in it has no end entry for it).
std::vector<bool> InSkippedMarksPass(const JournalEntries& entries) {
  std::vector<bool> in(entries.size(), false);
  bool inside = false;
  for (size_t i = 0; i < entries.size(); ++i) {
    const EntryType type = entries.type(i);
    if (type == EntryType::kPassBegins || type == EntryType::kPassEnds) {
      if (entries[i].pass == static_cast<uint8_t>(RunPass::kSkippedMarks)) inside = type == EntryType::kPassBegins;
      continue;
    }
    in[i] = inside;
  }
  return in;
}

}  // namespace

Text RecordAt(const std::string& path, int64_t offset, const JournalUsers& users) {
  const uint32_t size = RecordSizeOf(path);
  if (size == 0) return "offset " + std::to_string(offset);
  const int64_t record = offset / size;
  Text text = "record " + std::to_string(record);
  const Text name = BaseName(path);
  if (name == "USERS.DAT") {
    auto it = users.byRecord.find(static_cast<int32_t>(record));
    if (it != users.byRecord.end()) {
      text += " (user " + std::to_string(it->second.first) + ", " + Shown(it->second.second) + ")";
    }
  } else if (Extension(path) == ".MSI") {
    auto it = users.byNumber.find(static_cast<int32_t>(record));
    text += " (user " + std::to_string(record);
    if (it != users.byNumber.end()) text += ", " + Shown(it->second);
    text += ")";
  }
  return text;
}

UndoResult UndoLastRun(RunContext& ctx, const std::optional<ParsedJournal>& journal,
                       JournalWriter* writer, const std::string& journalPath) {
  ShowBanner(ctx.console);
  std::vector<Text> notes;
  Undoer undoer(ctx, journal ? UsersOf(journal->entries) : JournalUsers());
  if (!journal) {
    notes.push_back("|03No run to undo: there is no journal at |11" + journalPath);
  } else if (journal->header.state == JournalState::kUndone) {
    notes.push_back("|03The last run has been undone already.");
  } else {
    // Marked before the first change: an undo that stops is finished by the
    // next run, never taken for a run to finish.
    if (writer) {
      writer->Continue(journalPath, journal->validLength);
      writer->SetState(JournalState::kUndoing);
    }
    ShowPassHeader(ctx.console, "|03Processing: |11Undoing the last run");
    if (journal->header.state == JournalState::kUndoing) undoer.Resuming();
    const int32_t total = static_cast<int32_t>(journal->entries.size());
    const std::vector<bool> earlierMarks = InSkippedMarksPass(journal->entries);
    // A run that stopped (or an undo of it that stopped in its turn) may not
    // have made its last writes in full.
    const std::vector<size_t> unfinished = UnfinishedWrites(*journal);
    int32_t done = 0;
    // A warning's bytes stay; the warning is marked deleted instead, all of
    // the run's warnings when the undo meets the last of them.
    const std::vector<bool> warningWrites = WarningWrites(journal->entries);
    bool warningsDone = false;
    for (size_t i = journal->entries.size(); i-- > 0;) {
      ShowProgress(ctx.console, ++done, total);
      const EntryType type = journal->entries.type(i);
      // Marks an earlier run skipped are that run's, made late: they stay.
      if (earlierMarks[i]) continue;
      if (type == EntryType::kWarning && !warningsDone) {
        warningsDone = true;
        undoer.Warnings(TakeBackWarnings(ctx.env, ctx.share, journal->entries));
      }
      if (type == EntryType::kWrite && !warningWrites[i]) {
        undoer.Write(journal->entries[i], std::binary_search(unfinished.begin(), unfinished.end(), i));
      }
      if (type == EntryType::kCreate) undoer.Create(journal->entries[i]);
    }
    undoer.EndPending();
    undoer.CloseAll();
    if (writer) {
      // Bytes another program changed stay as they are for good; a base that
      // was locked can be undone later, so the undo stays begun.
      if (!undoer.lockedOut) writer->SetState(JournalState::kUndone);
      writer->Close();
    }
    notes = undoer.notes;
    const UndoResult& r = undoer.result;
    // A preview's count says what an undo would do, not what this one did.
    const bool preview = ctx.options.preview;
    notes.push_back("|15" + std::to_string(r.restored) +
                    (preview ? "|03 changes would be undone, |15" : "|03 changes undone, |15") +
                    std::to_string(r.leftAlone) + (preview ? "|03 would be left alone." : "|03 left alone."));
    if (undoer.warningsMarked) {
      notes.push_back("|03Of them, |15" + std::to_string(undoer.warningsMarked) +
                      (preview ? "|03 warnings would be marked deleted (their bytes stay)."
                               : "|03 warnings marked deleted (their bytes stay)."));
    }
    if (undoer.lockedOut) notes.push_back("|03A message base was locked: run the undo again to finish it.");
  }
  // The closing screen, as a run ends: the banner, then what was done.
  ShowBanner(ctx.console);
  for (const Text& note : notes) Say(ctx.console, note);
  UndoResult result = undoer.result;
  for (const Text& note : notes) result.lines.push_back(StripPipeCodes(note));
  return result;
}

}  // namespace kora
