// Host errors in the program's own numbers: every errno a host call reports is
// turned into the DOS error number the run ends with, the host's own words
// kept for the sysop.
#pragma once

#include "platform/env.h"

namespace kora {

// What the failed host call was doing; decides the number of errors that
// have no meaning of their own (an I/O error is 100 on a read, 101 on a write).
enum class HostOp { kOpen, kSize, kRead, kWrite, kClose };

// parentMissing: the directory that should hold the file does not exist, so
// a missing file is a missing path (3) rather than a missing file (2).
int DosErrorOf(int hostErrno, HostOp op, bool parentMissing = false);

// DosErrorOf with strerror's text.
IoStatus HostError(int hostErrno, HostOp op, bool parentMissing = false);

}  // namespace kora
