/*
 * Presents files as they stood before entry next_ of a journal, by laying the old bytes of the
 * entries still ahead over what the target holds. Arm notes where each path's changes lie, and
 * Gather sorts them for lookup when a path is first needed. Create, Write and Follow compare each
 * call with the entry at next_ and step over it when they match; a mismatch goes through Depart.
 * Both the last match and a departure run End, which drops all following state, so later calls go
 * straight to the target. Only handles opened while following are tracked in open_; others are
 * passed through.
 */
#include "journal/replay_env.h"

#include <algorithm>
#include <cstring>

#include "journal/journal_paths.h"

namespace kora {
namespace {

std::string Joined(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Copies the part of `bytes`, which stood at `from` in the file, that falls
// into the `n` bytes read at `at`.
void CopyOverlap(const ByteVector& bytes, int64_t from, int64_t at, size_t n, uint8_t* out) {
  // Example: 4 bytes that stood at 10, for a read of 8 at 12, give the range 12 to 14, so bytes 2
  // and 3 go to the start of out.
  const int64_t begin = std::max(from, at);
  const int64_t end = std::min(from + static_cast<int64_t>(bytes.size()), at + static_cast<int64_t>(n));
  // Without this, ranges that don't meet would give a negative length, which turns into a huge
  // size_t.
  if (begin >= end) return;
  std::memcpy(out + (begin - at), bytes.data() + (begin - from), static_cast<size_t>(end - begin));
}

}  // namespace

// End comes first because it empties the maps filled below. It also forgets tracked handles, so a
// file must be opened after arming to be seen in its earlier state.
void ReplayEnv::Arm(const ParsedJournal& journal, size_t from) {
  End();
  departure_.clear();
  // A large run's journal holds over a million changes: only where each
  // file's changes lie is kept (runs of entries, in the order the run made
  // them), and a file's changes are gathered when the file is met.
  std::string last;
  for (size_t i = from; i < journal.entries.size(); ++i) {
    const EntryType type = journal.entries.type(i);
    if (type != EntryType::kWrite && type != EntryType::kCreate) continue;
    const JournalEntry e = journal.entries[i];
    std::string path = NormalPath(e.path);
    if (type == EntryType::kCreate) created_.insert(path);
    std::vector<Run>& runs = runs_[path];
    // Entries of other types don't break a run. With writes to A at 3 and 5, B at 6 and A at 7, A
    // gets the runs 3 to 5 and 7 to 7. The check for empty covers a first path equal to the
    // initial empty `last`.
    if (path == last && !runs.empty()) {
      runs.back().last = static_cast<uint32_t>(i);
    } else {
      runs.push_back(Run{static_cast<uint32_t>(i), static_cast<uint32_t>(i)});
    }
    last = std::move(path);
  }
  // With nothing left to follow, entries_ stays null and the Env only passes calls through.
  if (from < journal.entries.size()) {
    entries_ = &journal.entries;
    next_ = from;
    end_ = journal.entries.size();
  }
}

bool ReplayEnv::Follow(EntryType type, const std::function<bool(const JournalEntry&)>& same) {
  if (!following()) return false;
  if (entries_->type(next_) == type && same(Next())) {
    PassOver();
    return true;
  }
  Depart("");
  return false;
}

// Stepping over the last entry clears open_ too, so callers must be done with iterators into it
// before they call this.
void ReplayEnv::PassOver() {
  if (++next_ == end_) End();
}

// Leaves departure_ alone, so the reason for an early end can still be read afterwards.
void ReplayEnv::End() {
  entries_ = nullptr;
  end_ = 0;
  next_ = 0;
  files_.clear();
  runs_.clear();
  created_.clear();
  open_.clear();
}

// The result points into files_ and holds until that file is dropped for another or the following
// ends; use it before gathering a different path.
const ReplayEnv::FileChanges* ReplayEnv::Gather(const std::string& normalPath) const {
  auto found = files_.find(normalPath);
  if (found != files_.end()) {
    found->second.lastUse = ++uses_;
    return &found->second;
  }
  auto runs = runs_.find(normalPath);
  if (runs == runs_.end()) return nullptr;
  if (files_.size() >= FILES_GATHERED) {
    // The files of a pass are met one after another: the one met longest ago goes.
    auto oldest = std::min_element(files_.begin(), files_.end(), [](const auto& a, const auto& b) {
      return a.second.lastUse < b.second.lastUse;
    });
    files_.erase(oldest);
  }
  FileChanges& c = files_[normalPath];
  c.lastUse = ++uses_;
  for (const Run& run : runs->second) {
    for (uint32_t step = run.first; step <= run.last; ++step) {
      const EntryType type = entries_->type(step);
      if (type != EntryType::kWrite && type != EntryType::kCreate) continue;
      const JournalEntry e = (*entries_)[step];
      if (NormalPath(e.path) != normalPath) continue;
      if (type == EntryType::kCreate) {
        // A create counts as a size change even when the size stays equal, because Read also finds
        // the replaced contents through this list. Steps are appended in rising order, which
        // FirstSizeChange relies on for its binary search.
        c.sizes.push_back({step, e.existed ? static_cast<int64_t>(e.oldBytes.size()) : MISSING_BEFORE, true});
        continue;
      }
      const uint32_t length = static_cast<uint32_t>(e.newBytes.size());
      c.writes.push_back({e.offset, length, step});
      c.longest = std::max(c.longest, length);
      if (e.sizeBefore != WRITE_INSIDE_FILE) c.sizes.push_back({step, e.sizeBefore, false});
    }
  }
  std::sort(c.writes.begin(), c.writes.end(), [](const Change& a, const Change& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.step < b.step;
  });
  // Groups the sorted writes by offset. Offsets 10, 10 and 50 give places beginning at 0 and 2,
  // each with the longest length found at its offset.
  for (uint32_t i = 0; i < c.writes.size(); ++i) {
    if (c.places.empty() || c.writes[c.places.back().begin].offset != c.writes[i].offset) {
      c.places.push_back({i, 0});
    }
    c.places.back().longest = std::max(c.places.back().longest, c.writes[i].length);
  }
  return &c;
}

// The due entry has to be read before End, which sets entries_ to null.
void ReplayEnv::Depart(const std::string& path) {
  // Named by the file of the change that was due, else of the one made.
  const JournalEntry due = Next();
  departure_ = !due.path.empty() ? due.path : !path.empty() ? path : std::string("the board");
  End();
}

// The lists still hold steps already passed over, so users compare against next_ themselves.
const ReplayEnv::FileChanges* ReplayEnv::Pending(const std::string& normalPath) const {
  if (!following()) return nullptr;
  return Gather(normalPath);
}

const ReplayEnv::SizeChange* ReplayEnv::FirstSizeChange(const FileChanges& c) const {
  auto it = std::lower_bound(c.sizes.begin(), c.sizes.end(), next_,
                             [](const SizeChange& s, size_t step) { return s.step < step; });
  return it == c.sizes.end() ? nullptr : &*it;
}

bool ReplayEnv::MissingNow(const std::string& path) const {
  if (!following()) return false;
  // Only a file one of the changes followed creates can be missing now:
  // directory listings ask this of every name.
  const std::string normal = NormalPath(path);
  if (!created_.count(normal)) return false;
  const FileChanges* c = Pending(normal);
  const SizeChange* first = c ? FirstSizeChange(*c) : nullptr;
  // A file created at step 20 is missing while next_ is at most 20. After that its first size
  // change, if any, is a later one, and the file shows. A create over an existing file has a real
  // size here and hides nothing.
  return first && first->create && first->sizeBefore == MISSING_BEFORE;
}

IoStatus ReplayEnv::OpenExisting(const std::string& path, bool readOnly, FileHandle* out) {
  // Asked before the target, where the file may already exist because the stopped run created it.
  if (MissingNow(path)) {
    *out = NO_FILE;
    return IoStatus::Error(ERR_FILE_NOT_FOUND, "No such file or directory");
  }
  IoStatus s = target_.OpenExisting(path, readOnly, out);
  if (s.ok() && following()) open_[*out] = OpenFile{NormalPath(path), 0};
  return s;
}

IoStatus ReplayEnv::Create(const std::string& path, FileHandle* out) {
  if (following()) {
    const JournalEntry due = Next();
    if (due.type == EntryType::kCreate && NormalPath(due.path) == NormalPath(path)) {
      // Made already, and perhaps written to since: opened as it is.
      IoStatus s = target_.Stat(path) == EntryKind::kFile ? target_.OpenExisting(path, false, out)
                                                          : target_.Create(path, out);
      // On failure the entry is not passed over, so the same create is still due.
      if (!s.ok()) return s;
      open_[*out] = OpenFile{NormalPath(path), 0};
      PassOver();
      return s;
    }
    Depart(path);
  }
  return target_.Create(path, out);
}

IoStatus ReplayEnv::Size(FileHandle f, int64_t* bytes) {
  if (following()) {
    auto o = open_.find(f);
    const FileChanges* c = o == open_.end() ? nullptr : Pending(o->second.path);
    // With no size change ahead, the remaining writes lie inside the file and the target's size is
    // already right. Otherwise MISSING_BEFORE, being negative, is reported as 0.
    if (const SizeChange* first = c ? FirstSizeChange(*c) : nullptr) {
      *bytes = std::max<int64_t>(first->sizeBefore, 0);
      return IoStatus::Ok();
    }
  }
  return target_.Size(f, bytes);
}

IoStatus ReplayEnv::Seek(FileHandle f, int64_t offset) {
  IoStatus s = target_.Seek(f, offset);
  // The tracked position must match the target's: Write compares it with the due entry's offset,
  // and Read takes it as its start.
  if (s.ok() && following()) {
    auto o = open_.find(f);
    if (o != open_.end()) o->second.position = offset;
  }
  return s;
}

// Builds the earlier contents in layers: the target's bytes, then what the next create replaced,
// then the old bytes of writes before that create, latest first.
IoStatus ReplayEnv::Read(FileHandle f, void* buf, size_t n, size_t* got) {
  auto o = following() ? open_.find(f) : open_.end();
  if (o == open_.end()) return target_.Read(f, buf, n, got);
  const int64_t at = o->second.position;
  const FileChanges* c = Pending(o->second.path);
  if (!c) {
    IoStatus s = target_.Read(f, buf, n, got);
    o->second.position += static_cast<int64_t>(*got);
    return s;
  }

  const SizeChange* first = FirstSizeChange(*c);
  int64_t size = 0;
  if (first) {
    size = std::max<int64_t>(first->sizeBefore, 0);
  } else if (IoStatus s = target_.Size(f, &size); !s.ok()) {
    *got = 0;
    return s;
  }
  // With a size of 100, a read of 20 at 90 wants 10 bytes, and one at 120 wants none.
  const size_t want = static_cast<size_t>(std::clamp<int64_t>(size - at, 0, static_cast<int64_t>(n)));
  uint8_t* out = static_cast<uint8_t*>(buf);
  size_t disk = 0;
  if (want > 0) {
    IoStatus s = target_.Read(f, out, want, &disk);
    if (!s.ok()) {
      *got = disk;
      o->second.position += static_cast<int64_t>(disk);
      return s;
    }
  }
  // The target can hold less than the file did, for instance after a create ahead replaced it with
  // something shorter. The tail starts as zeros for the old bytes to cover.
  std::fill(out + disk, out + want, uint8_t{0});

  // Each byte as the earliest change not reached yet found it. A create
  // replaced the whole file: what it found stands under every earlier write.
  size_t createStep = SIZE_MAX;
  auto creates = std::find_if(c->sizes.begin(), c->sizes.end(),
                              [&](const SizeChange& s) { return s.create && s.step >= next_; });
  if (creates != c->sizes.end()) {
    createStep = creates->step;
    CopyOverlap((*entries_)[createStep].oldBytes, 0, at, want, out);
  }
  // At one offset a record is often written again and again (a voting
  // question, a detached index entry): the earliest write not reached yet
  // covers the later ones of its length or shorter.
  std::vector<const Change*> over;
  // A write starting at or before `at` minus the longest length ends by `at` and can't reach the
  // read. With a longest of 64 and a read at 100, offsets up to 36 are skipped.
  auto place = std::lower_bound(c->places.begin(), c->places.end(), at - static_cast<int64_t>(c->longest),
                                [&](const Place& p, int64_t offset) { return c->writes[p.begin].offset <= offset; });
  for (; place != c->places.end() && c->writes[place->begin].offset < at + static_cast<int64_t>(want); ++place) {
    const auto end = c->writes.begin() + (place + 1 == c->places.end() ? c->writes.size() : (place + 1)->begin);
    auto w = std::lower_bound(c->writes.begin() + place->begin, end, next_,
                              [](const Change& ch, size_t step) { return ch.step < step; });
    uint32_t covered = 0;
    // Steps 5, 8 and 9 with lengths 4, 2 and 10 at one offset: 5 and 9 are kept, 8 lies under 5.
    // Writes after the create are left out, because the contents it replaced already predate them.
    for (; w != end && w->step < createStep && covered < place->longest; ++w) {
      if (w->length <= covered) continue;
      covered = w->length;
      if (w->offset + w->length > at) over.push_back(&*w);
    }
  }
  // Copied from latest to earliest, so the earliest has the last word: if step 5 found 'a' in a
  // byte and step 9 found 'b', the byte reads 'a'.
  std::sort(over.begin(), over.end(), [](const Change* a, const Change* b) { return a->step > b->step; });
  for (const Change* ch : over) CopyOverlap((*entries_)[ch->step].oldBytes, ch->offset, at, want, out);

  o->second.position = at + static_cast<int64_t>(want);
  // The target stopped after the bytes it had, so it is moved to the position the caller expects.
  if (disk != want) {
    if (IoStatus s = target_.Seek(f, o->second.position); !s.ok()) return s;
  }
  *got = want;
  return IoStatus::Ok();
}

IoStatus ReplayEnv::AnnounceWrites(FileHandle f, const PlannedWrite* w, size_t count) {
  size_t held = 0;
  auto o = following() ? open_.find(f) : open_.end();
  if (o != open_.end()) {
    // Looks ahead without moving next_; the entries are passed over when the writes themselves
    // arrive. Only a leading stretch counts: if the first 3 of 5 match, the last 2 are announced.
    for (size_t step = next_; held < count && step < end_; ++step, ++held) {
      if (entries_->type(step) != EntryType::kWrite) break;
      const JournalEntry due = (*entries_)[step];
      if (NormalPath(due.path) != o->second.path || due.offset != w[held].offset ||
          due.newBytes.size() != w[held].length ||
          !std::equal(due.newBytes.begin(), due.newBytes.end(), w[held].bytes)) {
        break;
      }
    }
  }
  return target_.AnnounceWrites(f, w + held, count - held);
}

IoStatus ReplayEnv::Write(FileHandle f, const void* buf, size_t n, size_t* put) {
  if (following()) {
    auto o = open_.find(f);
    const JournalEntry due = Next();
    const uint8_t* bytes = static_cast<const uint8_t*>(buf);
    // Offset, length and bytes must all agree. The length is compared first so that std::equal
    // stays within buf.
    if (o != open_.end() && due.type == EntryType::kWrite && NormalPath(due.path) == o->second.path &&
        due.offset == o->second.position && due.newBytes.size() == n &&
        std::equal(due.newBytes.begin(), due.newBytes.end(), bytes)) {
      // On the board already: only the position moves on.
      const int64_t end = o->second.position + static_cast<int64_t>(n);
      IoStatus s = target_.Seek(f, end);
      if (!s.ok()) {
        *put = 0;
        return s;
      }
      o->second.position = end;
      *put = n;
      // Comes after the last use of `o`, since finishing the journal clears open_.
      PassOver();
      return s;
    }
    Depart(o != open_.end() ? o->second.path : std::string());
  }
  return target_.Write(f, buf, n, put);
}

IoStatus ReplayEnv::Close(FileHandle f) {
  open_.erase(f);
  return target_.Close(f);
}

EntryKind ReplayEnv::Stat(const std::string& path) {
  return MissingNow(path) ? EntryKind::kMissing : target_.Stat(path);
}

bool ReplayEnv::ListDirectory(const std::string& dir, std::vector<std::string>* names) {
  if (!target_.ListDirectory(dir, names)) return false;
  if (following()) {
    // The target also lists files whose create is still ahead. Names come without their directory,
    // so each is joined to it before the lookup by path.
    names->erase(std::remove_if(names->begin(), names->end(),
                                [&](const std::string& name) { return MissingNow(Joined(dir, name)); }),
                 names->end());
  }
  return true;
}

}  // namespace kora
