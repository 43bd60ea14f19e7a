#include "platform/dos_path.h"

#include <algorithm>
#include <vector>

namespace kora {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::vector<std::string> SplitComponents(const std::string& text) {
  std::vector<std::string> components;
  for (size_t i = 0; i < text.size();) {
    while (i < text.size() && IsSeparator(text[i])) ++i;
    size_t end = i;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    if (end > i) components.push_back(text.substr(i, end - i));
    i = end;
  }
  return components;
}

// A DOS path taken apart: the host directory it starts from ("" for the
// current directory) and the names below it.
struct PathParts {
  std::string base;
  std::vector<std::string> components;
  bool hasDrive = false;
  bool fromRoot = false;    // a leading separator without a drive letter
  bool trailing = false;    // ends with a separator: names a directory
};

IoStatus SplitDosPath(Env& env, const std::string& dosPath, PathParts* parts) {
  std::string rest = dosPath;
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    std::string drive(1, AsciiUpper(rest[0]));
    std::string variable = "KORA_DRIVE_" + drive;
    std::optional<std::string> root = env.GetEnv(variable);
    if (!root || root->empty()) {
      return IoStatus::Error(ERR_PATH_NOT_FOUND, "drive " + drive + ": is not mapped; set " + variable +
                                                   " to the host directory of drive " + drive + ":");
    }
    parts->base = *root;
    parts->hasDrive = true;
    rest.erase(0, 2);
  } else if (!rest.empty() && IsSeparator(rest[0])) {
    parts->fromRoot = true;
  }
  parts->components = SplitComponents(rest);
  parts->trailing = !parts->components.empty() && IsSeparator(rest.back());
  return IoStatus::Ok();
}

// The name `wanted` stands for in `dir`: itself when it exists, else the
// first name in sorted order that equals it ignoring case, else itself (a
// file about to be created gets the name as given). `dirKnown` turns false
// once a component matched nothing, since nothing below it can exist.
std::string MatchComponent(Env& env, const std::string& dir, const std::string& wanted,
                           bool* dirKnown) {
  if (!*dirKnown) return wanted;
  if (wanted == "." || wanted == "..") return wanted;
  if (env.Stat(Join(dir, wanted)) != EntryKind::kMissing) return wanted;
  std::vector<std::string> names;
  if (env.ListDirectory(dir.empty() ? "." : dir, &names)) {
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      if (SameIgnoringCase(name, wanted)) return name;
    }
  }
  *dirKnown = false;
  return wanted;
}

std::string HostPathOf(Env& env, const PathParts& parts) {
  // The usual case, a path whose every name is exact, costs one query.
  std::string path = parts.base;
  for (const std::string& c : parts.components) path = Join(path, c);
  if (!parts.components.empty() && env.Stat(path) == EntryKind::kMissing) {
    path = parts.base;
    bool dirKnown = true;
    for (const std::string& c : parts.components) {
      path = Join(path, MatchComponent(env, path, c, &dirKnown));
    }
  }
  // A trailing separator still names a directory.
  if (parts.trailing) path += "/";
  return path;
}

// Takes "." and ".." out of the names, as DOS does: ".." removes the name
// before it, and at the start climbs at most `climbs` levels (no limit when
// negative); a ".." beyond that stays where it is.
std::vector<std::string> Confine(const std::vector<std::string>& components, int climbs) {
  std::vector<std::string> out;
  int climbed = 0;
  for (const std::string& c : components) {
    if (c == ".") continue;
    if (c != "..") {
      out.push_back(c);
    } else if (!out.empty() && out.back() != "..") {
      out.pop_back();
    } else if (climbs < 0 || climbed < climbs) {
      out.push_back(c);
      ++climbed;
    }
  }
  return out;
}

// A host path as names from the host's root, with "." and ".." taken out.
std::vector<std::string> AbsoluteNames(const std::string& hostPath, const std::string& cwd) {
  std::string path = hostPath;
  if (path.empty() || path[0] != '/') path = cwd + "/" + path;
  std::vector<std::string> names;
  for (const std::string& c : SplitComponents(path)) {
    if (c == ".") continue;
    if (c == "..") {
      if (!names.empty()) names.pop_back();
      continue;
    }
    names.push_back(c);
  }
  return names;
}

// The mapped drive whose directory holds `names` (the innermost where drives
// nest): its host directory, and how many names of `names` lie below it.
bool FindDrive(Env& env, const std::vector<std::string>& names, const std::string& cwd,
               std::string* root, int* depth) {
  size_t best = 0;
  bool found = false;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::optional<std::string> value = env.GetEnv(std::string("KORA_DRIVE_") + letter);
    if (!value || value->empty()) continue;
    std::vector<std::string> rootNames = AbsoluteNames(*value, cwd);
    if (rootNames.size() > names.size() || (found && rootNames.size() <= best)) continue;
    if (!std::equal(rootNames.begin(), rootNames.end(), names.begin())) continue;
    found = true;
    best = rootNames.size();
    *root = *value;
    *depth = static_cast<int>(names.size() - rootNames.size());
  }
  return found;
}

}  // namespace

ResolvedPath ResolveDosPath(Env& env, const std::string& dosPath) {
  ResolvedPath result;
  PathParts parts;
  result.status = SplitDosPath(env, dosPath, &parts);
  if (!result.status.ok()) return result;
  if (parts.fromRoot) parts.base = "/";
  result.hostPath = HostPathOf(env, parts);
  return result;
}

BoardDrives LocateBoard(Env& env, const std::string& bbsDirectory) {
  BoardDrives board;
  board.boardDirectory = bbsDirectory;
  const std::string cwd = env.CurrentDirectory();
  ResolvedPath dir = ResolveDosPath(env, bbsDirectory);
  int depth = 0;
  if (dir.status.ok()) FindDrive(env, AbsoluteNames(dir.hostPath, cwd), cwd, &board.currentRoot, &depth);
  std::string cwdRoot;
  if (cwd.empty() || !FindDrive(env, AbsoluteNames(cwd, "/"), "/", &cwdRoot, &board.currentDepth)) {
    board.currentDepth = -1;
  }
  return board;
}

ResolvedPath ResolveBoardPath(Env& env, const BoardDrives& board, const std::string& dosPath) {
  ResolvedPath result;
  PathParts parts;
  result.status = SplitDosPath(env, dosPath, &parts);
  if (!result.status.ok()) return result;
  if (parts.fromRoot) {
    if (board.currentRoot.empty()) {
      result.status = IoStatus::Error(
          ERR_PATH_NOT_FOUND, "a path without a drive letter starts at the board's drive, but the board directory " +
                                board.boardDirectory +
                                " lies on no mapped drive; set KORA_DRIVE_<letter> (e.g. KORA_DRIVE_C) to the "
                                "host directory of the drive that holds it");
      return result;
    }
    parts.base = board.currentRoot;
  }
  const bool onDrive = parts.hasDrive || parts.fromRoot;
  parts.components = Confine(parts.components, onDrive ? 0 : board.currentDepth);
  if (parts.components.empty()) parts.trailing = false;
  result.hostPath = HostPathOf(env, parts);
  return result;
}

}  // namespace kora
