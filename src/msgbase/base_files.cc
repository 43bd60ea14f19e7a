/*
 * Maps a message base's path to the exact file names on the host, and opens or creates those
 * files. ChooseBaseFiles lists the directory once, groups the base's files into sets by spelling
 * and extension case, and settles on one set; OpenOrCreateBaseFile then acts on a single file of
 * that choice. OpenSiblingFiles starts from a known host path instead and probes for names without
 * a listing. Letter case here means ASCII letters only, whatever the locale.
 */
#include "msgbase/base_files.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <utility>

#include "platform/file_exists.h"

namespace kora {
namespace {

// Bytes outside A to Z pass through unchanged, so accented characters in a name keep their value.
std::string LowerAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// kNeither covers mixed case as well as text without letters. The order of the values matters, as
// it sorts sets that share a name.
enum class LetterCase { kLower, kUpper, kNeither };

// Dots and digits do not count: ".JHR" is upper, ".jhr" lower, ".Jhr" neither.
LetterCase CaseOf(const std::string& text) {
  bool lower = false, upper = false;
  for (char c : text) {
    lower = lower || (c >= 'a' && c <= 'z');
    upper = upper || (c >= 'A' && c <= 'Z');
  }
  if (lower && !upper) return LetterCase::kLower;
  if (upper && !lower) return LetterCase::kUpper;
  return LetterCase::kNeither;
}

// kNeither is treated as lower case, so a name made up here never has a mixed-case extension.
std::string InCase(std::string text, LetterCase letterCase) {
  for (char& c : text) {
    if (letterCase == LetterCase::kUpper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (letterCase != LetterCase::kUpper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Without copies: a directory of a large board is walked once per base.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  // Equal lengths are also what keeps b[i] in range below.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

// One spelling of the base's files: the name before the extension, and the
// case of the extensions.
using SetKey = std::pair<std::string, LetterCase>;

// Keyed by index so that a set is listed in the order of the format's extensions, not by name.
struct FileSet {
  std::map<size_t, std::string> names;  // extension's index -> the file's name
};

std::string Listed(const FileSet& set) {
  std::string out;
  for (const auto& entry : set.names) out += (out.empty() ? "" : ", ") + entry.second;
  return out;
}

}  // namespace

// A path that ends in a separator gives an empty name.
Text BaseFileName(const Text& dosPath) {
  size_t cut = dosPath.find_last_of("\\/:");
  return cut == Text::npos ? dosPath : dosPath.substr(cut + 1);
}

// Opens and creates nothing. The files returned stand in the order of `extensions`, so callers may
// pick one by its index there.
BaseFileChoice ChooseBaseFiles(Env& env, const BoardDrives& board, const Text& basePath,
                               const std::vector<std::string>& extensions) {
  BaseFileChoice choice;
  // A colon separates too: "C:EMAIL" splits into "C:" and "EMAIL". The directory part keeps its
  // separator, so names can be appended to it directly.
  const size_t cut = basePath.find_last_of("\\/:");
  const Text dirPart = cut == Text::npos ? Text() : basePath.substr(0, cut + 1);
  const std::string base = cut == Text::npos ? basePath : basePath.substr(cut + 1);

  std::vector<std::string> names;
  std::string hostDir = ".";
  bool listed = false;
  if (dirPart.empty()) {
    listed = env.ListDirectory(hostDir, &names);
  } else {
    ResolvedPath dir = ResolveBoardPath(env, board, dirPart);
    hostDir = dir.hostPath;
    listed = dir.status.ok() && env.ListDirectory(hostDir, &names);
  }
  if (!listed) {
    // Nothing to follow; opening or creating fails with the path as given.
    for (const std::string& e : extensions) choice.files.push_back({basePath + e, "", false});
    return choice;
  }
  if (hostDir.back() != '/') hostDir += "/";

  // The base's own files, in name order (the first of two names that differ
  // only in case is taken); of the others only the case of their extensions.
  std::vector<std::pair<std::string, size_t>> own;  // name, extension's index
  bool othersLower = false, othersUpper = false, othersNeither = false;
  for (const std::string& name : names) {
    if (name.empty() || name[0] == '.') continue;
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) continue;
    const std::string_view ext = std::string_view(name).substr(dot);
    // An index equal to the number of extensions means the file is not of this format.
    size_t index = extensions.size();
    for (size_t i = 0; i < extensions.size(); ++i) {
      if (SameIgnoringCase(ext, extensions[i])) index = i;
    }
    if (index == extensions.size()) continue;
    // The base's own files are set aside before the neighbours are counted, so they never
    // influence the othersX flags.
    if (SameIgnoringCase(std::string_view(name).substr(0, dot), base)) {
      own.emplace_back(name, index);
      continue;
    }
    const LetterCase letterCase = CaseOf(std::string(ext));
    othersLower = othersLower || letterCase == LetterCase::kLower;
    othersUpper = othersUpper || letterCase == LetterCase::kUpper;
    othersNeither = othersNeither || letterCase == LetterCase::kNeither;
  }
  // Sorting makes the result independent of the order in which the host lists the directory.
  std::sort(own.begin(), own.end());
  std::map<SetKey, FileSet> sets;
  for (const auto& [name, index] : own) {
    const size_t dot = name.find_last_of('.');
    // emplace keeps the first name for an index. "EMAIL.JhR" and "EMAIL.Jhr" share a set and an
    // index, and the first stays because 'R' sorts before 'r'.
    sets[{name.substr(0, dot), CaseOf(name.substr(dot))}].names.emplace(index, name);
  }

  // The set worked on: the first lower-case one, else the first.
  auto chosen = sets.end();
  // The map is ordered by name and then by case, so with several lower-case sets the one whose
  // name sorts first in byte order wins.
  for (auto it = sets.begin(); it != sets.end(); ++it) {
    if (it->first.second == LetterCase::kLower) {
      chosen = it;
      break;
    }
  }
  // Without any set begin() equals end(), and `chosen` stays at end(): the base has no files yet.
  if (chosen == sets.end()) chosen = sets.begin();

  std::string spelling = base;
  LetterCase letterCase = LetterCase::kLower;
  if (chosen != sets.end()) {
    spelling = chosen->first.first;
    // A set of neither case leaves lower case in force for its missing files.
    if (chosen->first.second == LetterCase::kUpper) letterCase = LetterCase::kUpper;
  } else if (othersUpper && !othersLower && !othersNeither) {
    // A single lower-case or mixed-case neighbour is enough to keep lower case.
    letterCase = LetterCase::kUpper;
  }
  for (size_t i = 0; i < extensions.size(); ++i) {
    std::string name = spelling + InCase(extensions[i], letterCase);
    // A file that is there keeps its exact name, which InCase could not reproduce for a mixed-case
    // extension.
    if (chosen != sets.end()) {
      auto found = chosen->second.names.find(i);
      if (found != chosen->second.names.end()) name = found->second;
    }
    const std::string host = hostDir == "./" ? name : hostDir + name;
    // Only a regular entry of kind kFile counts as existing; a directory with that name does not.
    choice.files.push_back({dirPart + name, host, env.Stat(host) == EntryKind::kFile});
  }

  // More than one set implies that `chosen` points at a real one, so it can be dereferenced here.
  if (sets.size() > 1) {
    std::string note = "two or more sets of files for the message base " + basePath + ": worked on " +
                       Listed(chosen->second) +
                       (chosen->first.second == LetterCase::kLower ? " (lower case, the set the Linux tools use)"
                                                                   : "") +
                       "; left alone ";
    bool first = true;
    for (auto it = sets.begin(); it != sets.end(); ++it) {
      if (it == chosen) continue;
      note += (first ? "" : "; ") + Listed(it->second);
      first = false;
    }
    choice.duplicateNote = note;
  }
  return choice;
}

// An empty hostPath means the directory could not be listed, and the DOS path is used instead.
// Otherwise the choice's `exists` flag decides between opening and creating, without looking at
// the disk again.
bool OpenOrCreateBaseFile(Env& env, const BoardDrives& board, std::optional<RecordFile>& file,
                          const BaseFile& chosen, uint32_t recordSize, uint8_t openMode,
                          const char* where) {
  file.reset();
  file.emplace(env, BaseFileName(chosen.dosPath), recordSize);
  if (chosen.hostPath.empty()) {
    if (BoardFileExists(env, board, chosen.dosPath, where, BaseFileName(chosen.dosPath))) {
      file->Open(board, chosen.dosPath, openMode, where);
      return false;
    }
    file->Create(board, chosen.dosPath, where);
    return true;
  }
  // The name is exact: a file whose name differs only in case belongs to
  // another set and is neither opened nor truncated here.
  if (chosen.exists) {
    file->OpenAtHostPath(chosen.hostPath, where);
    return false;
  }
  file->CreateAtHostPath(chosen.hostPath, where);
  return true;
}

// Works in two passes: all paths are found before the first RecordFile is touched, so a false
// return leaves the caller's files as they were.
bool OpenSiblingFiles(Env& env, const std::string& knownHostPath, const SiblingFile* files, size_t count,
                      const char* where) {
  // The stem is the path less a dot and three letters; on a shorter path the subtraction would
  // wrap around.
  if (knownHostPath.size() < 4) return false;
  const std::string stem = knownHostPath.substr(0, knownHostPath.size() - 4);
  // The last letter alone decides, so "EMAIL.Jhr" counts as lower case.
  const bool lower = knownHostPath.back() >= 'a' && knownHostPath.back() <= 'z';
  std::vector<std::string> paths(count);
  for (size_t i = 0; i < count; ++i) {
    const std::string upper = files[i].extension;
    const std::string same = stem + (lower ? LowerAscii(upper) : upper);
    const std::string other = stem + (lower ? upper : LowerAscii(upper));
    // For "EMAIL.jhr" and the extension ".JDX", EMAIL.jdx is tried first and then EMAIL.JDX.
    if (env.Stat(same) == EntryKind::kFile) {
      paths[i] = same;
    } else if (env.Stat(other) == EntryKind::kFile) {
      paths[i] = other;
    } else {
      return false;
    }
  }
  for (size_t i = 0; i < count; ++i) {
    files[i].file->reset();
    files[i].file->emplace(env, BaseFileName(paths[i]), files[i].recordSize);
    (*files[i].file)->OpenAtHostPath(paths[i], where);
  }
  return true;
}

}  // namespace kora
