// Adding a private message to a Squish base while other programs may use it,
// and finding the messages KORA added before.
//
// A message always gets a new frame at the end of P.SQD: free frames are not
// reused, the oldest messages are never trimmed to a max_msg limit, and no
// byte of another message is written except the next_frame link of the last
// frame. All of it is done under the lock of P.SQD's first byte
// (msgbase/region_lock.h), held from before the base header is read until
// after it is written back, and every value the append depends on is read
// afresh under it.
//
// Order: the whole frame (header, message header, control information,
// text), the link from the last frame, the index record, the base header.
// Readers find messages through the index up to the base header's num_msg,
// and a chain walker meets the frame only once it is complete. A failure
// before the base header is written leaves a frame, maybe linked and
// indexed, beyond what the header counts: readers do not see it, and the next
// append (KORA's or another program's) takes the same link and index record
// for its own message.
//
// Base header, the first 256 bytes of P.SQD (see squish.h). The append checks
// it and writes it back with only these fields changed; every other byte
// stays as it was:
//   offset size type  field          checked / changed
//   0      2    u16   len            256..1023
//   4      4    u32   num_msg        = high_msg, at most 1,000,000; +1
//   8      4    u32   high_msg       +1
//   20     4    u32   uid            umsgid of the new message + 1
//   104    4    u32   begin_frame    the new frame when it is the first
//   108    4    u32   last_frame     the new frame
//   112    4    u32   free_frame     at most end_frame; never changed
//   116    4    u32   last_free_frame at most end_frame; never changed
//   120    4    u32   end_frame      nonzero; the end of the new frame
//   130    2    u16   sz_sqhdr       28, else no append
//
// Frame header written, 28 bytes at the new frame:
//   0      4    u32   id             AFAE4453h
//   4      4    u32   next_frame     0 (the last frame's next_frame becomes the new frame)
//   8      4    u32   prev_frame     the last frame, 0 for the first
//   12     4    u32   frame_length   = msg_length
//   16     4    u32   msg_length     238 + clen + text bytes
//   20     4    u32   clen           control information bytes, its NUL included
//   24     2    u16   frame_type     0 (a message)
//   26     2    u16   reserved       0
//
// Message header (XMSG), 238 bytes after the frame header:
//   0      4    u32   attr           MSGPRIVATE | MSGLOCAL | MSGUID
//   4      36   bytes from           sender, at most 35 bytes, zero-filled
//   40     36   bytes to             receiver, at most 36 bytes, zero-filled
//   76     72   bytes subject        at most 71 bytes, zero-filled
//   148    16   -     orig, dest     zero (no network addresses)
//   164    4    u16×2 date_written   DOS date word, then time word (local time)
//   168    4    u16×2 date_arrived   the same
//   172    2    i16   utc_ofs        0
//   174    40   u32   replyto, replies[9]  zero
//   214    4    u32   umsgid         the new message's number
//   218    20   bytes ftsc_date      "DD Mon YY  HH:MM:SS" and a zero byte
// then the control information "\x01PID: KORA <version>" with a zero byte,
// then the text: CR-ended lines and a zero byte.
//
// Index record written, record num_msg (from 0) of P.SQI, 12 bytes:
//   0      4    u32   ofs            the new frame
//   4      4    u32   umsgid
//   8      4    u32   hash           SquishHash of the receiver (bit 31: MSGREAD, never set here)
// Readers take only the first num_msg records, so whatever stands at and
// behind that record (a killed message's blank, a failed append's record) is
// written over, as the format's own library does; an index shorter than
// num_msg records stops the append.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/record_file.h"
#include "msgbase/outgoing_message.h"
#include "msgbase/share.h"
#include "msgbase/squish.h"
#include "platform/dos_path.h"
#include "platform/env.h"

namespace kora {

constexpr uint32_t SQUISH_MSGPRIVATE = 0x00000001u, SQUISH_MSGREAD = 0x00000004u;
constexpr uint32_t SQUISH_MSGLOCAL = 0x00000100u, SQUISH_MSGUID = 0x00020000u;
constexpr uint32_t SQUISH_MAX_MESSAGES = 1000000;

// The format's name hash of the receiver field, taken the way the format's
// own library takes it: over the bytes up to the first zero byte, each
// lower-cased in A..Z only; h = (h << 4) + c, the top nibble ORed back in
// (h |= g >> 24, h |= g) whenever it is set; the result without bit 31.
uint32_t SquishHash(std::string_view bytes);

// "05 Mar 24  14:37:22"; and the DOS date word and time word.
Text FtscDate(const LocalDateTime& t);
uint32_t PackedDosDate(const LocalDateTime& t);
// The inverse, for reading a message's date; a date before 1980 reads as
// written.
UnixTime UnpackDosDate(uint32_t packed);

// Where an appended message went, and the base's state right after it.
struct SquishAppended {
  int32_t indexRecord = 0;  // 0-based record of P.SQI
  uint32_t umsgid = 0;
  int64_t frameOffset = 0;    // in P.SQD
  int64_t frameBytes = 0;     // 28 + msg_length
  int64_t previousFrame = 0;  // the frame whose next_frame now points at it; 0 for none
  uint32_t numMsg = 0;        // the base header's num_msg as written
};

struct SquishAppendOutcome {
  AppendStatus status = AppendStatus::kRefused;
  std::string reason;
  SquishAppended place;
};

class SquishAppender {
 public:
  SquishAppender(Env& env, ShareState& share);

  // Opens the base at basePath (no extension). Missing files are created and
  // a missing base header written exactly as the e-mail purge does it,
  // through `base`, which is closed again; then P.SQI and P.SQD are opened
  // here.
  void Open(SquishBase& base, const BoardDrives& board, const Text& basePath);
  void Close();
  // Opens the base of an existing control file (P.SQD) by its host path,
  // the other files' names in the same letter case, creating nothing: false
  // when one of them is not there. For an undo.
  bool OpenExisting(const std::string& controlHostPath);

  // Every message among the first num_msg index records whose control
  // information names KORA as its PID and whose frame is not free, by
  // receiver, with its date_written.
  OwnMessages FindOwnMessages();

  // `beforeWrites` as for JamAppender::Append.
  SquishAppendOutcome Append(const OutgoingMessage& message,
                             const std::function<void(const SquishAppended&)>& beforeWrites = {});

  // Takes back messages one run appended, given in the order written: under
  // the lock, the last of them and every one before it that nothing else
  // came between get their frames typed free, as the e-mail purge marks
  // mail. When that is all of them, the link from the frame before the
  // first and the base header's num_msg, high_msg, uid, begin, last and end
  // frame go back to what they were before it (as an undo gives back every
  // other byte it wrote): the frames then stand behind the end frame, where
  // the next append writes. Only while the base still ends with the last of
  // them (EndsWith); the others are left as they are. The base is never
  // made shorter. When the base ends part-way into the last of them (a run
  // that stopped while appending it), every frame of theirs that is there
  // is typed free and the chain and base header go back to before the
  // first, provided nothing else came between them; otherwise nothing is
  // written and every one is kUnfinished.
  std::vector<TakeBackStatus> TakeBack(const std::vector<SquishAppended>& places);

  // Whether the base still ends with this message: P.SQD ends with its frame
  // and the base header's num_msg, last_frame and end_frame are what the
  // append wrote. Reads under no lock.
  bool EndsWith(const SquishAppended& place);

  bool lockHeld() const { return lockHeld_; }
  // The size of each of the base's files (host path, bytes) as the last
  // TakeBack found them under the lock.
  const std::vector<std::pair<std::string, int64_t>>& sizesSeen() const { return sizesSeen_; }
  // P.SQD's host path, once open.
  const std::string& controlHostPath() const { return sqd_->hostPath(); }

 private:
  Env& env_;
  ShareState& share_;
  std::optional<RecordFile> sqi_, sqd_;
  bool lockHeld_ = false;
  std::vector<std::pair<std::string, int64_t>> sizesSeen_;
};

}  // namespace kora
