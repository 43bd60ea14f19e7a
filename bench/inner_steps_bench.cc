// Microbenchmarks of the steps a run repeats for every record: evaluating a
// rule's condition against the current user, the name checksum, and looking
// a record's owner or names up in the deletion list.
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "conditions/condition.h"
#include "passes/deletion_list.h"
#include "passes/match_counts.h"
#include "util/bytes.h"
#include "util/name_crc.h"
#include "util/text.h"

namespace kora {
namespace {

UserRecord SampleUser() {
  UserRecord u;
  const std::string handle = "Caller 01234", real = "Person Number 1234";
  u.bytes[0] = static_cast<uint8_t>(handle.size());
  std::copy(handle.begin(), handle.end(), u.bytes.begin() + 1);
  u.bytes[37] = static_cast<uint8_t>(real.size());
  std::copy(real.begin(), real.end(), u.bytes.begin() + 38);
  u.bytes[459] = 40;  // security level
  PutI32(&u.bytes[471], 1235);
  return u;
}

void BM_EvaluateCondition(benchmark::State& state, const char* condition) {
  const UserRecord user = SampleUser();
  std::array<uint8_t, 256> ratios{};
  for (auto _ : state) {
    ConditionContext cc;
    cc.user = &user;
    cc.minRatioPercent = ratios.data();
    cc.now = [] { return LocalDateTime{2026, 6, 1, 12, 0, 0}; };
    cc.loadConferences = [](ConferenceTable& table) { table.fill(0); };
    benchmark::DoNotOptimize(EvaluateCondition(cc, condition));
  }
}
BENCHMARK_CAPTURE(BM_EvaluateCondition, level, "S20");
BENCHMARK_CAPTURE(BM_EvaluateCondition, compound, "(S20&!FA)|(S50&A18)");

void BM_NameCrcOfUpperCased(benchmark::State& state) {
  const Text name = "Person Number 1234";
  for (auto _ : state) benchmark::DoNotOptimize(NameCrc(UpperCase(name)));
}
BENCHMARK(BM_NameCrcOfUpperCased);

DeletionList ListOf(int64_t n) {
  DeletionList list;
  list.Allocate(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    const uint32_t k = static_cast<uint32_t>(i);
    list.Append(DeletedUser{NameCrc("REAL " + std::to_string(k)), NameCrc("HANDLE " + std::to_string(k)),
                            static_cast<int32_t>(k * 33 + 7), k * 33 + 6});
  }
  return list;
}

// One record's owner looked up, for lists of 1 to 2000 entries: the cost
// per record must not grow with the list.
void BM_UserNumberMatches(benchmark::State& state) {
  const DeletionList list = ListOf(state.range(0));
  const UserNumberMatches matches(list);
  int32_t owner = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(matches.Count(owner));
    owner = (owner + 7) & 0xFFFF;
  }
}
BENCHMARK(BM_UserNumberMatches)->Arg(1)->Arg(64)->Arg(2000);

void BM_NameMatches(benchmark::State& state) {
  const DeletionList list = ListOf(state.range(0));
  const NameMatches matches(list);
  uint32_t crc = 0x12345678u;
  for (auto _ : state) {
    benchmark::DoNotOptimize(matches.Count(crc, crc ^ 0x5A5A5A5Au));
    crc = crc * 1664525u + 1013904223u;
  }
}
BENCHMARK(BM_NameMatches)->Arg(1)->Arg(64)->Arg(2000);

// The entry-by-entry scan the tables replace, for comparison.
void BM_ListScanForComparison(benchmark::State& state) {
  const DeletionList list = ListOf(state.range(0));
  int32_t owner = 0;
  for (auto _ : state) {
    int n = 0;
    for (size_t j = 0; j < list.size(); ++j) n += list[j].userNumber == owner;
    benchmark::DoNotOptimize(n);
    owner = (owner + 7) & 0xFFFF;
  }
}
BENCHMARK(BM_ListScanForComparison)->Arg(1)->Arg(64)->Arg(2000);

}  // namespace
}  // namespace kora
