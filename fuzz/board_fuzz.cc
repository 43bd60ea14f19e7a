// The board record readers on any files: CONFIG.MG, USERS.DAT, both user
// indexes, MAREAS.DAT with each area's names and selection file, and
// CONFRENC.DAT. Input: a flags byte (bit 0: the data files lie at
// "/bbs/DATA/" whatever CONFIG.MG says), then CONFIG.MG, USERS.DAT,
// USERS.IDX, USERID.IDX, MAREAS.DAT and CONFRENC.DAT as parts. Every stage
// runs on its own: an error that ends one is a clean result, and the next
// stage still runs.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "board/conference.h"
#include "board/message_area.h"
#include "board/system_config.h"
#include "board/user_file.h"
#include "board/user_index.h"
#include "fuzz_support.h"
#include "memory_env.h"
#include "util/run_end.h"

using namespace kora;

namespace {

// Caps the record loops, since a long file could otherwise make one input slow. The user and index
// loops run up to and including the count: with 3 records they also try number 3, just past the
// end, while with 1000 they stop at 128.
constexpr int32_t MAX_RECORDS = 128;

// Swallows only IoFailure. A broken fuzz::Require aborts the process, so it is never taken for a
// clean end, and any other exception leaves the target. When a stage is cut short its Close() call
// is skipped, so the readers' destructors have to release the handles for the check at the end to
// hold.
void Stage(const std::function<void()>& stage) {
  try {
    stage();
  } catch (const IoFailure&) {
    // A clean end of the run.
  }
}

void RequireText(const Text& text, size_t most, const char* what) { fuzz::Require(text.size() <= most, what); }

void ReadUsers(fuzz::MemoryEnv& env, const SystemConfig& config) {
  UserFile users(env);
  users.Open(config);
  const int32_t count = users.RecordCount();
  for (int32_t n = -1; n <= std::min(count, MAX_RECORDS); ++n) {
    UserRecord u;
    if (!users.Read(n, u)) {
      fuzz::Require(n >= count, "a record below the count is read");
      continue;
    }
    RequireText(u.handle(), 36, "handle within its field");
    RequireText(u.realName(), 36, "real name within its field");
    RequireText(u.address(), 30, "address within its field");
    RequireText(u.location(), 41, "location within its field");
    RequireText(u.voicePhone(), 20, "voice phone within its field");
    RequireText(u.dataPhone(), 41, "data phone within its field");
    RequireText(u.birthDate(), 8, "birth date within its field");
    // The results are dropped here: the calls are made for what they touch, with numbers from -1
    // up and with every byte value as a flag character.
    for (int k = -1; k <= 24; ++k) (void)u.acFlag(k);
    for (int c = 0; c < 256; ++c) (void)(u.flag1(c) + u.flag2(c));
    for (int q = -1; q <= 30; ++q) (void)u.vote(q);
    // The record goes back unchanged under the same number, which is what lets the target compare
    // whole files afterwards.
    fuzz::Require(users.Write(n, u), "a record read can be written back");
  }
  users.Close();
}

// The entry lives in the index object: Read(n) fills it, `look` examines it there and Write(n)
// puts it back, so `look` must leave it unaltered. A number that can't be read is passed over.
template <typename Index>
void ReadIndex(fuzz::MemoryEnv& env, const SystemConfig& config, const std::function<void(Index&)>& look) {
  Index index(env);
  index.Open(config);
  const int32_t count = index.RecordCount();
  for (int32_t n = -1; n <= std::min(count, MAX_RECORDS); ++n) {
    if (!index.Read(n)) continue;
    look(index);
    fuzz::Require(index.Write(n), "an index entry read can be written back");
  }
  index.Close();
}

void ReadAreas(fuzz::MemoryEnv& env, const SystemConfig& config) {
  AreaFile areas(env);
  areas.Open(config, OPEN_MODE_READ_WRITE);
  const int32_t count = areas.RecordCount();
  for (int32_t n = 0; n < std::min(count, MAX_RECORDS); ++n) {
    fuzz::Require(areas.Read(n), "an area below the count is read");
    const MessageAreaRecord& a = areas.record;
    RequireText(a.areaPath(), 40, "area path within its field");
    RequireText(a.baseName(), 187, "base name within its field");
    (void)AreaBasePath(a);
    // A stage within the stage: a selection file that fails ends only this area's turn, and the
    // loop goes on to the next area.
    Stage([&] {
      SelectionFile selection(env);
      selection.Open(a, config, OPEN_MODE_READ_WRITE);
      (void)selection.RecordCount();
      selection.Close();
    });
  }
  areas.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput in(data, size);
  fuzz::MemoryEnv env;
  const uint8_t flags = in.Byte();
  env.files["/bbs/CONFIG.MG"] = in.Part();
  // The order of the names is part of the input format; changing it would give saved inputs
  // another meaning.
  for (const char* name : {"USERS.DAT", "USERS.IDX", "USERID.IDX", "MAREAS.DAT", "CONFRENC.DAT"}) {
    env.files[std::string("/bbs/DATA/") + name] = in.Part();
  }
  const auto original = env.files;

  SystemConfig config;
  // If reading throws, `config` keeps its initial value and the later stages run with that.
  Stage([&] {
    config = ReadSystemConfig(env, "/bbs/");
    RequireText(config.dataPath(), 255, "data path a text");
    RequireText(config.messagePath(), 255, "message path a text");
    fuzz::Require(config.minRatioTable()[255] == config.minRatioPercent(255), "ratio table by level");
  });
  // Set after the stage above, because the assignment there replaces the whole of `config`.
  config.drives = LocateBoard(env, "/bbs/");
  if (flags & 1) {
    const std::string path = "/bbs/DATA/";
    // The path is stored as a length byte followed by its characters: 10 goes into byte 2 and
    // "/bbs/DATA/" into bytes 3 to 12.
    config.bytes[2] = static_cast<uint8_t>(path.size());
    std::copy(path.begin(), path.end(), config.bytes.begin() + 3);
  }
  Stage([&] { ReadUsers(env, config); });
  Stage([&] {
    ReadIndex<UserNameIndex>(env, config, [](UserNameIndex& i) { RequireText(i.entry.name(), 36, "index name within its field"); });
  });
  Stage([&] { ReadIndex<UserIdIndex>(env, config, [](UserIdIndex& i) { (void)i.entry.userNumber(); }); });
  Stage([&] { ReadAreas(env, config); });
  Stage([&] {
    ConferenceTable table{};
    LoadConferenceTable(env, config, table);
    // Tries one number on either side of the table's entries as well.
    for (int k = -1; k <= CONFERENCE_ENTRIES; ++k) RequireText(ConferenceCondition(table, k), 102, "conference condition within its entry");
  });

  fuzz::Require(env.openHandles() == 0, "every file closed");
  // Only files present at the start are compared, so one created by a stage passes unnoticed.
  for (const auto& [path, bytes] : original) {
    fuzz::Require(env.files.at(path) == bytes, "records read and written back leave every file as it was");
  }
  return 0;
}
