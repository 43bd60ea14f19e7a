// The selection and last-read repair: in every area of MAREAS.DAT, the
// selection record of each deleted user (record userNumber - 1 of the area's
// .MSI file) is reset, and in every Squish area the user's last-read record
// becomes FFFFFFFFh. JAM last-read files are not touched.
//
// The selection file is read whole, but only the records of deleted users
// are written back, each in place: a record the board changes meanwhile for
// a user who stays keeps its new value.
#pragma once

namespace kora {

struct RunContext;

// A selection file that does not exist is not created; a Squish base whose
// files do not exist gets them created empty.
void RepairSelections(RunContext& ctx);

}  // namespace kora
