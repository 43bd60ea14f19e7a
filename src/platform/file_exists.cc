/*
 * Answers whether a DOS path names a visible regular file by resolving it to a host path and then
 * asking Env. A plain name is resolved whole and checked with one Stat; a name with wildcards has
 * only its directory resolved, and the entries listed there are matched one by one. Both
 * FileExists overloads and BoardFileExists share Exists, which picks the resolver by whether it is
 * given a board.
 */
#include "platform/file_exists.h"

#include <algorithm>
#include <vector>

#include "platform/dos_path.h"
#include "util/run_end.h"

namespace kora {
namespace {

// Changes ASCII letters only, whatever the locale; other bytes must match exactly.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Walks the pattern with j as the position in the part. "*" accepts at once, so "U*S" matches
// "UXYZ". "?" takes a character if one is left: "USER?" matches "USER", but not "USERSS", where
// one character remains at the end.
bool MatchPart(std::string_view pattern, std::string_view part) {
  size_t j = 0;
  for (char p : pattern) {
    if (p == '*') return true;
    if (p == '?') {
      if (j < part.size()) ++j;
      continue;
    }
    if (j >= part.size() || AsciiUpper(p) != AsciiUpper(part[j])) return false;
    ++j;
  }
  return j == part.size();
}

// Without a dot the extension is empty, so "USERS" and "USERS." split alike. "A.B.C" gives "A.B"
// and "C".
void SplitExtension(std::string_view name, std::string_view* stem, std::string_view* ext) {
  size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos) {
    *stem = name;
    *ext = {};
  } else {
    *stem = name.substr(0, dot);
    *ext = name.substr(dot + 1);
  }
}

bool IsVisibleFile(Env& env, const std::string& hostPath, const std::string& name) {
  return !name.empty() && name[0] != '.' && env.Stat(hostPath) == EntryKind::kFile;
}

// An empty directory adds no slash, which would turn a relative name into one at the host's root.
std::string JoinHost(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

bool MatchesDosWildcard(const std::string& pattern, const std::string& name) {
  std::string_view patternStem, patternExt, nameStem, nameExt;
  SplitExtension(pattern, &patternStem, &patternExt);
  SplitExtension(name, &nameStem, &nameExt);
  return MatchPart(patternStem, nameStem) && MatchPart(patternExt, nameExt);
}

namespace {

// `board` is nullptr for the sysop's paths.
bool Exists(Env& env, const BoardDrives* board, const std::string& dosPath) {
  auto resolve = [&](const std::string& path) {
    return board ? ResolveBoardPath(env, *board, path) : ResolveDosPath(env, path);
  };
  size_t cut = dosPath.find_last_of("\\/");
  // "C:NAME" has its directory in the drive prefix alone.
  if (cut == std::string::npos && dosPath.size() >= 2 && dosPath[1] == ':') cut = 1;
  // Keeps the separator, so the directory of "\*.DAT" is "\" and not an empty text, which would
  // mean the current directory.
  std::string dirPart = cut == std::string::npos ? "" : dosPath.substr(0, cut + 1);
  std::string last = cut == std::string::npos ? dosPath : dosPath.substr(cut + 1);
  if (last.empty()) return false;

  if (last.find_first_of("*?") == std::string::npos) {
    ResolvedPath resolved = resolve(dosPath);
    if (!resolved.status.ok()) return false;
    const std::string& host = resolved.hostPath;
    // Tests the name as resolved on the host. With no slash, npos + 1 wraps to 0 and the whole
    // text is the name.
    return IsVisibleFile(env, host, host.substr(host.find_last_of('/') + 1));
  }

  std::string dir = ".";
  if (!dirPart.empty()) {
    ResolvedPath resolved = resolve(dirPart);
    if (!resolved.status.ok()) return false;
    dir = resolved.hostPath;
  }
  std::vector<std::string> names;
  if (!env.ListDirectory(dir, &names)) return false;
  // The answer does not depend on the order; sorting keeps the sequence of Stat calls the same
  // from run to run.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (MatchesDosWildcard(last, name) && IsVisibleFile(env, JoinHost(dir, name), name)) return true;
  }
  return false;
}

}  // namespace

bool FileExists(Env& env, const std::string& dosPath) { return Exists(env, nullptr, dosPath); }

bool FileExists(Env& env, const BoardDrives& board, const std::string& dosPath) {
  return Exists(env, &board, dosPath);
}

bool BoardFileExists(Env& env, const BoardDrives& board, const std::string& dosPath, const char* where,
                     const std::string& boardFile) {
  // The resolver's own words name the variable to set.
  const ResolvedPath resolved = ResolveBoardPath(env, board, dosPath);
  // Checked before Exists, which would turn the same failure into a plain false.
  if (!resolved.status.ok()) {
    throw IoFailure(resolved.status.dosError, where, boardFile, dosPath, resolved.status.hostText);
  }
  return Exists(env, &board, dosPath);
}

Text ProgramDirectory(Env& env) {
  std::string exe = env.ExecutablePath();
  size_t slash = exe.find_last_of('/');
  return slash == std::string::npos ? Text() : exe.substr(0, slash + 1);
}

}  // namespace kora
