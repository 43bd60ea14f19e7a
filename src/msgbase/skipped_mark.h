// A mark of an e-mail message that was not made because another program
// held the base's lock through every attempt: what a later run needs to
// make it, and to know the message again before it does.
#pragma once

#include <cstdint>
#include <string>

#include "util/text.h"

namespace kora {

struct SkippedMark {
  uint8_t baseType = 0;      // BASE_TYPE_JAM or BASE_TYPE_SQUISH
  Text basePath;             // the base's DOS path without extension, as the area gives it
  std::string controlFile;   // host path of the file whose lock was refused (P.JHR, P.SQD)
  int32_t message = 0;       // its number: the index record
  int64_t headerOffset = 0;  // where its header stood (JAM: in P.JHR; Squish: in P.SQD)
  uint32_t receiverCrc = 0;  // NameCrc of the upper-cased names it was matched by
  uint32_t senderCrc = 0;
  bool carried = false;      // skipped by an earlier run than the one whose journal holds it
};

}  // namespace kora
