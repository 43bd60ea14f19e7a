// A private message that KORA adds to the e-mail base, and what a walk of
// the base tells about the messages KORA wrote there before.
//
// Names, subject and text are bytes of the board's code page (437) and are
// stored as they are. KORA's messages carry its program identifier (a JAM PID
// subfield, a Squish "\x01PID:" control line): "KORA", a space and the
// version. A later run tells its own messages by the first word alone, so a
// newer version still knows an older one's.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "util/calendar.h"
#include "util/text.h"

namespace kora {

constexpr std::string_view KORA_PROGRAM_ID = "KORA";

// "KORA 1.0.0".
Text KoraPid();
// Whether a PID names KORA: its first word is KORA_PROGRAM_ID.
bool IsKoraPid(std::string_view pid);

struct OutgoingMessage {
  Text from;
  Text to;
  Text subject;
  // Lines, each ended by CR (13), as the bases store text.
  Text text;
  // The board's local time of writing (the date fields of both formats).
  LocalDateTime written;
};

// How an append ended. A busy lock and a base that is not in a state to take
// a message are no errors: nothing is written, and the run goes on.
enum class AppendStatus {
  kAppended,
  kLockBusy,  // the base's lock could not be had through all the retries
  kRefused,   // the base is not as an append needs it; see `reason`
};

// What became of one of KORA's messages that an undo takes back. It is
// marked deleted, as the e-mail purge marks mail, never cut off: only while
// the base still ends with it and with the rest of what the same run wrote
// there, so no other program's mail came after it.
enum class TakeBackStatus {
  kMarked,
  kFollowed,    // mail was added to the base after it: left as it is
  kLockBusy,    // the base lock could not be had: left for another undo
  kUnfinished,  // the run stopped while appending the last of them: all left as they are
};

// Receivers of KORA's messages that are not marked deleted, each with the
// latest date such a message was written. Names are compared upper-cased.
class OwnMessages {
 public:
  void Note(std::string_view receiver, UnixTime written);
  // Whether a KORA message to this name was written later than `since`.
  bool WrittenAfter(std::string_view receiver, UnixTime since) const;
  size_t size() const { return latest_.size(); }

 private:
  std::map<Text, UnixTime> latest_;
};

}  // namespace kora
