// A small board for the passes' tests, built byte by byte in a temporary
// directory without the board code under test, with a console over a
// display and keyboard that the test controls (testing/test_console.h).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.h"
#include "passes/run_context.h"
#include "testing/test_console.h"
#include "testing/test_env.h"
#include "testing/test_files.h"

namespace kora::testboard {

using testfiles::Bytes;

// 2001-09-09 01:46:40 as the board counts it.
constexpr int32_t RUN_START = 1000000000;
constexpr int32_t DAY = 86400;

inline void PutLe(uint8_t* p, uint32_t v, int size) {
  for (int i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t GetLe(const uint8_t* p, int size) {
  uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The name checksum worked out bit by bit: CRC-32 (reflected, EDB88320h),
// start FFFFFFFFh, no final inversion.
inline uint32_t ReferenceNameCrc(std::string_view text) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : text) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc;
}

// One USERS.DAT record.
struct UserBytes {
  std::array<uint8_t, 694> b{};

  UserBytes& Text(size_t offset, std::string_view s) {
    b[offset] = static_cast<uint8_t>(s.size());
    for (size_t i = 0; i < s.size(); ++i) b[offset + 1 + i] = static_cast<uint8_t>(s[i]);
    return *this;
  }
  UserBytes& Handle(std::string_view s) { return Text(0, s); }
  UserBytes& RealName(std::string_view s) { return Text(37, s); }
  UserBytes& LastOn(int32_t t) { PutLe(&b[210], static_cast<uint32_t>(t), 4); return *this; }
  UserBytes& AwayDays(int32_t days) { return LastOn(RUN_START - days * DAY); }
  UserBytes& Status(uint8_t s) { b[457] = s; return *this; }
  UserBytes& Security(uint8_t s) { b[459] = s; return *this; }
  UserBytes& AcFlag(int member) { b[460 + member / 8] |= static_cast<uint8_t>(1 << (member % 8)); return *this; }
  UserBytes& Flag(int set, char letter) {
    const size_t base = set == 1 ? 463 : 467;
    b[base + letter / 8 - 8] |= static_cast<uint8_t>(1 << (letter % 8));
    return *this;
  }
  UserBytes& UserNumber(int32_t n) { PutLe(&b[471], static_cast<uint32_t>(n), 4); return *this; }
  UserBytes& TimesCalled(uint16_t n) { PutLe(&b[656], n, 2); return *this; }
  UserBytes& Vote(int question, uint8_t v) { b[664 + question] = v; return *this; }
};

using testfiles::ReadFile;
using testfiles::WriteFile;

inline Bytes UsersFile(const std::vector<UserBytes>& users) {
  Bytes out;
  for (const UserBytes& u : users) out.insert(out.end(), u.b.begin(), u.b.end());
  return out;
}

// A run context over a data directory in a temporary directory; the run's
// start is RUN_START. VOTING.DAT exists (empty) unless a test removes it.
struct Board {
  TempDir dir;
  TestEnv env;
  RecordingDisplay display;
  ScriptedInput input;
  Console console{display, input};
  RunContext ctx{env, console};

  Board() {
    const std::string data = dir.path() + "/";
    ctx.config.drives = HostRootBoardDrives();
    ctx.config.bytes[2] = static_cast<uint8_t>(data.size());
    for (size_t i = 0; i < data.size(); ++i) ctx.config.bytes[3 + i] = static_cast<uint8_t>(data[i]);
    ctx.screenBuffer.assign(4002, 0);
    ctx.runStartTime = RUN_START;
    WriteFile(File("VOTING.DAT"), {});
    WriteFile(File("USERS.DAT"), {});
  }
  std::string File(const std::string& name) const { return dir.File(name); }
  void Rule(std::string condition, uint16_t days) {
    ctx.rules.rules[ctx.rules.ruleCount++] = PurgeRule{std::move(condition), days};
  }
  void Users(const std::vector<UserBytes>& users) { WriteFile(File("USERS.DAT"), UsersFile(users)); }
  void OpenUsers() { ctx.users.Open(ctx.config); }
  // Sizes the list as the driver does after the search.
  void Allocate() { ctx.deletionList.Allocate(ctx.deletedCount); }
};

}  // namespace kora::testboard
