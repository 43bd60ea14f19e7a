// KORA.JNL: the run journal, in the board's data directory.
//
// Written ahead of the changes: a run appends an entry before the write it
// describes, so after any stop the journal knows every write that may have
// reached the board. It is what an interrupted run is finished from and what
// an undo restores from.
//
// Header, 32 bytes:
//   offset size type     meaning
//   0      8    char[8]  magic "KORAJNL" 1Ah
//   8      2    u16      version, 1
//   10     1    u8       state: 0 running, 1 complete, 2 undone, 3 undo begun
//   11     1    u8       flags: bit 0, it holds skipped marks not made yet
//                        (entries 7 without a matching 8)
//   12     4    i32      the run's start (UnixTime)
//   16     2    u16      options of the run: bit 0 /E, 1 /M, 2 /V, 3 /S, 4 /C,
//                        5 /OD, 6 /OL
//   18     2    u16      the days of /W (0: no warnings)
//   20     12   -        0
//
// Then entries, each: u8 kind, u32 payload length, the payload, u32 NameCrc
// of kind, length and payload. Reading stops at the first entry that is cut
// short or whose checksum fails (a stop in the middle of an append).
//   kind 1 pass begins, 2 pass ends:  u8 pass (RunPass)
//   kind 3 write:   u16 path length, host path, i64 offset, i64 file size
//                   before (-1: the write lay wholly inside the file), u32 old length, u32 new length, the old bytes
//                   (those that were in the file: past its end they are
//                   absent), the new bytes
//   kind 4 create:  u16 path length, host path, u8 1 when the file existed,
//                   u32 length, its previous bytes
//   kind 5 deleted user: u32 realNameCrc, u32 handleCrc, i32 userNumber,
//                   u32 recordIndex, u16 rule (1-based), i32 days inactive,
//                   694 bytes: the user record as it is written
//   kind 6 votes adjusted: u32 recordIndex
//   kind 7 mark skipped: u16 path length, host path of the base's control
//                   file, u8 base type (1 JAM, 2 Squish), u8 1 when carried
//                   from an earlier run's journal, u16 length, the base's DOS
//                   path, i32 message number, i64 header offset, u32 receiver
//                   and u32 sender NameCrc
//   kind 8 mark resolved (made, or no longer to be made): as kind 7
//   kind 9 user kept (answered N at the /C prompt): u32 recordIndex
//   kind 10 warning: written before the writes of the append it announces
//                   (the writes that follow it in the base's files are that
//                   append's): u8 base type (1 JAM, 2 Squish), u16 path
//                   length, host path of the base's control file (.JHR,
//                   .SQD), u16 length, the receiver's handle, u32 user
//                   record, then where the message goes:
//                   JAM:    u32 index record, u32 message number, i64 header
//                           offset, i64 header bytes, i64 text offset, i64
//                           text bytes, u32 modCounter, u32 activeMsgs after it
//                   Squish: u32 index record, u32 umsgid, i64 frame offset,
//                           i64 frame bytes, i64 previous frame, u32 num_msg
//                           after it
//   kind 11 writes announced together, to one file: u16 path length, host
//                   path, u32 n, then n times: i64 offset, i64 file size
//                   before (-1 as above), u32 old length, u32 new length, the
//                   old bytes, the new bytes. Each stands among the entries
//                   as a write entry of its own. All n are in the journal
//                   before the first is made, so when the journal ends with
//                   them any of them may be made, not made or made in part
//   kind 12 write, the new bytes as changes to the old: as kind 3 up to the
//                   old bytes (the write lay wholly inside the file), then
//                   u32 k and k stretches, each u32 start in the write, u32
//                   length, its new bytes; elsewhere the new bytes are the
//                   old. Stands among the entries as a write entry; written
//                   for a long record of which only a few bytes change
// All numbers little-endian.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/deleted_user.h"
#include "msgbase/skipped_mark.h"
#include "msgbase/jam_append.h"
#include "msgbase/squish_append.h"
#include "util/calendar.h"

namespace kora {

constexpr uint32_t JOURNAL_HEADER_SIZE = 32;
constexpr uint16_t JOURNAL_VERSION = 1;
constexpr uint32_t JOURNAL_STATE_OFFSET = 10;
constexpr uint32_t JOURNAL_FLAGS_OFFSET = 11;
constexpr uint8_t JOURNAL_HOLDS_SKIPPED_MARKS = 1;
// The file size of a write entry whose bytes all lay inside the file: the
// write left the size as it was.
constexpr int64_t WRITE_INSIDE_FILE = -1;
inline constexpr const char* JOURNAL_FILE_NAME = "KORA.JNL";

enum class JournalState : uint8_t { kRunning = 0, kComplete = 1, kUndone = 2, kUndoing = 3 };

enum JournalOption : uint16_t {
  JOURNAL_SKIP_EMAIL = 1, JOURNAL_SKIP_SELECTIONS = 2, JOURNAL_SKIP_VOTES = 4, JOURNAL_SKIP_SHORT_MESSAGES = 8,
  JOURNAL_CONFIRM_DELETIONS = 16, JOURNAL_OVERRIDE_NO_DELETION = 32, JOURNAL_OVERRIDE_LOCKED_OUT = 64
};

struct JournalHeader {
  JournalState state = JournalState::kRunning;
  uint8_t flags = 0;
  UnixTime runStart = 0;
  uint16_t options = 0;
  uint16_t warnDays = 0;
};

enum class EntryType : uint8_t {
  kPassBegins = 1, kPassEnds = 2, kWrite = 3, kCreate = 4, kDeletedUser = 5, kVotesAdjusted = 6,
  kMarkSkipped = 7, kMarkResolved = 8, kUserKept = 9, kWarning = 10,
  kWrites = 11,       // in the file only: its writes are listed as kWrite entries
  kWriteChanges = 12  // in the file only: listed as a kWrite entry
};

// A warning's append, as kind 10 keeps it (the control file in `path`).
struct JournalWarning {
  uint8_t baseType = 0;  // BASE_TYPE_JAM or BASE_TYPE_SQUISH
  Text handle;
  int32_t recordIndex = 0;
  JamAppended jam;
  SquishAppended squish;
};

using ByteVector = std::vector<uint8_t>;

// One entry; the fields its kind does not use stay empty.
struct JournalEntry {
  EntryType type = EntryType::kPassBegins;
  uint8_t pass = 0;
  std::string path;
  int64_t offset = 0;
  int64_t sizeBefore = 0;
  ByteVector oldBytes;    // write: what was there; create: the previous content
  ByteVector newBytes;    // write only
  bool existed = false;   // create only
  DeletedUser user;       // deleted user; votes adjusted, user kept (recordIndex)
  uint16_t rule = 0;      // 1-based
  int32_t daysInactive = 0;
  ByteVector userRecord;  // deleted user: the record as written
  SkippedMark mark;       // mark skipped, resolved (controlFile as path)
  JournalWarning warning;  // warning
};

ByteVector EncodeHeader(const JournalHeader& header);
ByteVector EncodeEntry(const JournalEntry& entry);
// A write entry straight from the bytes of the write, into `out` (replaced).
void EncodeWriteEntry(const std::string& path, int64_t offset, int64_t sizeBefore,
                      const ByteVector& oldBytes, const uint8_t* newBytes, size_t newLength,
                      ByteVector& out);
// An entry of `count` writes announced together to the file at `path`, into
// `out` (replaced): begun, each write added, then finished.
void BeginWritesEntry(const std::string& path, uint32_t count, ByteVector& out);
void AddToWritesEntry(int64_t offset, int64_t sizeBefore, const ByteVector& oldBytes, const uint8_t* newBytes,
                      size_t newLength, ByteVector& out);
void FinishWritesEntry(ByteVector& out);

struct ParsedJournal;

// Where the entries' bytes are read from when asked for: the journal's bytes
// in memory, or the journal file itself (a block at a time).
class JournalSource {
 public:
  virtual ~JournalSource() = default;
  // Exactly `n` bytes at `offset`, valid until the next call; a source that
  // cannot give them ends the run.
  virtual const uint8_t* Fetch(uint64_t offset, size_t n) const = 0;
};

// The entries of a journal, each decoded when asked for: a maximal board's
// journal holds over a million writes and tens of megabytes, so only each
// entry's kind is kept, and the place of every 64th; the places of the others
// are found from there, a block of 64 at a time, whichever way the entries
// are walked. Each write of an entry of writes announced together is an
// entry of its own.
class JournalEntries {
 public:
  static constexpr size_t STRIDE = 64;

  size_t size() const { return count_; }
  EntryType type(size_t i) const;
  JournalEntry operator[](size_t i) const;
  // Paths are then given as host paths, for the journal at `journalHostPath`.
  void SetJournalPath(std::string journalHostPath) { journalPath_ = std::move(journalHostPath); }

 private:
  friend class JournalParser;
  // Where an entry lies: the entry in the file that holds it, and for one of
  // writes announced together, where in that entry the write starts (0 for
  // an entry of its own).
  struct Place {
    uint64_t entry = 0;
    uint32_t at = 0;
  };
  void Add(Place place, uint8_t type);
  // The places of the entries of a block of STRIDE.
  void FindBlock(size_t block) const;
  // The place of the first entry at or after `p`; the one after `p`.
  Place Settle(Place p) const;
  Place After(Place p) const;

  std::shared_ptr<const JournalSource> source_;
  std::vector<Place> checkpoints_;  // of entries 0, STRIDE, 2 STRIDE...
  uint64_t end_ = 0;                // where the whole entries end
  std::vector<uint8_t> types_;      // two kinds to a byte, the first in the low half
  size_t count_ = 0;
  std::string journalPath_;
  mutable size_t block_ = SIZE_MAX;
  mutable std::vector<Place> blockPlaces_;
  mutable uint64_t checked_ = UINT64_MAX;  // the entry in the file last checked
};

struct ParsedJournal {
  JournalHeader header;
  JournalEntries entries;
  uint64_t validLength = 0;  // header and whole entries: where the next append goes
  // The entries of the writes announced together last (kind 11): from
  // lastBatch, lastBatchLength of them; none when no writes were announced
  // together. (An entry of them cut short holds none: none was made.)
  size_t lastBatch = SIZE_MAX;
  size_t lastBatchLength = 0;
};

// The write entries whose writes may not all have reached the board when the
// journal ends: those of the writes announced together last, when the journal
// ends with them; else the last write entry, when there is one. In order.
std::vector<size_t> UnfinishedWrites(const ParsedJournal& journal);
// The journal ends with writes announced together.
bool EndsWithWritesTogether(const ParsedJournal& journal);

// Nothing when the bytes are not a journal (no magic, another version, too short).
std::optional<ParsedJournal> ParseJournal(ByteVector bytes);

class Env;
// The same, read from the journal file at `hostPath` a block at a time; its
// entries are read from the file when asked for, through a handle kept open
// as long as they are. A file that cannot be read ends the run.
std::optional<ParsedJournal> ParseJournalFile(Env& env, const std::string& hostPath);

}  // namespace kora
