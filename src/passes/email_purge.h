// The e-mail purge: marks deleted every message of the e-mail area (record 0
// of MAREAS.DAT) whose sender or receiver, by the checksum of the upper-cased
// name, is the real name or handle of a deleted user. A JAM message gets its
// deleted bit, a Squish message a free frame; nothing is removed.
//
// The empty name, and a name that a user who stays on the board also
// carries, never count as a deleted user's name: such mail may belong to
// somebody who is still here.
#pragma once

namespace kora {

struct RunContext;

// MAREAS.DAT is read before anything is drawn; a base of another type than
// JAM or Squish is not opened. A write whose lock cannot be had is skipped.
void PurgeEmail(RunContext& ctx);

}  // namespace kora
