/*
 * Builds and recognises the program's PID text, and keeps the newest date per upper-cased
 * receiver, whatever order messages are noted in.
 */
#include "msgbase/outgoing_message.h"

namespace kora {

#ifndef KORA_VERSION
#define KORA_VERSION "0"
#endif

Text KoraPid() { return Text(KORA_PROGRAM_ID) + " " KORA_VERSION; }

bool IsKoraPid(std::string_view pid) {
  if (!pid.starts_with(KORA_PROGRAM_ID)) return false;
  // The word must end there, so "KORAX 1" does not match.
  return pid.size() == KORA_PROGRAM_ID.size() || pid[KORA_PROGRAM_ID.size()] == ' ';
}

void OwnMessages::Note(std::string_view receiver, UnixTime written) {
  auto [it, added] = latest_.emplace(UpperCase(receiver), written);
  if (!added && written > it->second) it->second = written;
}

bool OwnMessages::WrittenAfter(std::string_view receiver, UnixTime since) const {
  auto it = latest_.find(UpperCase(receiver));
  return it != latest_.end() && it->second > since;
}

}  // namespace kora
