// DOS paths on the host.
//
// Both "\" and "/" separate components. A drive prefix "X:" is the host
// directory named by the environment variable KORA_DRIVE_X; a drive without
// such a variable is path not found (3). When a component does not exist
// under its exact name, a case-insensitive match in its directory is used
// (boards copied from DOS often have lower-case names on Linux). A name that
// matches nothing is kept as given, so a file created there gets that name.
// Relative paths stay relative to the current directory.
#pragma once

#include <string>

#include "platform/env.h"

namespace kora {

struct ResolvedPath {
  std::string hostPath;  // valid when status.ok()
  IoStatus status;       // 3 for an unmapped drive, with a hint naming the variable
};

ResolvedPath ResolveDosPath(Env& env, const std::string& dosPath);

}  // namespace kora
