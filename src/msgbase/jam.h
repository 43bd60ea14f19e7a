// A message base in the JAM format, as far as the e-mail purge reads and
// marks it. A base whose path without extension is P has four files:
//
//   file   record size  use here
//   P.JDX  8            the index, read by record number
//   P.JLR  16           last-read records: opened (created when missing), never read or written
//   P.JHR  1            the header block at offset 0, then the message headers
//   P.JDT  1            message texts: opened (created when missing), never read or written
//
// Header block, bytes 0..1023 of P.JHR. An existing block is read and left as
// it is, except for the two counters that marking a message changes:
//   offset size type  field        in a block created here
//   0      4    bytes signature    4Ah 41h 4Dh 00h ("JAM" and a zero byte); not compared when read
//   4      4    u32   dateCreated  UnixNow
//   8      4    u32   modCounter   0; +1 for every message this program marks deleted
//   12     4    u32   activeMsgs   0; -1 (never below 0) for every message marked deleted
//   16     4    u32   passwordCrc  FFFFFFFFh (no password)
//   20     4    u32   baseMsgNum   1 (message numbers start at 1)
//   24     1000 -     reserved     zero; never touched in an existing block
//
// Index record n of P.JDX (8 bytes); message n is the one it points to:
//   0      4    u32   toCrc        not used here
//   4      4    i32   hdrOffset    place of the message header in P.JHR; below 1024, or a
//                                  header not wholly inside P.JHR: the message is skipped
//
// Message header, 76 bytes at hdrOffset in P.JHR:
//   0      8    -     (signature, revision, reserved)   never touched
//   8      4    i32   subfieldLen  bytes of subfields behind the 76 bytes
//   12     40   -     (none)       never touched
//   52     4    u32   attribute    bit 31 (JAM_MSG_DELETED) marks the message deleted
//   56     20   -     (none)       never touched
//
// Subfields stand one after another behind the header, subfieldLen bytes in all:
//   0      2    u16   loId         kind: 2 sender name, 3 receiver name
//   2      2    u16   hiId         not used here
//   4      4    u32   datLen       data bytes that follow (the text, no terminator)
//
// P.JDX, P.JLR and P.JDT are never written; of P.JHR only a created header
// block, the two counters and a marked header's attribute are. Every write
// into P.JHR is made under the lock of its first byte (msgbase/region_lock.h),
// except the block written into an empty P.JHR. Adding a message is
// msgbase/jam_append.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "board/record_file.h"
#include "msgbase/base_files.h"
#include "msgbase/region_lock.h"
#include "msgbase/share.h"
#include "platform/env.h"
#include "util/text.h"

namespace kora {

constexpr uint32_t JAM_SENDER_NAME = 2, JAM_RECEIVER_NAME = 3;
constexpr uint32_t JAM_MSG_DELETED = 0x80000000u;
constexpr uint32_t JAM_HEADER_INFO_SIZE = 1024;
constexpr uint32_t JAM_INDEX_RECORD_SIZE = 8;
constexpr uint32_t JAM_LASTREAD_RECORD_SIZE = 16;
constexpr uint32_t JAM_MESSAGE_HEADER_SIZE = 76;
constexpr uint32_t JAM_SUBFIELD_HEADER_SIZE = 8;

// The attribute field of a message header (JAM_MESSAGE_HEADER_SIZE bytes).
uint32_t JamMessageAttribute(const uint8_t* header);

// Counts one message marked deleted out of the header block's counters, with
// P.JHR open in records of one byte and its lock held: modCounter +1,
// activeMsgs -1 (never below 0). The counters are read afresh from the file
// into counters[0..7], changed there and written back; the rest of the block
// stays as it is.
void CountOutDeletedMessage(RecordFile& jhr, uint8_t* counters, const char* where);

// One JAM base at a time. The buffers, the last search result and lockHeld
// keep their contents across Close and the next Open (the object lives for
// the whole run); they are all zero at the start.
class JamBase {
 public:
  JamBase(Env& env, ShareState& share);

  // Switches the run to the shared open mode, then opens P.JDX, P.JLR, P.JHR
  // and P.JDT in this order, creating each one that does not exist.
  // basePath comes from MAREAS.DAT and stays on the board's drives.
  // The files are named as ChooseBaseFiles says (base_files.h).
  void Open(const BoardDrives& board, const Text& basePath);
  // What the last Open created, and the sets of files it found.
  const BaseOpenNotes& openNotes() const { return notes_; }
  // Closes the four files; a failed close ends the run (CloseJamBase).
  void Close();
  // Whole index records in P.JDX.
  int32_t MessageCount();
  // Reads the header block, or, when P.JHR is shorter than 1024 bytes, makes
  // a new one and writes it (under the lock unless P.JHR is empty; when the
  // lock fails the new block stays in memory only).
  void ReadHeaderInfo();
  // Reads index record n (when there is one; otherwise the index buffer keeps
  // the previous record) and the message header it points to. False, with
  // nothing read, when that header does not lie wholly inside P.JHR behind
  // the header block.
  bool ReadMessageHeader(int32_t n);
  // Searches the subfields of the header last read for the first one whose
  // loId is id; its text (at most 255 characters) becomes foundSubfieldText,
  // the empty text when there is none.
  void FindSubfield(uint32_t id);
  const Text& foundSubfieldText() const { return foundText_; }
  // Under the lock: reads message n's header afresh, sets JAM_MSG_DELETED,
  // writes it back and, when the bit was clear, counts the message out of the
  // header block's counters. Reading afresh keeps a change another program
  // made since ReadMessageHeader. False when the lock could not be had or the
  // header is no longer wholly inside P.JHR; nothing is written then.
  bool MarkMessageDeleted(int32_t n);
  bool lockHeld() const { return lockHeld_; }
  // The last MarkMessageDeleted wrote nothing because another program held
  // the lock through every attempt.
  bool lockRefused() const { return lockRefused_; }
  // Told of every wait for the lock of P.JHR.
  void SetLockWaitNotice(LockWaitNotice notice) { waitNotice_ = std::move(notice); }
  // The host path of the open P.JHR.
  const std::string& headerFilePath() const { return jhr_->hostPath(); }

  // The buffers, for looking at what was read.
  const std::array<uint8_t, JAM_HEADER_INFO_SIZE>& headerInfo() const { return headerInfo_; }
  const std::array<uint8_t, JAM_INDEX_RECORD_SIZE>& indexRecord() const { return index_; }
  const std::array<uint8_t, JAM_MESSAGE_HEADER_SIZE>& messageHeader() const { return header_; }
  // loId FFFFh when the last search found nothing.
  const std::array<uint8_t, JAM_SUBFIELD_HEADER_SIZE>& foundSubfieldHeader() const { return foundHeader_; }
  int32_t currentHeaderOffset() const { return currentHeaderOffset_; }
  int32_t indexRecordNumber() const { return indexRecordNumber_; }

 private:
  void ReadIndexRecord(int32_t n, bool fresh);
  void WriteHeaderInfo();
  // True when a 76-byte header at h lies wholly inside P.JHR behind the block.
  bool HeaderFits(int64_t h, const char* where);

  Env& env_;
  ShareState& share_;
  BaseOpenNotes notes_;
  std::optional<RecordFile> jdx_, jlr_, jhr_, jdt_;
  int32_t indexRecordNumber_ = 0;
  int32_t currentHeaderOffset_ = 0;
  std::array<uint8_t, JAM_INDEX_RECORD_SIZE> index_{};
  std::array<uint8_t, JAM_HEADER_INFO_SIZE> headerInfo_{};
  std::array<uint8_t, JAM_MESSAGE_HEADER_SIZE> header_{};
  std::array<uint8_t, JAM_SUBFIELD_HEADER_SIZE> foundHeader_{};
  Text foundText_;
  bool lockHeld_ = false;
  bool lockRefused_ = false;
  LockWaitNotice waitNotice_;
};

}  // namespace kora
