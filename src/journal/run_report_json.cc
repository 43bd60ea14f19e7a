// The report as one JSON document, for scripts (/R: with a .json name).
//
//   { "report": "run" | "preview" | "undo" | "undo preview",
//     "preview": bool, "undo": bool,
//     "ranAt": "YYYY-MM-DD HH:MM:SS", "now": "...", "nowFrom": "KORA_NOW" | "host clock",
//     "board": { "directory": text, "config": host path },
//     "ruleFile": { "name": text, "path": host path,
//                   "rules": [ { "number", "condition", "days", "deleted" } ] },
//     "switches": [ "/N", ... ],
//     "warnings": [ text ],
//     "deletedCount": n,
//     "deletedUsers": [ { "record", "userNumber", "handle", "realName", "rule",
//                         "ruleText", "daysInactive", "fromInterruptedRun" } ],
//     "warned": [ { "record", "handle", "realName", "lastCall", "deletion",
//                   "rule", "ruleText", "warning", "written" } ],   (with /W)
//     "undo": { "restored", "unchanged", "leftAlone", "lines": [ text ] },   (undo only)
//     "files": [ { "path", "records" | "messagesMarked", "baseHeaderChanged",
//                  "appended" (message base files), "created" } ],
//     "exitCode": n, "failure": text (only when the run stopped early) }
//
// Texts from the board (names, rules, the board directory) are code page 437
// and decoded to UTF-8 glyph by glyph; host paths and warnings are host bytes,
// kept where they are UTF-8, any other byte replaced by U+FFFD.
#include <nlohmann/json.hpp>

#include "console/cp437.h"
#include "journal/run_report.h"
#include "util/calendar.h"

namespace kora {
namespace {

using json = nlohmann::ordered_json;

json BoardText(const Text& text) { return Cp437ToUtf8(text); }

}  // namespace

std::string RunReport::Json() const {
  const ReportHeader& h = header_;
  json doc;
  doc["report"] = h.undo ? (h.preview ? "undo preview" : "undo") : (h.preview ? "preview" : "run");
  doc["preview"] = h.preview;
  doc["undo"] = h.undo;
  doc["ranAt"] = DateTimeText(h.ranAt);
  doc["now"] = DateTimeText(h.now);
  doc["nowFrom"] = h.nowFixed ? "KORA_NOW" : "host clock";
  doc["board"] = {{"directory", BoardText(h.bbsDirectory)}, {"config", h.configHostPath}};

  const std::vector<size_t> deletedByRule = DeletedByRule();
  json rules = json::array();
  for (size_t i = 0; i < h.rules.size(); ++i) {
    json rule = {{"number", i + 1},
                 {"condition", BoardText(h.rules[i].condition)},
                 {"days", h.rules[i].days}};
    if (!h.undo) rule["deleted"] = deletedByRule[i];
    rules.push_back(std::move(rule));
  }
  doc["ruleFile"] = {{"name", BoardText(h.ruleFile)}, {"path", h.ruleFileHostPath}, {"rules", rules}};

  json switches = json::array();
  for (const Text& s : h.switches) switches.push_back(BoardText(s));
  doc["switches"] = switches;
  doc["warnings"] = warnings_;

  json users = json::array();
  size_t deleted = 0;
  for (const ReportedUser& u : users_) {
    if (!u.fromInterruptedRun) ++deleted;
    users.push_back({{"record", u.recordIndex},
                     {"userNumber", u.userNumber},
                     {"handle", BoardText(u.handle)},
                     {"realName", BoardText(u.realName)},
                     {"rule", u.rule},
                     {"ruleText", BoardText(u.ruleText)},
                     {"daysInactive", u.daysInactive},
                     {"fromInterruptedRun", u.fromInterruptedRun}});
  }
  doc["deletedCount"] = deleted;
  doc["deletedUsers"] = users;

  if (!warned_.empty()) {
    json warned = json::array();
    for (const ReportedWarning& w : warned_) {
      warned.push_back({{"record", w.recordIndex},
                        {"handle", BoardText(w.handle)},
                        {"realName", BoardText(w.realName)},
                        {"lastCall", DateTimeText(DateTimeOf(w.lastCall))},
                        {"deletion", DateTimeText(DateTimeOf(static_cast<UnixTime>(w.deletion)))},
                        {"rule", w.rule},
                        {"ruleText", BoardText(w.ruleText)},
                        {"warning", w.outcome},
                        {"written", w.written}});
    }
    doc["warned"] = warned;
  }

  if (undo_) {
    json lines = json::array();
    for (const Text& line : undo_->lines) lines.push_back(BoardText(line));
    doc["undo"] = {{"restored", undo_->restored},
                   {"unchanged", undo_->unchanged},
                   {"leftAlone", undo_->leftAlone},
                   {"lines", lines}};
  }

  json files = json::array();
  for (const ReportedFile& f : Files()) {
    json file = {{"path", f.path}};
    if (f.messageBase) {
      file["messagesMarked"] = f.records;
      file["baseHeaderChanged"] = f.baseHeaderChanged;
    } else {
      file["records"] = f.records;
    }
    if (f.appended) file["appended"] = f.appended;
    file["created"] = f.created;
    files.push_back(std::move(file));
  }
  doc["files"] = files;
  doc["exitCode"] = exitCode_;
  if (exitCode_ != 0) doc["failure"] = failure_;
  return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace kora
