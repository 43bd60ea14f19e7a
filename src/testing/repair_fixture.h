// Test helpers for the repair passes: a board directory in a temporary
// directory, a run context over a console whose display keeps what the
// passes announce, a deletion list filled directly, and a look at the writes
// the passes make (through TestEnv's record of calls).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testing/test_files.h"
#include "console/console.h"
#include "passes/run_context.h"
#include "testing/test_board.h"
#include "testing/test_env.h"

namespace kora::repairfixture {

using testfiles::Bytes;
using testfiles::PutText;
using testfiles::ReadFile;
using testfiles::WriteFile;

// The name checksum of the name in capitals, worked out bit by bit.
inline uint32_t NameSum(std::string_view name) {
  std::string capitals(name);
  for (char& c : capitals) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return testboard::ReferenceNameCrc(capitals);
}

struct Deleted {
  std::string realName, handle;
  int32_t userNumber = 0;
};

// One write into a file: its byte offset and length.
struct Write {
  int64_t offset, length;
  bool operator==(const Write&) const = default;
};

struct RepairBoard {
  TempDir dir;
  TestEnv env;
  RecordingDisplay display;
  ScriptedInput input;  // no keys: every wait answers -1
  Console console{display, input};
  RunContext ctx{env, console};

  // As at start-up: file sharing probed, dataPath the temporary directory.
  RepairBoard() {
    DetectFileSharing(ctx.share);
    ctx.config.drives = HostRootBoardDrives();
    PutText(ctx.config.bytes.data(), 2, dir.path() + "/");
  }

  std::string File(const std::string& name) const { return dir.File(name); }
  void MessagePath(const std::string& path) { PutText(ctx.config.bytes.data(), 402, path); }

  // The deletion list as the deletion pass leaves it.
  void Delete(const std::vector<Deleted>& users) {
    ctx.deletionList.Allocate(users.size());
    for (size_t i = 0; i < users.size(); ++i) {
      const Deleted& u = users[i];
      ctx.deletionList.Append(
          DeletedUser{NameSum(u.realName), NameSum(u.handle), u.userNumber, static_cast<uint32_t>(i)});
    }
    ctx.deletedCount = static_cast<uint16_t>(users.size());
  }
  void Remaining(std::string_view name) { ctx.deletionList.AddRemainingName(NameSum(name)); }

  // The host path of a board file ends with "/" + name.
  static bool Names(const std::string& path, const std::string& name) {
    return path.size() > name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0 &&
           path[path.size() - name.size() - 1] == '/';
  }
  // The writes into the named file, in order, by byte offset.
  std::vector<Write> WritesTo(const std::string& name) const {
    std::map<FileHandle, int64_t> position;
    std::vector<Write> out;
    for (const TestEnv::Call& c : env.calls) {
      if (c.op == "seek") position[c.handle] = c.a;
      if (c.op != "read" && c.op != "write") continue;
      if (c.op == "write" && Names(c.path, name)) out.push_back({position[c.handle], c.a});
      position[c.handle] += c.a;
    }
    return out;
  }
  // Opens and creates of the named file.
  size_t OpensOf(const std::string& name) const {
    size_t n = 0;
    for (const TestEnv::Call& c : env.calls)
      if ((c.op == "open" || c.op == "create") && Names(c.path, name)) ++n;
    return n;
  }
};

// One MAREAS.DAT record.
struct Area {
  Bytes b = Bytes(380, 0);
  Area(const std::string& areaPath, const std::string& baseName, uint8_t baseType,
       uint8_t selectionDefault = 0) {
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(0xE0 + i % 7);  // foreign bytes
    PutText(b.data(), 41, areaPath);
    PutText(b.data(), 82, baseName);
    b[270] = baseType;
    b[330] = selectionDefault;
  }
};

inline Bytes AreasFile(const std::vector<Area>& areas) {
  Bytes out;
  for (const Area& a : areas) out.insert(out.end(), a.b.begin(), a.b.end());
  return out;
}

}  // namespace kora::repairfixture
