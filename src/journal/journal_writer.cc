/*
 * Holds a new journal in memory until the first change is announced, then puts the header and the
 * waiting entries out in one write, and appends later entries as they come. Start or Continue must
 * come first: with neither in force, entries are dropped. The end offset is kept here rather than
 * taken from the file's position, so the header's state and flags bytes can be rewritten between
 * appends. A failure of the Env is thrown as an IoFailure, except in the destructor, which ignores
 * it.
 */
#include "journal/journal_writer.h"

#include "journal/journal_paths.h"
#include "util/run_end.h"

namespace kora {
namespace {
constexpr const char* WHERE = "WriteJournal";
}  // namespace

JournalWriter::~JournalWriter() {
  if (file_ != NO_FILE) (void)env_.Close(file_);
}

void JournalWriter::Fail(const IoStatus& status) const {
  throw IoFailure(status.dosError, WHERE, JOURNAL_FILE_NAME, path_, status.hostText);
}

void JournalWriter::Start(const std::string& hostPath, const JournalHeader& header) {
  Close();
  // A kept path is worked out from the journal's own path, so the cache holds only while that
  // stays the same. Clearing it also ends the references KeptPath has given out.
  if (hostPath != path_) keptPaths_.clear();
  path_ = hostPath;
  pending_ = true;
  pendingBytes_ = EncodeHeader(header);
}

// AppendEncoded has already put the change's entry behind the header in pendingBytes_, so this one
// write carries both. The notice comes after that write has succeeded and before the caller makes
// its change.
void JournalWriter::MakeFile() {
  pending_ = false;
  made_ = true;
  IoStatus s = env_.Create(path_, &file_);
  if (!s.ok()) Fail(s);
  end_ = 0;
  WriteAt(0, pendingBytes_);
  if (madeNotice_) madeNotice_();
  end_ = pendingBytes_.size();
  pendingBytes_.clear();
}

void JournalWriter::Continue(const std::string& hostPath, uint64_t validLength) {
  Close();
  if (hostPath != path_) keptPaths_.clear();
  path_ = hostPath;
  made_ = true;
  IoStatus s = env_.OpenExisting(hostPath, false, &file_);
  if (!s.ok()) Fail(s);
  // Entries go in from validLength on, over whatever the file holds beyond it.
  end_ = validLength;
  if (madeNotice_) madeNotice_();
}

void JournalWriter::WriteAt(uint64_t offset, const ByteVector& bytes) {
  IoStatus s = env_.Seek(file_, static_cast<int64_t>(offset));
  size_t put = 0;
  if (s.ok()) s = env_.Write(file_, bytes.data(), bytes.size(), &put);
  // Fewer bytes put than asked for is a failure even with a good status: end_ would otherwise run
  // past what was written.
  if (s.ok() && put != bytes.size()) s = IoStatus::Error(ERR_DISK_WRITE, "short write");
  if (!s.ok()) Fail(s);
}

void JournalWriter::Append(const JournalEntry& entry) {
  // A resolved mark is one: the journal it stands in must replace the one
  // that still lists the mark as skipped.
  const bool change = entry.type == EntryType::kWrite || entry.type == EntryType::kCreate ||
                      entry.type == EntryType::kDeletedUser || entry.type == EntryType::kMarkResolved ||
                      entry.type == EntryType::kWarning;
  AppendEncoded(EncodeEntry(entry), change);
}

void JournalWriter::AppendEncoded(const ByteVector& bytes, bool change) {
  if (pending_) {
    pendingBytes_.insert(pendingBytes_.end(), bytes.begin(), bytes.end());
    if (change) MakeFile();
    return;
  }
  if (file_ == NO_FILE) return;
  WriteAt(end_, bytes);
  end_ += bytes.size();
}

const std::string& JournalWriter::KeptPath(const std::string& hostPath) {
  auto it = keptPaths_.find(hostPath);
  if (it == keptPaths_.end()) it = keptPaths_.emplace(hostPath, PathInJournal(path_, hostPath)).first;
  return it->second;
}

void JournalWriter::Flush() {
  if (file_ == NO_FILE) return;
  IoStatus s = env_.SyncData(file_);
  if (!s.ok()) Fail(s);
}

void JournalWriter::SetState(JournalState state) {
  // A journal still pending has no file, so its state stays as Start encoded it.
  if (file_ == NO_FILE) return;
  WriteAt(JOURNAL_STATE_OFFSET, ByteVector{static_cast<uint8_t>(state)});
  Flush();
}

void JournalWriter::SetFlags(uint8_t flags) {
  if (pending_) {
    pendingBytes_[JOURNAL_FLAGS_OFFSET] = flags;
  } else if (file_ != NO_FILE) {
    WriteAt(JOURNAL_FLAGS_OFFSET, ByteVector{flags});
  }
}

void JournalWriter::Close() {
  pending_ = false;
  pendingBytes_.clear();
  if (file_ == NO_FILE) return;
  FileHandle f = file_;
  // Cleared before the status is looked at: when Fail throws, the destructor must not close the
  // handle a second time.
  file_ = NO_FILE;
  IoStatus s = env_.Close(f);
  if (!s.ok()) Fail(s);
}

void JournalWriter::BeforeWrite(const WriteEvent& event) {
  if (file_ == NO_FILE && !pending_) return;
  EncodeWriteEntry(KeptPath(event.path), event.offset, event.sizeBefore, event.oldBytes, event.newBytes,
                   event.newLength, entry_);
  AppendEncoded(entry_, true);
}

void JournalWriter::BeforeWrites(const WriteEvent* events, size_t count) {
  if (count == 1) return BeforeWrite(events[0]);
  if (count == 0 || (file_ == NO_FILE && !pending_)) return;
  // Announced together, the writes are of one file.
  BeginWritesEntry(KeptPath(events[0].path), static_cast<uint32_t>(count), batch_);
  for (size_t i = 0; i < count; ++i) {
    const WriteEvent& e = events[i];
    AddToWritesEntry(e.offset, e.sizeBefore, e.oldBytes, e.newBytes, e.newLength, batch_);
  }
  FinishWritesEntry(batch_);
  AppendEncoded(batch_, true);
}

void JournalWriter::BeforeCreate(const CreateEvent& event) {
  JournalEntry e;
  e.type = EntryType::kCreate;
  e.path = KeptPath(event.path);
  e.existed = event.existed;
  e.oldBytes = event.previous;
  Append(e);
}

}  // namespace kora
