// Appends the run's entries to KORA.JNL through the Env below the journaled
// one (the journal is never journaled itself).
//
// Each entry goes out in one write before the change it describes, so the
// board's own writes keep their order; writes announced together go out as
// one write of all their entries (group commit) before the first of them is
// made. A failure to append ends the run before the change, as a failure of
// KORA.JNL. Flush() makes what was
// appended durable (called at the end of every pass): a power loss can only
// lose the entries of the pass that was running.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>

#include "journal/journal_env.h"
#include "journal/journal_format.h"

namespace kora {

class JournalWriter : public ChangeListener {
 public:
  explicit JournalWriter(Env& env) : env_(env) {}
  ~JournalWriter() override;

  // A fresh journal at `hostPath`, replacing one that is there, made when
  // the run first announces a change: a run that changes nothing leaves the
  // journal of the last run that did (and with it that run's undo).
  void Start(const std::string& hostPath, const JournalHeader& header);
  // The journal at `hostPath`, appended to after its first `validLength` bytes.
  void Continue(const std::string& hostPath, uint64_t validLength);
  bool active() const { return file_ != NO_FILE || pending_; }
  // The journal file was made or continued by this writer.
  bool made() const { return made_; }
  // Called when it is: the board may change from then on.
  void SetMadeNotice(std::function<void()> notice) { madeNotice_ = std::move(notice); }

  void Append(const JournalEntry& entry);
  void Flush();
  // Writes the header's state and flushes.
  void SetState(JournalState state);
  // Sets the header's flags (in the file, or in the header still to be made).
  void SetFlags(uint8_t flags);
  void Close();

  void BeforeWrite(const WriteEvent& event) override;
  void BeforeWrites(const WriteEvent* events, size_t count) override;
  void BeforeCreate(const CreateEvent& event) override;

  // `hostPath` as this journal keeps it.
  const std::string& KeptPath(const std::string& hostPath);

 private:
  void WriteAt(uint64_t offset, const ByteVector& bytes);
  void MakeFile();
  void AppendEncoded(const ByteVector& bytes, bool change);
  [[noreturn]] void Fail(const IoStatus& status) const;

  Env& env_;
  std::string path_;
  FileHandle file_ = NO_FILE;
  uint64_t end_ = 0;
  bool pending_ = false;     // started, the file not made yet
  bool made_ = false;
  std::function<void()> madeNotice_;
  ByteVector pendingBytes_;  // the header and the entries before the first change
  std::unordered_map<std::string, std::string> keptPaths_;  // host path -> as kept
  ByteVector entry_;         // the write entry being encoded
  ByteVector batch_;         // the entries of writes announced together
};

}  // namespace kora
