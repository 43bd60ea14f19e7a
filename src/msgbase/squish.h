// A message base in the Squish format, as far as the e-mail purge reads and
// marks it and the selection repair resets its last-read records. A base
// whose path without extension is P has three files:
//
//   file   record size  use here
//   P.SQI  12           the index, read by record number; never written
//   P.SQL  4            last-read records, one u32 per user number; written without a lock
//   P.SQD  1            the base header at offset 0, then one frame per message
//
// Base header, the first 256 bytes of P.SQD (a P.SQD shorter than 132 bytes
// has none). An existing header is read and never written:
//   offset size type  field      in a header created here
//   0      2    u16   len        256; of an existing header this many bytes, at most 256, are read
//   2      18   -     (none)     zero
//   20     4    u32   uid        1 (the next message number)
//   24     96   -     (none)     zero
//   120    4    u32   endFrame   256
//   124    6    -     (none)     zero
//   130    2    u16   szSqhdr    28 (the size of a frame header)
//   132    124  -     (none)     zero
//
// Index record n of P.SQI (12 bytes); message n is the one it points to:
//   0      4    i32   ofs        place of the message's frame in P.SQD; below the base
//                                header's len (e.g. a blank record): the message is skipped
//   4      4    u32   umsgid     not used here
//   8      4    u32   hash       not used here
//
// Frame header at ofs. frameHeaderLength bytes of it are read and written:
// the smaller of szSqhdr and 28, or 0 when this base's header holds no szSqhdr.
//   0      4    u32   id         AFAE4453h in every frame header written; not compared when read
//   4      20   -     (links and lengths)   never touched
//   24     2    u16   frameType  1 (FRAME_FREE) marks the message
//   26     2    -     (none)     never touched
//
// Message header, 238 bytes at ofs + szSqhdr; only read:
//   0      4    -     (none)     not used here
//   4      36   bytes from       sender name, the bytes in front of the first zero byte
//   40     36   bytes to         receiver name, the same way
//   76     162  -     (none)     not used here
//
// Last-read record k of P.SQL (4 bytes): u32, the record of user number k + 1.
//
// Every write into P.SQD is made under the lock of its first byte
// (msgbase/region_lock.h), except a base header written into an empty P.SQD.
// Adding a message is msgbase/squish_append.h.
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

constexpr uint32_t SQUISH_FRAME_ID = 0xAFAE4453u;
constexpr uint16_t FRAME_FREE = 1;
constexpr uint32_t LASTREAD_RESET = 0xFFFFFFFFu;
constexpr uint32_t SQUISH_BASE_HEADER_SIZE = 256;
constexpr uint32_t SQUISH_MIN_HEADER_BYTES = 132;
constexpr uint32_t SQUISH_INDEX_RECORD_SIZE = 12;
constexpr uint32_t SQUISH_LASTREAD_RECORD_SIZE = 4;
constexpr uint32_t SQUISH_FRAME_HEADER_SIZE = 28;
constexpr uint32_t SQUISH_MESSAGE_HEADER_SIZE = 238;

// One Squish base at a time. The buffers and lockHeld keep their contents
// across Close and the next Open (the object lives for the whole run); they
// are all zero at the start. What is known of the open base's header is not
// kept across Open: a frame is never read with another base's szSqhdr.
class SquishBase {
 public:
  SquishBase(Env& env, ShareState& share);

  // Switches the run to the shared open mode, then opens P.SQI, P.SQL and
  // P.SQD in this order, creating each one that does not exist.
  // basePath comes from MAREAS.DAT and stays on the board's drives.
  // The files are named as ChooseBaseFiles says (base_files.h).
  void Open(const BoardDrives& board, const Text& basePath);
  // What the last Open created, and the sets of files it found.
  const BaseOpenNotes& openNotes() const { return notes_; }
  // Closes the three files; a failed close ends the run (CloseSquishBase).
  void Close();
  // Whole index records in P.SQI.
  int32_t MessageCount();
  // Reads the base header, or, when P.SQD is shorter than 132 bytes, makes a
  // new one and writes it (under the lock unless P.SQD is empty; when the
  // lock fails the new header stays in memory only).
  void ReadBaseHeader();
  // Reads index record n (when there is one; otherwise the index buffer keeps
  // the previous record), the frame header and the message header. False,
  // with nothing read, when the record's ofs lies inside the base header. A
  // frame running past the end of P.SQD ends the run (error 100).
  bool ReadMessageHeader(int32_t n);
  Text fromName() const;
  Text toName() const;
  // Under the lock: reads message n's frame header afresh, types the frame
  // free, sets its id and writes it back; reading afresh keeps a change
  // another program made since ReadMessageHeader. False, with nothing
  // written, when the lock could not be had, the record's ofs lies inside the
  // base header, or no frame header bytes are known to be there.
  bool MarkMessageFree(int32_t n);
  // The last MarkMessageFree wrote nothing because another program held the
  // lock through every attempt.
  bool lockRefused() const { return lockRefused_; }
  // Told of every wait for the lock of P.SQD.
  void SetLockWaitNotice(LockWaitNotice notice) { waitNotice_ = std::move(notice); }
  // The host path of the open P.SQD.
  const std::string& dataFilePath() const { return sqd_->hostPath(); }
  // Writes value as last-read record k when k is at most the record count
  // (k equal to it appends); otherwise nothing. No lock.
  void WriteLastRead(int32_t k, uint32_t value);
  // The same for every record k of `records`, in order, decided a batch at a
  // time (RecordWriteBatch): the record count is asked once for each batch
  // and grows with the batch's appends, and the batch's writes are then made.
  void WriteLastReads(const std::vector<int32_t>& records, uint32_t value);
  bool lockHeld() const { return lockHeld_; }

  // The bytes of a frame header read and written: min(szSqhdr, 28), taken
  // from this base's header; 0 while that header is not known to reach
  // szSqhdr (not read yet, or its len is below 132).
  uint32_t frameHeaderLength() const;
  const std::array<uint8_t, SQUISH_BASE_HEADER_SIZE>& baseHeader() const { return baseHeader_; }
  const std::array<uint8_t, SQUISH_INDEX_RECORD_SIZE>& indexRecord() const { return index_; }
  const std::array<uint8_t, SQUISH_FRAME_HEADER_SIZE>& frameHeader() const { return frame_; }
  const std::array<uint8_t, SQUISH_MESSAGE_HEADER_SIZE>& messageHeader() const { return message_; }
  int64_t currentFrameOffset() const { return currentFrameOffset_; }

 private:
  void ReadIndexRecord(int32_t n, const char* where, bool fresh = false);
  void WriteBaseHeader();
  // The frame offset of the index buffer, or nullopt when it lies inside the
  // base header.
  std::optional<int64_t> FrameOffset() const;
  uint16_t szSqhdr() const;

  Env& env_;
  ShareState& share_;
  BaseOpenNotes notes_;
  std::optional<RecordFile> sqi_, sql_, sqd_;
  // The len of the open base's header (256 for one made here); 0 until it is
  // read or made.
  uint16_t headerLen_ = 0;
  int64_t currentFrameOffset_ = 0;
  std::array<uint8_t, SQUISH_INDEX_RECORD_SIZE> index_{};
  std::array<uint8_t, SQUISH_BASE_HEADER_SIZE> baseHeader_{};
  std::array<uint8_t, SQUISH_FRAME_HEADER_SIZE> frame_{};
  std::array<uint8_t, SQUISH_MESSAGE_HEADER_SIZE> message_{};
  std::array<uint8_t, SQUISH_LASTREAD_RECORD_SIZE> lastRead_{};
  bool lockHeld_ = false;
  bool lockRefused_ = false;
  LockWaitNotice waitNotice_;
};

}  // namespace kora
