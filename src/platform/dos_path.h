// DOS paths on the host.
//
// Both "\" and "/" separate components. A drive prefix "X:" is the host
// directory named by the environment variable KORA_DRIVE_X; a drive without
// such a variable is path not found (3). When a component does not exist
// under its exact name, a case-insensitive match in its directory is used
// (boards copied from DOS often have lower-case names on Linux). A name that
// matches nothing is kept as given, so a file created there gets that name.
// Relative paths stay relative to the current directory.
//
// Two kinds of path:
// - The sysop's own (the rule file, the board directory from /P:, MARIGOLD,
//   MG or BBS, the report file of /R:, the drive variables): ResolveDosPath.
//   They mean what they say, host paths included; a leading separator without
//   a drive letter is the host's root.
// - Paths read from the board's files (CONFIG.MG's data and message paths,
//   every area path and base name of MAREAS.DAT): ResolveBoardPath. They stay
//   on the mapped drives, as on DOS: ".." never climbs above a drive's root
//   ("C:\..\MSGS" is "C:\MSGS"), and a leading separator without a drive
//   letter is the root of the current drive, the mapped drive that holds the
//   board directory. A relative path stays relative; when the current
//   directory lies on a mapped drive, ".." stops at that drive's root too.
//   The confinement is of the path's text, decided before any file is
//   touched; symbolic links on the drives are followed as the host does.
#pragma once

#include <string>

#include "platform/env.h"

namespace kora {

struct ResolvedPath {
  std::string hostPath;  // valid when status.ok()
  IoStatus status;       // 3 for an unmapped drive, with a hint naming the variable
};

// The sysop's paths.
ResolvedPath ResolveDosPath(Env& env, const std::string& dosPath);

// Where the board's own paths may lead; fixed once the board directory is known.
struct BoardDrives {
  // Host directory of the drive that holds the board directory: where a path
  // with a leading separator and no drive letter starts. Empty when the board
  // directory lies on no mapped drive (such a path is then error 3).
  std::string currentRoot;
  // The board directory as the sysop gave it, named by that error.
  std::string boardDirectory;
  // How many directories the current directory lies below the root of the
  // mapped drive that holds it; -1 when it lies on none.
  int currentDepth = -1;
};

// Finds the drives of a board whose directory is `bbsDirectory` (a sysop's
// path): the mapped drive whose host directory holds it, compared as text
// after "." and ".." are taken out, and the one that holds the current
// directory. Where drives nest, the innermost holds.
BoardDrives LocateBoard(Env& env, const std::string& bbsDirectory);

// The board's paths.
ResolvedPath ResolveBoardPath(Env& env, const BoardDrives& board, const std::string& dosPath);

}  // namespace kora
