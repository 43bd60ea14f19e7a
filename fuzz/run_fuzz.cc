// A whole maintenance run on a board made of the input: the search and the
// deletion by the rules, the vote adjustment, the index repair, the macro and
// short-message cleanup, the e-mail purge and the selection repair. Input: a
// flags byte (bit 0 /E, bit 1 /M, bit 2 /S, bit 3 /OD, bit 4 /OL), a lock
// byte (MemoryEnv::refuseMask), then the rule file and the files below as
// parts; a part whose length is FFFFh leaves its file out.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/console.h"
#include "fuzz_support.h"
#include "memory_env.h"
#include "msgbase/squish.h"
#include "passes/run_context.h"
#include "passes/run_maintenance.h"
#include "run/rule_file.h"
#include "util/bytes.h"
#include "util/run_end.h"

using namespace kora;

namespace {

const char* const FILES[] = {
    "DATA/USERS.DAT",   "DATA/USERS.IDX", "DATA/USERID.IDX", "DATA/VOTING.DAT", "DATA/MACRO.DAT",
    "DATA/SHORTMSG.DAT", "DATA/MAREAS.DAT", "DATA/CONFRENC.DAT", "MSGS/EMAIL.JDX", "MSGS/EMAIL.JHR",
    "MSGS/ECHO.SQI",    "MSGS/ECHO.SQL",  "MSGS/ECHO.SQD",   "MSGS/EMAIL.MSI",  "MSGS/ECHO.MSI",
};

class NullDisplay : public Display {
 public:
  void Changed(const Screen&) override {}
  void Flush(const Screen&) override {}
  void Note(TranscriptEvent, std::string_view) override {}
  void Finish(const Screen&) override {}
};

class NoKeys : public ConsoleInput {
 public:
  int ReadKey() override { return -1; }
  bool InterruptRequested() override { return false; }
};

void PutText(fuzz::Bytes& record, size_t at, const std::string& text) {
  record[at] = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), record.begin() + at + 1);
}

// Each changed record of a file of `size`-byte records must be what `allowed`
// accepts; the file keeps its size.
template <typename Check>
void RequireRecords(const fuzz::Bytes& now, const fuzz::Bytes& old, size_t size, Check allowed, const char* what) {
  fuzz::Require(now.size() == old.size(), what);
  for (size_t at = 0; at + size <= old.size(); at += size) {
    if (!std::equal(old.begin() + at, old.begin() + at + size, now.begin() + at)) {
      fuzz::Require(allowed(&old[at], &now[at]), what);
    }
  }
}

bool MarkedDeleted(const uint8_t* before, const uint8_t* after) {
  for (size_t i = 0; i < USER_RECORD_SIZE; ++i) {
    uint8_t want = before[i];
    if (i == 457) want |= STATUS_DELETED;
    if (i >= 471 && i < 475) want = 0;
    if (i >= 478 && i < 482) want = 0xFF;
    if (after[i] != want) return false;
  }
  return true;
}

// An index entry changes only in its record number, which becomes -1.
template <size_t SIZE, size_t RECORD_NUMBER_AT>
bool Detached(const uint8_t* before, const uint8_t* after) {
  return std::equal(before, before + RECORD_NUMBER_AT, after) && GetI16(after + RECORD_NUMBER_AT) == -1 &&
         std::equal(before + RECORD_NUMBER_AT + 2, before + SIZE, after + RECORD_NUMBER_AT + 2);
}

// A question changes only in its total and answer counts, which only go down
// (by one for each deleted user who voted).
bool VotesTakenOff(const uint8_t* before, const uint8_t* after) {
  auto count = [](size_t at) { return at == 163 || (at >= 353 && (at - 290) % 63 == 0 && at <= 1172); };
  for (size_t at = 0; at < 1174; ++at) {
    if (count(at)) {
      const uint16_t was = GetU16(before + at), is = GetU16(after + at);
      if (is > was) return false;
      ++at;
    } else if (before[at] != after[at]) {
      return false;
    }
  }
  return true;
}

bool SelectionReset(const uint8_t*, const uint8_t* after) {
  return after[0] == after[1] && after[0] <= 1;
}

template <size_t SIZE>
bool Wiped(const uint8_t*, const uint8_t* after) {
  return std::all_of(after, after + SIZE, [](uint8_t b) { return b == 0; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput in(data, size);
  fuzz::MemoryEnv env;
  const uint8_t flags = in.Byte();
  env.refuseMask = in.Byte();
  env.files["/bbs/KORA.CFG"] = in.Part();
  fuzz::Bytes config(SYSTEM_CONFIG_SIZE, 0);
  PutText(config, 2, "/bbs/DATA/");
  PutText(config, 402, "/bbs/MSGS/");
  env.files["/bbs/CONFIG.MG"] = config;
  for (const char* name : FILES) {
    const uint16_t length = in.U16();
    if (length != 0xFFFF) env.files[std::string("/bbs/") + name] = in.Take(length);
  }
  const auto original = env.files;

  {
    NullDisplay display;
    NoKeys keys;
    Console console(display, keys);
    RunContext ctx(env, console);
    ctx.options.skipEmail = flags & 0x01;
    ctx.options.skipSelections = flags & 0x02;
    ctx.options.skipShortMessages = flags & 0x04;
    ctx.options.overrideNoDeletion = flags & 0x08;
    ctx.options.overrideLockedOut = flags & 0x10;
    ctx.bbsDirectory = "/bbs/";
    try {
      LoadedRules loaded = LoadPurgeRules(env, "/bbs/KORA.CFG", "/bbs/", nullptr);
      ctx.config = loaded.config;
      ctx.rules = loaded.table;
      ctx.screenBuffer.assign(4002, 0);
      RunMaintenance(ctx);
    } catch (const IoFailure&) {
      // A clean end of the run.
    }
  }
  fuzz::Require(env.openHandles() == 0 && env.locks().empty(), "every file closed, every lock released");
  fuzz::Require(!env.unmatchedUnlock(), "no lock released that was not held");

  auto was = [&](const char* name) { return original.find(std::string("/bbs/") + name); };
  auto is = [&](const char* name) { return env.files.at(std::string("/bbs/") + name); };
  if (auto it = was("DATA/USERS.DAT"); it != original.end()) {
    RequireRecords(is("DATA/USERS.DAT"), it->second, USER_RECORD_SIZE, MarkedDeleted, "USERS.DAT: only deletions");
  }
  if (auto it = was("DATA/USERS.IDX"); it != original.end()) {
    RequireRecords(is("DATA/USERS.IDX"), it->second, 39, Detached<39, 37>, "USERS.IDX: only detached entries");
  }
  if (auto it = was("DATA/USERID.IDX"); it != original.end()) {
    RequireRecords(is("DATA/USERID.IDX"), it->second, 6, Detached<6, 4>, "USERID.IDX: only detached entries");
  }
  for (auto [name, recordSize] : {std::pair{"DATA/MACRO.DAT", 968}, std::pair{"DATA/SHORTMSG.DAT", 165}}) {
    if (auto it = was(name); it != original.end()) {
      RequireRecords(is(name), it->second, recordSize,
                     recordSize == 968 ? Wiped<968> : Wiped<165>, "owner records: only wiped ones");
    }
  }
  for (const char* name : {"DATA/MAREAS.DAT", "DATA/CONFRENC.DAT", "MSGS/EMAIL.JDX", "MSGS/ECHO.SQI"}) {
    if (auto it = was(name); it != original.end()) fuzz::Require(is(name) == it->second, "a file only read is unchanged");
  }
  if (auto it = was("DATA/VOTING.DAT"); it != original.end()) {
    RequireRecords(is("DATA/VOTING.DAT"), it->second, 1174, VotesTakenOff, "VOTING.DAT: only counts lowered");
  }
  for (const char* name : {"MSGS/EMAIL.MSI", "MSGS/ECHO.MSI"}) {
    if (auto it = was(name); it != original.end()) {
      RequireRecords(is(name), it->second, 2, SelectionReset, "selection files: only reset selections");
    }
  }
  if (auto it = was("MSGS/ECHO.SQL"); it != original.end()) {
    // Last-read records are reset in place or appended, never otherwise changed.
    const fuzz::Bytes now = is("MSGS/ECHO.SQL"), &old = it->second;
    fuzz::Require(now.size() >= old.size(), "P.SQL never shrinks");
    for (size_t i = 0; i < now.size(); ++i) {
      if (i < old.size() && now[i] == old[i]) continue;
      const size_t at = i / 4 * 4;
      fuzz::Require(at + 4 <= now.size() && GetU32(&now[at]) == LASTREAD_RESET, "P.SQL: only reset records");
    }
  }
  return 0;
}
