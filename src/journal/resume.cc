#include "journal/resume.h"

#include <algorithm>

#include "board/record_file.h"
#include "journal/file_bytes.h"
#include "msgbase/jam.h"
#include "msgbase/region_lock.h"
#include "passes/run_context.h"
#include "util/run_end.h"

namespace kora {
namespace {

constexpr const char* WHERE = "FinishInterruptedRun";

// The write the journal announced last may not have reached the file, or
// only in part (a short write, a stop in the middle of it): made whole when
// every byte it covers is still one it replaced or one it writes, and the file
// has not moved past the sizes the write could leave.
bool WriteUnfinished(RecordFile& file, const JournalEntry& w) {
  const ByteVector now = BytesAt(file, w.offset, w.newBytes.size(), WHERE);
  return now != w.newBytes && HoldsPartOf(file, w, now, WHERE);
}

void CompleteWrite(Env& env, const JournalEntry& w) {
  if (env.Stat(w.path) != EntryKind::kFile) return;
  RecordFile file(env, w.path.substr(w.path.find_last_of('/') + 1), 1);
  file.Open(w.path, OPEN_MODE_READ_WRITE, WHERE);
  if (WriteUnfinished(file, w)) {
    file.Seek(w.offset, WHERE);
    file.WriteFull(w.newBytes.data(), static_cast<uint32_t>(w.newBytes.size()), WHERE);
  }
  file.CloseChecked(WHERE);
}

// Marking a JAM message writes its header, then the base's two counters. A
// run stopped between the two leaves a marked message that a repeated purge
// skips as marked already: the counters are brought up to date here.
void CompleteJamMark(Env& env, const JournalEntry& w) {
  const Text name = UpperCase(w.path);
  if (name.size() < 4 || name.compare(name.size() - 4, 4, ".JHR") != 0) return;
  if (w.offset < JAM_HEADER_INFO_SIZE || w.newBytes.size() != JAM_MESSAGE_HEADER_SIZE ||
      w.oldBytes.size() != JAM_MESSAGE_HEADER_SIZE) {
    return;
  }
  if ((JamMessageAttribute(w.oldBytes.data()) & JAM_MSG_DELETED) != 0 ||
      (JamMessageAttribute(w.newBytes.data()) & JAM_MSG_DELETED) == 0) {
    return;
  }
  RecordFile jhr(env, w.path.substr(w.path.find_last_of('/') + 1), 1);
  jhr.Open(w.path, OPEN_MODE_READ_WRITE, WHERE);
  bool lockHeld = false;
  if (LockWithRetry(jhr, lockHeld)) {
    uint8_t counters[8];
    CountOutDeletedMessage(jhr, counters, WHERE);
    UnlockWithRetry(jhr, lockHeld);
  }
  jhr.CloseChecked(WHERE);
}

}  // namespace

std::vector<size_t> DeletedUserEntries(const ParsedJournal& j) {
  std::vector<size_t> deleted;
  for (size_t i = 0; i < j.entries.size(); ++i) {
    if (j.entries.type(i) == EntryType::kDeletedUser) deleted.push_back(i);
  }
  return deleted;
}

void CompleteLastChange(Env& env, const ParsedJournal& j, bool countJamMark) {
  if (EndsWithWritesTogether(j)) {
    for (size_t i : UnfinishedWrites(j)) CompleteWrite(env, j.entries[i]);
    return;
  }
  size_t last = j.entries.size();
  for (size_t i = 0; i < j.entries.size(); ++i) {
    if (j.entries.type(i) == EntryType::kWrite || j.entries.type(i) == EntryType::kCreate) last = i;
  }
  if (last == j.entries.size()) return;
  const JournalEntry change = j.entries[last];
  if (change.type == EntryType::kCreate) {
    // A file made anew that is not there yet; one that was there is left as
    // it is (it may hold what was written to it since).
    if (!change.existed && env.Stat(change.path) == EntryKind::kMissing) {
      FileHandle f = NO_FILE;
      IoStatus s = env.Create(change.path, &f);
      if (s.ok()) s = env.Close(f);
      if (!s.ok()) {
        throw IoFailure(s.dosError, WHERE, change.path.substr(change.path.find_last_of('/') + 1), change.path,
                        s.hostText);
      }
    }
    return;
  }
  CompleteWrite(env, change);
  if (countJamMark) CompleteJamMark(env, change);
}

bool TakeUp::Ended(uint8_t pass) const { return std::find(ended.begin(), ended.end(), pass) != ended.end(); }

TakeUp WhereToTakeUp(const ParsedJournal& j) {
  TakeUp t;
  std::optional<size_t> search;
  size_t afterLastEnd = 0;
  for (size_t i = 0; i < j.entries.size(); ++i) {
    const EntryType type = j.entries.type(i);
    if (type == EntryType::kWrite || type == EntryType::kCreate) t.lastChange = i;
    if (type != EntryType::kPassBegins && type != EntryType::kPassEnds) continue;
    const uint8_t pass = j.entries[i].pass;
    if (type == EntryType::kPassBegins && pass == static_cast<uint8_t>(RunPass::kSearch) && !search) search = i;
    // The e-mail marks of earlier runs come before the run's own passes: the
    // next run makes those that are left.
    if (type == EntryType::kPassEnds && pass != static_cast<uint8_t>(RunPass::kSkippedMarks)) {
      if (!t.Ended(pass)) t.ended.push_back(pass);
      if (pass == static_cast<uint8_t>(RunPass::kDeletion)) t.deletionEnded = true;
      afterLastEnd = i + 1;
    }
  }
  if (t.deletionEnded) {
    t.from = afterLastEnd;
  } else {
    // The search and the deletion are followed again from the start.
    t.from = search.value_or(j.entries.size());
    t.ended.clear();
  }
  return t;
}

std::unordered_map<int32_t, bool> EarlierAnswers(const ParsedJournal& j) {
  std::unordered_map<int32_t, bool> answers;
  for (size_t i = 0; i < j.entries.size(); ++i) {
    const EntryType type = j.entries.type(i);
    if (type == EntryType::kDeletedUser || type == EntryType::kUserKept) {
      answers[static_cast<int32_t>(j.entries[i].user.recordIndex)] = type == EntryType::kDeletedUser;
    }
  }
  return answers;
}

ReportedUser FinishedUser(const JournalEntry& d) {
  UserRecord record;
  std::copy(d.userRecord.begin(), d.userRecord.end(), record.bytes.begin());
  return ReportedUser{static_cast<int32_t>(d.user.recordIndex), d.user.userNumber,
                      record.handle(), record.realName(), d.rule, "", d.daysInactive, true};
}

}  // namespace kora
