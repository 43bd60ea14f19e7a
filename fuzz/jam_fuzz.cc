// The JAM base on any index and header file: the header block, the index
// records, the message headers and the subfield walk, and the marking of
// messages. Input: P.JDX as a part, a lock byte (MemoryEnv::refuseMask),
// a mask byte (bit n%8: mark message n deleted), then P.JHR.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "memory_env.h"
#include "msgbase/jam.h"
#include "util/bytes.h"
#include "util/run_end.h"

using namespace kora;

namespace {

constexpr int32_t MAX_MESSAGES = 256;  // enough to walk every shape of index
const std::string BASE = "/bbs/MSGS/EMAIL";

// The bytes of P.JHR that a run may have changed: the counters, the
// attribute of each marked header, and a whole block made for a short file.
struct JhrChanges {
  std::vector<bool> allowed;
  void Allow(size_t from, size_t n) {
    if (allowed.size() < from + n) allowed.resize(from + n, false);
    std::fill(allowed.begin() + from, allowed.begin() + from + n, true);
  }
  bool Allowed(size_t i) const { return i < allowed.size() && allowed[i]; }
};

void Walk(fuzz::MemoryEnv& env, JamBase& base, uint8_t mask, JhrChanges& changes) {
  const fuzz::Bytes& jdx = env.files[BASE + ".JDX"];
  const fuzz::Bytes& jhr = env.files[BASE + ".JHR"];
  base.Open(LocateBoard(env, "/bbs/"), BASE);
  base.ReadHeaderInfo();
  const int32_t count = base.MessageCount();
  fuzz::Require(count == static_cast<int32_t>(jdx.size() / JAM_INDEX_RECORD_SIZE), "whole index records counted");
  for (int32_t n = -1; n <= std::min(count, MAX_MESSAGES); ++n) {
    if (base.ReadMessageHeader(n)) {
      for (uint32_t id : {JAM_SENDER_NAME, JAM_RECEIVER_NAME, 0xFFFFu}) {
        base.FindSubfield(id);
        fuzz::Require(base.foundSubfieldText().size() <= 255, "subfield text at most 255 characters");
      }
    }
    fuzz::Require(!base.lockHeld() && env.locks().empty(), "no lock held between messages");
    if (n < 0 || n >= count || !((mask >> (n % 8)) & 1)) continue;
    const int64_t h = GetI32(&jdx[static_cast<size_t>(n) * JAM_INDEX_RECORD_SIZE + 4]);
    const fuzz::Bytes before = jhr;
    const bool wasClear = h >= 1024 && h + 76 <= static_cast<int64_t>(jhr.size()) &&
                          !(GetU32(&jhr[h + 52]) & JAM_MSG_DELETED);
    if (base.MarkMessageDeleted(n)) {
      fuzz::Require(h >= 1024 && h + 76 <= static_cast<int64_t>(jhr.size()), "only a header inside P.JHR is marked");
      fuzz::Require(GetU32(&jhr[h + 52]) & JAM_MSG_DELETED, "a marked header has the deleted bit");
      const uint32_t active = GetU32(&before[12]);
      const uint32_t wantMod = GetU32(&before[8]) + (wasClear ? 1 : 0);
      const uint32_t wantActive = wasClear && active ? active - 1 : active;
      fuzz::Require(GetU32(&jhr[8]) == wantMod && GetU32(&jhr[12]) == wantActive, "counters count the message out once");
      changes.Allow(static_cast<size_t>(h) + 52, 4);
    } else {
      fuzz::Require(jhr == before, "nothing written when the mark fails");
    }
    fuzz::Require(!base.lockHeld() && env.locks().empty(), "the lock is released after a mark");
  }
  base.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput in(data, size);
  fuzz::MemoryEnv env;
  env.files[BASE + ".JDX"] = in.Part();
  env.refuseMask = in.Byte();
  const uint8_t mask = in.Byte();
  env.files[BASE + ".JHR"] = in.Rest();
  const auto original = env.files;

  JhrChanges changes;
  changes.Allow(8, 8);
  const size_t jhrSize = original.at(BASE + ".JHR").size();
  if (jhrSize < JAM_HEADER_INFO_SIZE) changes.Allow(0, JAM_HEADER_INFO_SIZE);
  ShareState share;
  JamBase base(env, share);
  try {
    Walk(env, base, mask, changes);
  } catch (const IoFailure&) {
    // A clean end of the run.
  }
  base.Close();
  fuzz::Require(env.openHandles() == 0, "every file closed");
  fuzz::Require(env.files.at(BASE + ".JDX") == original.at(BASE + ".JDX"), "P.JDX never written");
  fuzz::Require(env.files.at(BASE + ".JLR").empty() && env.files.at(BASE + ".JDT").empty(),
                "P.JLR and P.JDT created empty and never written");
  const fuzz::Bytes& jhr = env.files.at(BASE + ".JHR");
  const fuzz::Bytes& old = original.at(BASE + ".JHR");
  fuzz::Require(jhr.size() == old.size() || (jhrSize < JAM_HEADER_INFO_SIZE && jhr.size() == JAM_HEADER_INFO_SIZE),
                "P.JHR keeps its size, or gains exactly a header block");
  for (size_t i = 0; i < std::min(jhr.size(), old.size()); ++i) {
    if (jhr[i] != old[i]) fuzz::Require(changes.Allowed(i), "P.JHR changed only where the run may change it");
  }
  return 0;
}
