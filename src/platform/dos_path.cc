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

}  // namespace

ResolvedPath ResolveDosPath(Env& env, const std::string& dosPath) {
  ResolvedPath result;
  std::string rest = dosPath;
  std::string base;
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    std::string drive(1, AsciiUpper(rest[0]));
    std::string variable = "KORA_DRIVE_" + drive;
    std::optional<std::string> root = env.GetEnv(variable);
    if (!root || root->empty()) {
      result.status = IoStatus::Error(ERR_PATH_NOT_FOUND, "drive " + drive + ": is not mapped; set " +
                                                            variable + " to the host directory of drive " +
                                                            drive + ":");
      return result;
    }
    base = *root;
    rest.erase(0, 2);
  } else if (!rest.empty() && IsSeparator(rest[0])) {
    base = "/";
  }

  std::vector<std::string> components;
  for (size_t i = 0; i < rest.size();) {
    while (i < rest.size() && IsSeparator(rest[i])) ++i;
    size_t end = i;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    if (end > i) components.push_back(rest.substr(i, end - i));
    i = end;
  }

  // The usual case, a path whose every name is exact, costs one query.
  std::string path = base;
  for (const std::string& c : components) path = Join(path, c);
  if (!components.empty() && env.Stat(path) == EntryKind::kMissing) {
    path = base;
    bool dirKnown = true;
    for (const std::string& c : components) path = Join(path, MatchComponent(env, path, c, &dirKnown));
  }
  bool any = !components.empty();
  // A trailing separator still names a directory.
  if (any && IsSeparator(rest.back())) path += "/";
  result.hostPath = path;
  return result;
}

}  // namespace kora
