// The Env a stopped run is finished through. The finishing runs the stopped
// run's passes again from where it takes them up; this Env shows them the
// board as the stopped run saw it there and lets them pass over what that run
// did already, so the pass that was stopped goes on after the last change the
// journal holds with the records, counts and file sizes that run saw, and the
// board ends as after one run that was never stopped.
//
// Armed with the stopped run's journal and the entry to take up from, it
// holds every entry from there to the journal's end as what the passes will
// do again, in order: their changes (writes and creates) and what they told
// the run's observer (pass ends, deleted users...). Until the passes have
// done all of them again:
//  - a file is seen with the changes not reached yet taken back: each byte
//    holds what the earliest of them replaced, the size is the one before the
//    earliest that grew the file, and a file one of them created anew is
//    missing (from Stat and ListDirectory too);
//  - a change that equals the next entry is not made (it is on the board
//    already, the last one made whole beforehand) and only moves on; so does
//    an observer call that equals it (Follow);
//  - a change or call that is not the next entry (the board, a lock or an
//    answer is no longer what the stopped run met) ends the following: from
//    then on the passes see the files as they are and every change is made.
// Once done, and when not armed, it only passes calls through.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "journal/journal_format.h"
#include "platform/env_wrapper.h"

namespace kora {

class ReplayEnv : public EnvWrapper {
 public:
  explicit ReplayEnv(Env& target) : EnvWrapper(target), target_(target) {}

  // Follows `journal` (which must outlive the following) from entry `from`.
  // Reads the entries' places in the files from the journal.
  void Arm(const ParsedJournal& journal, size_t from);
  bool following() const { return entries_ != nullptr; }
  // What ended the following before the journal's end, in the sysop's words;
  // empty when it was not ended early.
  const std::string& departure() const { return departure_; }

  // An observer call of kind `type`: true when it is the next entry, as
  // `same` judges it, which it then passes over. Any other call ends the
  // following. False when not following.
  bool Follow(EntryType type, const std::function<bool(const JournalEntry&)>& same);
  // Lets go of the journal: the finishing is over, whatever it reached (its
  // passes may end before the journal does), and the journal may go.
  void Disarm() { End(); }

  IoStatus OpenExisting(const std::string& path, bool readOnly, FileHandle* out) override;
  IoStatus Create(const std::string& path, FileHandle* out) override;
  IoStatus Size(FileHandle f, int64_t* bytes) override;
  IoStatus Seek(FileHandle f, int64_t offset) override;
  IoStatus Read(FileHandle f, void* buf, size_t n, size_t* got) override;
  IoStatus Write(FileHandle f, const void* buf, size_t n, size_t* put) override;
  // Of writes announced together, those that are the next entries (they
  // will be passed over) are not announced again; the rest are.
  IoStatus AnnounceWrites(FileHandle f, const PlannedWrite* writes, size_t count) override;
  IoStatus Close(FileHandle f) override;
  EntryKind Stat(const std::string& path) override;
  bool ListDirectory(const std::string& dir, std::vector<std::string>* names) override;

 private:
  // A journaled write of one file; its step is its entry's place.
  struct Change {
    int64_t offset = 0;
    uint32_t length = 0;  // of the bytes written
    uint32_t step = 0;
  };
  struct SizeChange {
    uint32_t step = 0;
    int64_t sizeBefore = 0;  // MISSING_BEFORE: a create of a file not there
    bool create = false;
  };
  // The writes at one offset, by step: from writes[begin] to the next place.
  struct Place {
    uint32_t begin = 0;
    uint32_t longest = 0;
  };
  // The journaled changes of one file from the entry followed from.
  struct FileChanges {
    std::vector<Change> writes;      // by offset, then step
    std::vector<Place> places;       // by offset
    uint32_t longest = 0;            // of the writes
    std::vector<SizeChange> sizes;   // by step: writes that grew the file, creates
    uint64_t lastUse = 0;
  };
  // Entries first to last (and others between) that hold one file's changes.
  struct Run {
    uint32_t first = 0;
    uint32_t last = 0;
  };
  // The changes of the files met last are kept gathered, up to this many.
  static constexpr size_t FILES_GATHERED = 8;
  struct OpenFile {
    std::string path;  // NormalPath
    int64_t position = 0;
  };
  static constexpr int64_t MISSING_BEFORE = -2;

  // The file's changes not reached yet; nullptr when it has none or the
  // following is over.
  const FileChanges* Pending(const std::string& normalPath) const;
  // The file's changes from the entry followed from, gathered from its runs
  // when it is met; nullptr when it has none.
  const FileChanges* Gather(const std::string& normalPath) const;
  // The file's size (or MISSING_BEFORE) before its first change not reached
  // yet, with the create that is, when it is one; nullopt when none of the
  // changes not reached changes its size.
  const SizeChange* FirstSizeChange(const FileChanges& c) const;
  bool MissingNow(const std::string& path) const;
  JournalEntry Next() const { return (*entries_)[next_]; }
  void PassOver();
  // Ends the following: `path` is the file of the change made instead of the
  // one due, if any.
  void Depart(const std::string& path);
  void End();

  Env& target_;
  const JournalEntries* entries_ = nullptr;
  size_t next_ = 0;  // the next entry to follow
  size_t end_ = 0;   // the journal's end
  std::unordered_map<std::string, std::vector<Run>> runs_;  // by NormalPath
  std::unordered_set<std::string> created_;                 // files the changes create
  mutable std::unordered_map<std::string, FileChanges> files_;  // gathered, by NormalPath
  mutable uint64_t uses_ = 0;
  std::unordered_map<FileHandle, OpenFile> open_;
  std::string departure_;
};

}  // namespace kora
