// Whether a file is there, and where the program itself lives.
#pragma once

#include <string>

#include "platform/dos_path.h"
#include "platform/env.h"
#include "util/text.h"

namespace kora {

// True when the DOS path names at least one regular file. Directories and
// other special files are absent, and so is a name beginning with "." (the
// host's hidden files). The last component may hold the DOS wildcards "*" and
// "?", matched without regard to case; the first match is enough. Any failure
// (missing path, unmapped drive) is simply false.
bool FileExists(Env& env, const std::string& dosPath);
// The same for a path read from the board's files (see dos_path.h).
bool FileExists(Env& env, const BoardDrives& board, const std::string& dosPath);

// FileExists for a file of the board the run is about to use, at a path read
// from the board's files: a path that leads to no mapped drive (a drive that
// is not mapped, a leading separator when the board lies on no mapped drive)
// ends the run with error 3 (IoFailure at `where`, naming `boardFile` and
// what to set), as opening it would, instead of reading as absent.
bool BoardFileExists(Env& env, const BoardDrives& board, const std::string& dosPath, const char* where,
                     const std::string& boardFile);

// True when `name` matches the DOS wildcard pattern, ignoring case. Name and
// pattern each split at their last "." into name part and extension; within a
// part "?" stands for one character (or none at the part's end) and "*" for
// the rest of the part. So "*" matches only names without an extension and
// "*.*" matches every name.
bool MatchesDosWildcard(const std::string& pattern, const std::string& name);

// The directory of the running executable, ending with "/"; empty when the
// host cannot tell.
Text ProgramDirectory(Env& env);

}  // namespace kora
