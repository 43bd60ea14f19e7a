// Test-only driver of the message appenders, for the end-to-end tests that
// let other programs read what KORA appends.
//
//   kora_append_message append jam|squish BASE FROM TO SUBJECT TEXT YYYYMMDDHHMMSS
//     appends one message (TEXT as given: CR-ended lines); prints
//     "appended <index record> <message number or umsgid>", "lock busy" or
//     "refused: <reason>"
//   kora_append_message own jam|squish BASE NAME SINCE
//     prints "yes" when a KORA message to NAME not marked deleted is dated
//     after SINCE (a UnixTime), else "no"
// A failed file operation ends it with exit code 3 and the host's words.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "msgbase/jam_append.h"
#include "msgbase/squish_append.h"
#include "platform/dos_path.h"
#include "platform/env.h"
#include "util/run_end.h"

namespace {

using namespace kora;

int Usage() {
  std::fprintf(stderr,
               "usage: kora_append_message append jam|squish BASE FROM TO SUBJECT TEXT YYYYMMDDHHMMSS\n"
               "       kora_append_message own jam|squish BASE NAME SINCE\n");
  return 2;
}

LocalDateTime ParseMoment(const std::string& s) {
  auto part = [&](size_t at, size_t n) { return std::atoi(s.substr(at, n).c_str()); };
  return {part(0, 4), part(4, 2), part(6, 2), part(8, 2), part(10, 2), part(12, 2)};
}

template <typename Outcome>
int Report(const Outcome& outcome, uint32_t number, int32_t record) {
  switch (outcome.status) {
    case AppendStatus::kAppended:
      std::printf("appended %d %u\n", record, number);
      return 0;
    case AppendStatus::kLockBusy:
      std::printf("lock busy\n");
      return 1;
    case AppendStatus::kRefused:
      std::printf("refused: %s\n", outcome.reason.c_str());
      return 1;
  }
  return 1;
}

int Run(int argc, char** argv) {
  if (argc < 4) return Usage();
  const std::string mode = argv[1], kind = argv[2], base = argv[3];
  if (kind != "jam" && kind != "squish") return Usage();
  Env& env = DefaultEnv();
  ShareState share;
  DetectFileSharing(share);
  // The base is a host path: the host's root stands for the board's drive.
  const BoardDrives drives{"/", "/", -1};
  OutgoingMessage m;
  if (mode == "append") {
    if (argc != 9 || std::string(argv[8]).size() != 14) return Usage();
    m = OutgoingMessage{argv[4], argv[5], argv[6], argv[7], ParseMoment(argv[8])};
  } else if (mode != "own" || argc != 6) {
    return Usage();
  }
  if (kind == "jam") {
    JamBase jam(env, share);
    JamAppender appender(env, share);
    appender.Open(jam, drives, base);
    int rc = 0;
    if (mode == "append") {
      const JamAppendOutcome outcome = appender.Append(m);
      rc = Report(outcome, outcome.place.messageNumber, outcome.place.indexRecord);
    } else {
      std::printf("%s\n",
                  appender.FindOwnMessages().WrittenAfter(argv[4], std::atoi(argv[5])) ? "yes" : "no");
    }
    appender.Close();
    return rc;
  }
  SquishBase squish(env, share);
  SquishAppender appender(env, share);
  appender.Open(squish, drives, base);
  int rc = 0;
  if (mode == "append") {
    const SquishAppendOutcome outcome = appender.Append(m);
    rc = Report(outcome, outcome.place.umsgid, outcome.place.indexRecord);
  } else {
    std::printf("%s\n", appender.FindOwnMessages().WrittenAfter(argv[4], std::atoi(argv[5])) ? "yes" : "no");
  }
  appender.Close();
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const IoFailure& failure) {
    std::fprintf(stderr, "kora_append_message: %s %s (%s): %s\n", failure.where.c_str(),
                 failure.boardFile.c_str(), failure.hostPath.c_str(), failure.hostText.c_str());
    return 3;
  }
}
