// Appending a message to a JAM or Squish base on any files, and the walk
// that finds KORA's own messages. Input: a kind byte (even JAM, odd
// Squish), a lock byte (MemoryEnv::refuseMask), then for JAM P.JDX and P.JDT
// as parts and P.JHR, for Squish P.SQI as a part and P.SQD.
//
// Checked: the walk never ends the run; an append writes nothing when it
// does not append; one that appends keeps every byte that was there except
// the counters and links it owns, its message is found afterwards, the base
// ends with it, and a second append is refused only when the first used up
// the base's message numbers or offsets.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "fuzz_support.h"
#include "memory_env.h"
#include "msgbase/jam_append.h"
#include "msgbase/squish_append.h"
#include "util/bytes.h"
#include "util/run_end.h"

using namespace kora;

namespace {

const std::string BASE = "/bbs/MSGS/EMAIL";

OutgoingMessage Message(const char* to) {
  OutgoingMessage m;
  m.from = "Sysop";
  m.to = to;
  m.subject = "Your account";
  m.text = "Hello\r";
  m.written = {2001, 2, 3, 4, 5, 6};
  return m;
}

// Bytes of `before` that `after` keeps, outside the ranges allowed.
bool Keeps(const fuzz::Bytes& before, const fuzz::Bytes& after,
           std::initializer_list<std::pair<int64_t, int64_t>> allowed) {
  if (after.size() < before.size()) return false;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    const bool ok = std::any_of(allowed.begin(), allowed.end(), [&](const auto& r) {
      return static_cast<int64_t>(i) >= r.first && static_cast<int64_t>(i) < r.first + r.second;
    });
    if (!ok) return false;
  }
  return true;
}

const UnixTime WRITTEN = UnixTimeOf(2001, 2, 3, 4, 5, 6);

void Jam(fuzz::MemoryEnv& env) {
  ShareState share;
  JamBase base(env, share);
  JamAppender appender(env, share);
  appender.Open(base, LocateBoard(env, "/bbs/"), BASE);
  const auto opened = env.files;
  try {
    (void)appender.FindOwnMessages();
  } catch (const IoFailure&) {
    fuzz::Require(false, "looking for KORA's messages never ends the run");
  }
  const JamAppendOutcome outcome = appender.Append(Message("Zed"));
  fuzz::Require(!appender.lockHeld() && env.locks().empty(), "no lock held after an append");
  const fuzz::Bytes &jhr = env.files[BASE + ".JHR"], &jdx = env.files[BASE + ".JDX"];
  if (outcome.status != AppendStatus::kAppended) {
    fuzz::Require(env.files == opened, "nothing written when nothing is appended");
    fuzz::Require((outcome.status == AppendStatus::kRefused) == !outcome.reason.empty(),
                  "a refusal says why");
  } else {
    const fuzz::Bytes& oldJdx = opened.at(BASE + ".JDX");
    fuzz::Require(Keeps(opened.at(BASE + ".JHR"), jhr, {{8, 8}}), "P.JHR keeps all but its counters");
    fuzz::Require(Keeps(opened.at(BASE + ".JDT"), env.files[BASE + ".JDT"], {}), "P.JDT keeps its bytes");
    const int64_t whole = static_cast<int64_t>(oldJdx.size() / 8 * 8);
    fuzz::Require(Keeps(oldJdx, jdx, {{whole, 8}}), "P.JDX keeps its whole records");
    fuzz::Require(appender.EndsWith(outcome.place), "the base ends with the message");
    fuzz::Require(appender.FindOwnMessages().WrittenAfter("ZED", WRITTEN - 1), "the message is found");
    fuzz::Require(appender.Append(Message("Yan")).status != AppendStatus::kRefused,
                  "a second append is not refused");
  }
  appender.Close();
}

void Squish(fuzz::MemoryEnv& env) {
  ShareState share;
  SquishBase base(env, share);
  SquishAppender appender(env, share);
  appender.Open(base, LocateBoard(env, "/bbs/"), BASE);
  const auto opened = env.files;
  try {
    (void)appender.FindOwnMessages();
  } catch (const IoFailure&) {
    fuzz::Require(false, "looking for KORA's messages never ends the run");
  }
  const SquishAppendOutcome outcome = appender.Append(Message("Zed"));
  fuzz::Require(!appender.lockHeld() && env.locks().empty(), "no lock held after an append");
  if (outcome.status != AppendStatus::kAppended) {
    fuzz::Require(env.files == opened, "nothing written when nothing is appended");
    fuzz::Require((outcome.status == AppendStatus::kRefused) == !outcome.reason.empty(),
                  "a refusal says why");
  } else {
    const SquishAppended& p = outcome.place;
    fuzz::Require(
        Keeps(opened.at(BASE + ".SQD"), env.files[BASE + ".SQD"],
              {{4, 8}, {20, 4}, {104, 8}, {120, 4}, {p.previousFrame + 4, p.previousFrame ? 4 : 0}}),
        "P.SQD keeps all but the counts, the frame pointers and the last link");
    fuzz::Require(p.frameOffset >= static_cast<int64_t>(opened.at(BASE + ".SQD").size()) ||
                      p.frameOffset >= GetU32(&opened.at(BASE + ".SQD")[120]),
                  "the frame goes behind the base's end");
    fuzz::Require(Keeps(opened.at(BASE + ".SQI"), env.files[BASE + ".SQI"], {{p.indexRecord * 12, 12}}),
                  "P.SQI keeps all but the new record");
    fuzz::Require(appender.EndsWith(p), "the base ends with the message");
    fuzz::Require(appender.FindOwnMessages().WrittenAfter("ZED", WRITTEN - 2), "the message is found");
    // The first append may have taken the last message number, or brought the
    // base to the size its offsets can address; only then may the second
    // (of the same length) be refused, and then it must not append.
    const bool usedUp = p.umsgid == 0xFFFFFFFEu ||
                        p.frameOffset + 2 * p.frameBytes > std::numeric_limits<int32_t>::max();
    const AppendStatus second = appender.Append(Message("Yan")).status;
    fuzz::Require(usedUp ? second != AppendStatus::kAppended : second != AppendStatus::kRefused,
                  "a second append is refused only when the numbers or the offsets are used up");
  }
  appender.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput in(data, size);
  fuzz::MemoryEnv env;
  const bool jam = (in.Byte() & 1) == 0;
  env.refuseMask = in.Byte();
  if (jam) {
    env.files[BASE + ".JDX"] = in.Part();
    env.files[BASE + ".JDT"] = in.Part();
    env.files[BASE + ".JHR"] = in.Rest();
  } else {
    env.files[BASE + ".SQI"] = in.Part();
    env.files[BASE + ".SQD"] = in.Rest();
  }
  try {
    if (jam) {
      Jam(env);
    } else {
      Squish(env);
    }
  } catch (const IoFailure&) {
    // A clean end of the run (a file past the memory disk's size, say).
  }
  fuzz::Require(env.openHandles() == 0, "every file closed");
  return 0;
}
