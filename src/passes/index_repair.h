// The index repair: detaches the entries of the two user indexes that belong
// to deleted users by storing -1 as their record reference. USERID.IDX
// matches by user number, USERS.IDX by the checksum of the upper-cased name
// against the real names and handles of the deleted users. Entries are
// never removed: both files keep their record counts.
#pragma once

namespace kora {

struct RunContext;

// USERID.IDX first, then USERS.IDX, each with its own banner, header and
// progress. A missing index ends the run at its open (error 2); what the
// first file got stays.
void RepairUserIndexes(RunContext& ctx);

}  // namespace kora
