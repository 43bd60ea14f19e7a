#include "journal/resume.h"

#include <algorithm>

#include "board/record_file.h"
#include "board/voting.h"
#include "journal/file_bytes.h"
#include "msgbase/jam.h"
#include "msgbase/region_lock.h"

namespace kora {
namespace {

constexpr const char* WHERE = "FinishInterruptedRun";

// The write the journal announced last may not have reached the file, or
// only in part (a short write, a stop in the middle of it): made whole when
// every byte it covers is still one it replaced or one it writes, and the file
// has not moved past the sizes the write could leave.
bool WriteUnfinished(RecordFile& file, const JournalEntry& w) {
  const ByteVector now = BytesAt(file, w.offset, w.newBytes.size(), WHERE);
  if (now == w.newBytes) return false;
  for (size_t i = 0; i < now.size(); ++i) {
    if (now[i] != w.newBytes[i] && (i >= w.oldBytes.size() || now[i] != w.oldBytes[i])) return false;
  }
  if (w.sizeBefore == WRITE_INSIDE_FILE) return now.size() == w.newBytes.size();
  const int64_t size = file.SizeBytes(WHERE);
  const int64_t end = w.offset + static_cast<int64_t>(w.newBytes.size());
  return size >= w.sizeBefore && size <= std::max(w.sizeBefore, end);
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

void CompleteLastWrite(Env& env, const ParsedJournal& j) {
  size_t lastWrite = j.entries.size();
  for (size_t i = 0; i < j.entries.size(); ++i) {
    if (j.entries.type(i) == EntryType::kWrite) lastWrite = i;
  }
  if (lastWrite == j.entries.size()) return;
  const JournalEntry last = j.entries[lastWrite];
  CompleteWrite(env, last);
  CompleteJamMark(env, last);
}

std::optional<UnfinishedDeletion> FindUnfinishedDeletion(const ParsedJournal& j, size_t at,
                                                         const std::string& usersPath, bool skipVotes) {
  const JournalEntry d = j.entries[at];
  const int64_t recordOffset = int64_t{d.user.recordIndex} * USER_RECORD_SIZE;
  UnfinishedDeletion u;
  u.votesDone = skipVotes;
  for (size_t i = at + 1; i < j.entries.size(); ++i) {
    if (j.entries.type(i) != EntryType::kVotesAdjusted && j.entries.type(i) != EntryType::kWrite) continue;
    const JournalEntry e = j.entries[i];
    if (e.type == EntryType::kVotesAdjusted) u.votesDone = true;
    if (e.type == EntryType::kWrite && e.path == usersPath && e.offset == recordOffset) return std::nullopt;
  }
  u.recordIndex = static_cast<int32_t>(d.user.recordIndex);
  std::copy(d.userRecord.begin(), d.userRecord.end(), u.record.bytes.begin());
  return u;
}

void ClearVotesTakenOff(const ParsedJournal& j, size_t at, const std::string& votingPath,
                        UserRecord& user) {
  for (size_t i = at + 1; i < j.entries.size(); ++i) {
    if (j.entries.type(i) != EntryType::kWrite) continue;
    const JournalEntry e = j.entries[i];
    if (e.path != votingPath) continue;
    const int64_t question = e.offset / VOTING_RECORD_SIZE;
    for (int64_t q = 0; q <= question && q < VOTE_QUESTIONS; ++q) user.setVote(static_cast<int>(q), 0);
  }
}

ReportedUser FinishedUser(const JournalEntry& d) {
  UserRecord record;
  std::copy(d.userRecord.begin(), d.userRecord.end(), record.bytes.begin());
  return ReportedUser{static_cast<int32_t>(d.user.recordIndex), d.user.userNumber,
                      record.handle(), record.realName(), d.rule, "", d.daysInactive, true};
}

}  // namespace kora
