// The Squish base on any index, last-read and data file: the base header,
// the frame and message headers, the names, the freeing of frames and the
// last-read writes. Input: P.SQI and P.SQL as parts, a lock byte
// (MemoryEnv::refuseMask), a mask byte (bit n%8: free message n's frame),
// then P.SQD.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "memory_env.h"
#include "msgbase/squish.h"
#include "util/bytes.h"
#include "util/run_end.h"

using namespace kora;

namespace {

// Caps the messages visited in one run, since each message to be freed costs a full copy of P.SQD.
constexpr int32_t MAX_MESSAGES = 256;
const std::string BASE = "/bbs/MSGS/ECHO";

// One flag per byte of a file. Ranges add up over the run and are never taken back, and a byte
// beyond the vector counts as not allowed.
struct Changes {
  std::vector<bool> allowed;
  void Allow(size_t from, size_t n) {
    if (allowed.size() < from + n) allowed.resize(from + n, false);
    std::fill(allowed.begin() + from, allowed.begin() + from + n, true);
  }
  bool Allowed(size_t i) const { return i < allowed.size() && allowed[i]; }
};

void RequireName(const Text& name) {
  fuzz::Require(name.size() <= 36 && name.find('\0') == Text::npos, "a name is at most 36 bytes before a zero");
}

// Drives the base through open, header, messages and last-read records, noting in the two Changes
// which bytes each successful write may touch. The file references point into env.files, a
// std::map, so they stay valid and show the base's writes at once.
void Walk(fuzz::MemoryEnv& env, SquishBase& base, uint8_t mask, Changes& sqdChanges, Changes& sqlChanges) {
  const fuzz::Bytes& sqi = env.files[BASE + ".SQI"];
  const fuzz::Bytes& sqd = env.files[BASE + ".SQD"];
  base.Open(LocateBoard(env, "/bbs/"), BASE);
  base.ReadBaseHeader();
  const int32_t count = base.MessageCount();
  fuzz::Require(count == static_cast<int32_t>(sqi.size() / SQUISH_INDEX_RECORD_SIZE), "whole index records counted");
  fuzz::Require(base.frameHeaderLength() <= SQUISH_FRAME_HEADER_SIZE, "frame header length at most 28");
  // Both ends go one step outside the index: with 3 messages n runs from -1 to 3, so a number
  // before the first and one past the last are tried. With 300 messages it stops at 256.
  for (int32_t n = -1; n <= std::min(count, MAX_MESSAGES); ++n) {
    if (base.ReadMessageHeader(n)) {
      RequireName(base.fromName());
      RequireName(base.toName());
    }
    // The range test must come before the shift: -1 % 8 is -1, and shifting by a negative count is
    // undefined.
    if (n < 0 || n >= count || !((mask >> (n % 8)) & 1)) continue;
    const fuzz::Bytes before = sqd;
    // The expected offset comes straight from the index bytes, not from the base, so the check on
    // the freed frame is independent of the code under test.
    const int64_t ofs = GetI32(&sqi[static_cast<size_t>(n) * SQUISH_INDEX_RECORD_SIZE]);
    const uint32_t length = base.frameHeaderLength();
    if (base.MarkMessageFree(n)) {
      fuzz::Require(length > 0 && ofs >= 0 && ofs + length <= static_cast<int64_t>(before.size()), "only a frame inside P.SQD is freed");
      // Only bytes 0 to 3 and those from 24 up may change. A length of 28 allows 0..3 and 24..27,
      // a length of 10 only 0..3, and a length of 2 only 0..1.
      sqdChanges.Allow(static_cast<size_t>(ofs), std::min<uint32_t>(length, 4));
      if (length > 24) sqdChanges.Allow(static_cast<size_t>(ofs) + 24, length - 24);
    } else {
      fuzz::Require(sqd == before, "nothing written when freeing fails");
    }
    fuzz::Require(!base.lockHeld() && env.locks().empty(), "the lock is released after freeing");
  }
  // Last-read records: at the start, at the end (appends), past the new end (nothing).
  const fuzz::Bytes& sql = env.files[BASE + ".SQL"];
  const int32_t records = static_cast<int32_t>(sql.size() / SQUISH_LASTREAD_RECORD_SIZE);
  // With 5 records k is 0, 2, 5 and 7: 5 appends a sixth record, and 7 still lies past the new
  // end. With none, the first 0 appends, the next two rewrite that record, and 2 is past the end.
  for (int32_t k : {0, records / 2, records, records + 2}) {
    // Taken afresh for each k, because an append makes the file behind the reference longer.
    const size_t sizeBefore = sql.size();
    base.WriteLastRead(k, LASTREAD_RESET);
    if (k <= static_cast<int32_t>(sizeBefore / SQUISH_LASTREAD_RECORD_SIZE)) {
      sqlChanges.Allow(static_cast<size_t>(k) * 4, 4);
      fuzz::Require(GetU32(&sql[static_cast<size_t>(k) * 4]) == LASTREAD_RESET, "last-read record written");
    } else {
      fuzz::Require(sql.size() == sizeBefore, "no last-read record written past the end");
    }
  }
  base.Close();
}

// Compares the common length only; bytes gained or lost are left to the size checks of the caller.
void RequireChangedOnly(const fuzz::Bytes& now, const fuzz::Bytes& old, const Changes& changes, const char* what) {
  for (size_t i = 0; i < std::min(now.size(), old.size()); ++i) {
    if (now[i] != old[i]) fuzz::Require(changes.Allowed(i), what);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput in(data, size);
  fuzz::MemoryEnv env;
  env.files[BASE + ".SQI"] = in.Part();
  env.files[BASE + ".SQL"] = in.Part();
  env.refuseMask = in.Byte();
  const uint8_t mask = in.Byte();
  env.files[BASE + ".SQD"] = in.Rest();
  const auto original = env.files;
  const fuzz::Bytes& oldSqd = original.at(BASE + ".SQD");

  Changes sqdChanges, sqlChanges;
  const bool headerMade = oldSqd.size() < SQUISH_MIN_HEADER_BYTES;
  // A P.SQD too short for a header may have one written over its old bytes, so that range is
  // allowed before the walk starts.
  if (headerMade) sqdChanges.Allow(0, SQUISH_BASE_HEADER_SIZE);
  ShareState share;
  SquishBase base(env, share);
  try {
    Walk(env, base, mask, sqdChanges, sqlChanges);
  } catch (const IoFailure&) {
    // A clean end of the run.
  }
  // An IoFailure skips the Close at the end of Walk, so the base is closed here before handles are
  // counted. After a full walk this is a second Close.
  base.Close();
  fuzz::Require(env.openHandles() == 0, "every file closed");
  fuzz::Require(env.files.at(BASE + ".SQI") == original.at(BASE + ".SQI"), "P.SQI never written");
  const fuzz::Bytes& sqd = env.files.at(BASE + ".SQD");
  fuzz::Require(sqd.size() == oldSqd.size() || (headerMade && sqd.size() == SQUISH_BASE_HEADER_SIZE),
                "P.SQD keeps its size, or gains exactly a base header");
  RequireChangedOnly(sqd, oldSqd, sqdChanges, "P.SQD changed only in freed frame headers");
  const fuzz::Bytes& sql = env.files.at(BASE + ".SQL");
  const fuzz::Bytes& oldSql = original.at(BASE + ".SQL");
  // An append overwrites a partial last record: 21 bytes hold 5 whole records, the new one goes to
  // offset 20, and the file ends at 24 bytes.
  fuzz::Require(sql.size() == oldSql.size() || sql.size() == (oldSql.size() / 4 + 1) * 4,
                "P.SQL keeps its size or gains the one record appended");
  RequireChangedOnly(sql, oldSql, sqlChanges, "P.SQL changed only in written last-read records");
  return 0;
}
