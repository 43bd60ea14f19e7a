/*
 * Rewrites paths as text alone, without looking at the disk. Each path is split into its
 * components; PathInJournal drops the leading ones it shares with the journal's directory, and
 * PathFromJournal walks from that directory back to the file.
 */
#include "journal/journal_paths.h"

#include <vector>

namespace kora {
namespace {

// Empty and "." parts are dropped, so "/b//C/./DATA" gives b, C, DATA. The leading slash is lost
// too: callers work out themselves whether the path was absolute.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(start, slash - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = slash + 1;
  }
  return parts;
}

std::string Join(bool absolute, const std::vector<std::string>& parts, size_t from = 0) {
  std::string out = absolute ? "/" : "";
  for (size_t i = from; i < parts.size(); ++i) {
    if (i > from) out += "/";
    out += parts[i];
  }
  return out;
}

bool Climbs(const std::vector<std::string>& parts) {
  for (const std::string& p : parts) {
    if (p == "..") return true;
  }
  return false;
}

}  // namespace

std::string NormalPath(const std::string& path) {
  return Join(!path.empty() && path[0] == '/', Components(path));
}

std::string PathInJournal(const std::string& journalPath, const std::string& hostPath) {
  const bool absolute = !hostPath.empty() && hostPath[0] == '/';
  if (absolute != (!journalPath.empty() && journalPath[0] == '/')) return hostPath;
  std::vector<std::string> dir = Components(journalPath);
  if (!dir.empty()) dir.pop_back();
  std::vector<std::string> file = Components(hostPath);
  if (Climbs(dir) || Climbs(file) || file.empty()) return hostPath;
  // The file's last component is never matched, so a name always remains. "/b/DATA/KORA.JNL" with
  // "/b/MSGS/A.JHR" shares only b: one "../", then "MSGS/A.JHR".
  size_t common = 0;
  while (common < dir.size() && common + 1 < file.size() && dir[common] == file[common]) ++common;
  std::string out;
  for (size_t i = common; i < dir.size(); ++i) out += "../";
  // PathFromJournal returns a path without a "./" or "../" prefix unchanged.
  if (out.empty()) out = "./";
  return out + Join(false, file, common);
}

std::string PathFromJournal(const std::string& journalPath, const std::string& kept) {
  if (kept.rfind("./", 0) != 0 && kept.rfind("../", 0) != 0) return kept;
  const bool absolute = !journalPath.empty() && journalPath[0] == '/';
  std::vector<std::string> parts = Components(journalPath);
  if (!parts.empty()) parts.pop_back();
  for (const std::string& p : Components(kept)) {
    if (p == ".." && !parts.empty()) parts.pop_back();
    else if (p != "..") parts.push_back(p);
  }
  return Join(absolute, parts);
}

}  // namespace kora
