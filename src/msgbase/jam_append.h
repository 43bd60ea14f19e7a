// Adding a private message to a JAM base while other programs may use it,
// and finding the messages KORA added before.
//
// A message is appended, never put in place of another: its text goes to the
// end of P.JDT, its header and subfields to the end of P.JHR, its index record
// behind the last whole record of P.JDX; then the header block's counters
// change. All of it is done under the lock of P.JHR's first byte
// (msgbase/region_lock.h), held from before the header block is read until
// after the counters are written, and every value the append depends on is
// read afresh under it.
//
// The order is what keeps a base readable when a write fails: every reader
// finds a message through its index record, which is written only after the
// text and the header it points to are complete. A failure before it leaves
// bytes behind the ends of P.JDT or P.JHR that nothing points at, and the
// next append goes behind them; a failure after it leaves a whole message
// whose counters lag by one, which readers correct from the index.
//
// Header block, bytes 0..1023 of P.JHR (see jam.h); the append reads it and
// writes back only the two counters:
//   offset size type  field
//   0      4    bytes signature   "JAM" and a zero byte; anything else: no append
//   8      4    u32   modCounter  +1 (wraps)
//   12     4    u32   activeMsgs  +1
//   20     4    u32   baseMsgNum  number of the message of index record 0
//
// Message header written, 76 bytes:
//   0      4    bytes signature     "JAM" and a zero byte
//   4      2    u16   revision      1
//   6      2    u16   reserved      0
//   8      4    u32   subfieldLen   bytes of the subfields that follow
//   12     4    u32   timesRead     0
//   16     4    u32   msgIdCrc      FFFFFFFFh (no MSGID)
//   20     4    u32   replyCrc      FFFFFFFFh (no reply)
//   24     12   u32×3 replyTo, reply1st, replyNext  0
//   36     4    i32   dateWritten   local UnixTime of writing
//   40     4    i32   dateReceived  0
//   44     4    i32   dateProcessed dateWritten
//   48     4    u32   messageNumber baseMsgNum + index record number
//   52     4    u32   attribute     JAM_MSG_LOCAL | JAM_MSG_PRIVATE | JAM_MSG_TYPELOCAL
//   56     4    u32   attribute2    0
//   60     4    u32   txtOffset     where the text starts in P.JDT
//   64     4    u32   txtLen        bytes of text
//   68     4    u32   passwordCrc   FFFFFFFFh (no password)
//   72     4    u32   cost          0
// then the subfields (loId, hiId 0, datLen, data; see jam.h), in this order:
//   2 sender, 3 receiver, 6 subject (each at most 100 bytes), 7 PID (at most 40).
//
// Index record written (8 bytes): toCrc = JamCrc of the receiver, then the
// header's offset in P.JHR.
//
// Text: the message's lines, each ended by CR, with no terminator.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/record_file.h"
#include "msgbase/jam.h"
#include "msgbase/outgoing_message.h"
#include "msgbase/share.h"
#include "platform/dos_path.h"
#include "platform/env.h"

namespace kora {

constexpr uint32_t JAM_MSG_LOCAL = 0x00000001u, JAM_MSG_PRIVATE = 0x00000004u;
// For local use only: keeps a mail scanner from sending the message out.
constexpr uint32_t JAM_MSG_TYPELOCAL = 0x00800000u;
constexpr uint32_t JAM_SUBJECT = 6, JAM_PID = 7;
constexpr size_t JAM_NAME_LIMIT = 100, JAM_PID_LIMIT = 40;

// The checksum the format keeps of names: the CRC-32 (EDB88320h, start
// FFFFFFFFh, no final inversion) of the name with A..Z lower-cased.
uint32_t JamCrc(std::string_view name);

// Where an appended message went, and the base's state right after it: what
// a journal records so an undo can tell that nothing came after it.
struct JamAppended {
  int32_t indexRecord = 0;  // 0-based record of P.JDX
  uint32_t messageNumber = 0;
  int64_t headerOffset = 0;  // in P.JHR; the header and its subfields...
  int64_t headerBytes = 0;   // ...take this many bytes
  int64_t textOffset = 0;    // in P.JDT
  int64_t textBytes = 0;
  uint32_t modCounter = 0;  // the header block's counters as written
  uint32_t activeMsgs = 0;
};

struct JamAppendOutcome {
  AppendStatus status = AppendStatus::kRefused;
  std::string reason;  // for kRefused
  JamAppended place;   // for kAppended
};

class JamAppender {
 public:
  JamAppender(Env& env, ShareState& share);

  // Opens the base at basePath (no extension). Missing files are created and
  // a missing header block written exactly as the e-mail purge does it,
  // through `base`, which is closed again; then P.JHR, P.JDX and P.JDT are
  // opened here.
  void Open(JamBase& base, const BoardDrives& board, const Text& basePath);
  void Close();
  // Opens the base of an existing control file (P.JHR) by its host path,
  // the other files' names in the same letter case, creating nothing: false
  // when one of them is not there. For an undo.
  bool OpenExisting(const std::string& controlHostPath);

  // One walk of the index: every message whose PID names KORA and that is
  // not marked deleted, by receiver, with its dateWritten. Headers that do
  // not lie wholly inside P.JHR are passed over.
  OwnMessages FindOwnMessages();

  // Appends one message (see the top of this file). `beforeWrites`, when
  // given, hears where it goes once that is fixed under the lock and before
  // the first byte is written: a journal records it there.
  JamAppendOutcome Append(const OutgoingMessage& message,
                          const std::function<void(const JamAppended&)>& beforeWrites = {});

  // Takes back messages one run appended, given in the order written: under
  // the lock, the last of them and every one before it that nothing else
  // came between get the deleted bit. When that is all of them, the header
  // block's counters go back to what they were before the first (as an undo
  // gives back every other byte it wrote); otherwise they move on by one
  // modification and that many fewer active messages. Only while the base
  // still ends with the last of them (its three files end where it ended,
  // the modCounter is the one its append wrote); the others are left as
  // they are. The bytes stay: the base is never made shorter. When the
  // base ends part-way into the last of them (a run that stopped while
  // appending it), every one whose header is there is marked and the
  // counters go back to before the first, provided nothing else came
  // between them; otherwise nothing is written and every one is
  // kUnfinished.
  std::vector<TakeBackStatus> TakeBack(const std::vector<JamAppended>& places);

  // Whether the base still ends with this message: the three files end where
  // it ended and the header block's modCounter is the one it wrote. Reads
  // under no lock; a caller that acts on the answer takes the lock first
  // (lockHeld) and asks again.
  bool EndsWith(const JamAppended& place);

  bool lockHeld() const { return lockHeld_; }
  // The size of each of the base's files (host path, bytes) as the last
  // TakeBack found them under the lock.
  const std::vector<std::pair<std::string, int64_t>>& sizesSeen() const { return sizesSeen_; }
  // P.JHR's host path, once open.
  const std::string& controlHostPath() const { return jhr_->hostPath(); }

 private:
  bool FilesEndAt(const JamAppended& place);
  // Whether each of the three files ends inside this message's part of it,
  // from where that part begins to where it ends.
  bool StoppedWithin(const JamAppended& place);
  // Writes modCounter and activeMsgs into the header block unless `block`
  // holds them already.
  void WriteCountersIfOther(const std::array<uint8_t, JAM_HEADER_INFO_SIZE>& block, uint32_t modCounter,
                            uint32_t activeMsgs);

  Env& env_;
  ShareState& share_;
  std::optional<RecordFile> jhr_, jdx_, jdt_;
  bool lockHeld_ = false;
  std::vector<std::pair<std::string, int64_t>> sizesSeen_;
};

}  // namespace kora
