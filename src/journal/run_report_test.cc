#include "journal/run_report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace kora {
namespace {

constexpr int64_t CLOSED = -1;

struct Change {
  std::string path;
  int64_t offset;            // CLOSED: the file is closed
  bool changesBytes = true;  // false: the bytes written are the bytes that were there
};

void Feed(RunReport& report, const std::vector<Change>& changes) {
  for (const Change& c : changes) {
    if (c.offset == CLOSED) {
      report.AfterClose(c.path);
      continue;
    }
    const ByteVector old = {0x00, 0x00};
    const uint8_t fresh[2] = {0x00, static_cast<uint8_t>(c.changesBytes ? 0x01 : 0x00)};
    report.BeforeWrite({c.path, c.offset, WRITE_INSIDE_FILE, old, fresh, 2});
  }
}

// The file lines of the report, after the header and the (empty) user list.
std::vector<std::string> FileLines(const RunReport& report) {
  std::vector<std::string> lines = report.Lines();
  while (!lines.empty() && lines.front().rfind("Files changed: ", 0) != 0) lines.erase(lines.begin());
  return lines;
}

TEST(RunReportTest, CountsEachChangedPositionOnce) {
  struct Case {
    const char* name;
    std::vector<Change> changes;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"ascending", {{"A.MSI", 2}, {"A.MSI", 66}, {"A.MSI", 4000}},
       {"Files changed: 1", "  A.MSI: 3 records changed"}},
      {"the same position again", {{"A.MSI", 2}, {"A.MSI", 2}, {"A.MSI", 8}, {"A.MSI", 2}},
       {"Files changed: 1", "  A.MSI: 2 records changed"}},
      {"backwards and far apart", {{"V.DAT", 1LL << 40}, {"V.DAT", 7}, {"V.DAT", 0}, {"V.DAT", 1LL << 40}},
       {"Files changed: 1", "  V.DAT: 3 records changed"}},
      {"unchanged bytes are no change", {{"A.MSI", 2, false}, {"A.MSI", 4}},
       {"Files changed: 1", "  A.MSI: 1 records changed"}},
      // A finished interrupted run writes again what the stopped one wrote.
      {"a file written with its own bytes is not listed",
       {{"A.MSI", 2, false}, {"A.MSI", CLOSED}, {"B.MSI", 6}},
       {"Files changed: 1", "  B.MSI: 1 records changed"}},
      {"message header: base header apart from messages",
       {{"M.JHR", 0}, {"M.JHR", 1024}, {"M.JHR", 2000}, {"M.JHR", 1024}},
       {"Files changed: 1", "  M.JHR: 2 messages marked, base header changed"}},
      // Equal logs are shared; a file that moves on afterwards must not take
      // the other one with it.
      {"equal files, then one moves on",
       {{"A.MSI", 2}, {"A.MSI", 10}, {"A.MSI", CLOSED}, {"B.MSI", 2}, {"B.MSI", 10}, {"B.MSI", CLOSED},
        {"C.MSI", 2}, {"C.MSI", 10}, {"C.MSI", CLOSED}, {"A.MSI", 20}, {"A.MSI", 2}, {"A.MSI", CLOSED},
        {"B.MSI", 30}, {"B.MSI", CLOSED}, {"C.MSI", 40}, {"C.MSI", CLOSED}, {"D.MSI", CLOSED}},
       {"Files changed: 3", "  A.MSI: 3 records changed", "  B.MSI: 3 records changed",
        "  C.MSI: 3 records changed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunReport report;
    Feed(report, c.changes);
    EXPECT_EQ(FileLines(report), c.expected);
  }
}

TEST(RunReportTest, AFileOnlyCreatedIsListed) {
  RunReport report;
  const ByteVector none;
  report.BeforeCreate({"NEW.JDX", false, none});
  Feed(report, {{"NEW.JHR", 0}});
  report.BeforeCreate({"NEW.JHR", false, none});
  EXPECT_EQ(FileLines(report),
            (std::vector<std::string>{"Files changed: 2", "  NEW.JDX: 0 records changed, created",
                                      "  NEW.JHR: 0 messages marked, base header changed, created"}));
}

// Names are code page 437 and decoded glyph by glyph; a host path that is
// not UTF-8 keeps its valid part. Either way the document parses.
TEST(RunReportTest, JsonStaysValidWhateverBytesNamesAndPathsHold) {
  RunReport report;
  ReportHeader header;
  header.preview = true;
  header.rules = {{"S0", 365}};
  header.switches = {"/N", "/R:R.JSON"};
  report.SetHeader(header);
  report.AddUser({4, 5, Text("\x1B[2J\"\\\x00\x7F", 8), "\x80\xE9\xFF", 1, "S0,365", 400, false});
  report.AddWarning("rule file: odd \xFF byte");
  Feed(report, {{"/srv/bbs/\xFF\xFE/A.MSI", 2}});
  const std::string text = report.Json();
  const nlohmann::json doc = nlohmann::json::parse(text);  // throws on invalid UTF-8 as well
  EXPECT_EQ(doc["report"], "preview");
  EXPECT_EQ(doc["deletedCount"], 1);
  const nlohmann::json& user = doc["deletedUsers"][0];
  EXPECT_EQ(user["handle"], "\u2190[2J\"\\ \u2302");  // ESC as its arrow glyph, 00h blank, 7Fh house
  EXPECT_EQ(user["realName"], "\u00C7\u0398\u00A0");
  EXPECT_EQ(user["record"], 4);
  EXPECT_EQ(doc["ruleFile"]["rules"][0]["deleted"], 1);
  EXPECT_EQ(doc["files"][0]["path"], "/srv/bbs/\uFFFD\uFFFD/A.MSI");
  EXPECT_EQ(doc["files"][0]["records"], 1);
  EXPECT_EQ(doc["warnings"][0], "rule file: odd \uFFFD byte");
  EXPECT_EQ(doc["switches"], nlohmann::json::array({"/N", "/R:R.JSON"}));
}

}  // namespace
}  // namespace kora
