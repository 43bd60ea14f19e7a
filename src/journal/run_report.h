// The report of a run, a preview, an undo or an undo preview: a header that
// says when, on which board, with which rules and switches; the warnings;
// every deleted user (or what the undo did); and per board file what was
// changed in it. Written as plain lines (the transcript, /R:) or as one JSON
// document (/R: with a name ending in .json).
//
// A file's count is of the positions it was written at where the bytes
// changed; in message headers (*.JHR, *.SQD) the positions past the base's
// own header are the messages marked.
//
// A large board sees over a million changed positions in one run, so each
// file keeps them as a byte log of position differences (a few bytes each),
// and files whose logs came out equal share one copy: every selection file
// of a board is changed at the same positions, as is every last-read file.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "journal/journal_env.h"
#include "platform/env.h"
#include "util/calendar.h"
#include "util/text.h"

namespace kora {

struct ReportedRule {
  Text condition;
  int32_t days = 0;
};

// What the report says of the run before the users: set once, at its end.
struct ReportHeader {
  bool preview = false;
  bool undo = false;
  LocalDateTime ranAt;        // the host's clock when the report was made
  LocalDateTime now;          // the moment the run measured inactivity against
  bool nowFixed = false;      // that moment came from KORA_NOW
  Text bbsDirectory;          // as the run uses it (DOS or host path)
  std::string configHostPath;
  Text ruleFile;              // as given
  std::string ruleFileHostPath;
  std::vector<ReportedRule> rules;
  std::vector<Text> switches;  // those in effect, as "/N", "/R:<file>"
};

struct ReportedUndo {
  std::vector<Text> lines;  // what the undo said, without colour codes
  size_t restored = 0;
  size_t unchanged = 0;
  size_t leftAlone = 0;
};

// One changed file as the report lists it.
struct ReportedFile {
  std::string path;
  bool messageBase = false;  // a message header file: messages, not records
  size_t records = 0;        // records changed, or messages marked
  bool baseHeaderChanged = false;
  bool created = false;
  size_t appended = 0;       // in a message base's files: writes that added at its end
};

struct ReportedUser {
  int32_t recordIndex = 0;
  int32_t userNumber = 0;
  Text handle;
  Text realName;
  int rule = 0;     // 1-based
  Text ruleText;    // "<condition>,<days>", empty when not known
  int32_t daysInactive = 0;
  bool fromInterruptedRun = false;
};

// A user chosen for a warning (/W), with what became of the warning.
struct ReportedWarning {
  int32_t recordIndex = 0;
  Text handle;
  Text realName;
  UnixTime lastCall = 0;
  int64_t deletion = 0;  // the first moment a run deletes the account
  int rule = 0;          // 1-based
  Text ruleText;
  std::string outcome;   // "written", "warned before", "not written: ..."
  bool written = false;
};

class RunReport : public ChangeListener {
 public:
  void AddUser(ReportedUser user) { users_.push_back(std::move(user)); }
  const std::vector<ReportedUser>& users() const { return users_; }
  void AddWarned(ReportedWarning w) { warned_.push_back(std::move(w)); }
  void SetHeader(ReportHeader header) { header_ = std::move(header); }
  const ReportHeader& header() const { return header_; }
  // A line the sysop was also told on standard error.
  void AddWarning(std::string line) { warnings_.push_back(std::move(line)); }
  void SetUndo(ReportedUndo undo) { undo_ = std::move(undo); }
  // How the run ended; `failure` says why, when it stopped early.
  void SetExitCode(int code, std::string failure = {}) {
    exitCode_ = code;
    failure_ = std::move(failure);
  }

  // The files with a change, by path: a file written with the bytes it held
  // is not among them.
  std::vector<ReportedFile> Files() const;

  void BeforeWrite(const WriteEvent& event) override;
  void BeforeCreate(const CreateEvent& event) override;
  void AfterClose(const std::string& path) override;

  // The report's lines, without line ends; texts from the board stay code
  // page 437 bytes.
  std::vector<std::string> Lines() const;
  // The same as one JSON document in UTF-8: board texts decoded from code
  // page 437, host bytes that are not UTF-8 replaced.
  std::string Json() const;

 private:
  using Log = std::vector<uint8_t>;
  struct FileChanges {
    std::shared_ptr<Log> log;  // differences of the changed positions, in write order
    int64_t last = 0;                // the position the log ends at
    size_t entries = 0;
    bool ascending = true;           // each position past the one before: no repeats to drop
    bool sealed = false;             // log listed in sealed_ under sealedHash
    size_t sealedHash = 0;
    bool created = false;
    size_t appended = 0;
  };
  void Append(FileChanges& f, int64_t position);
  // When a file is closed, its log may share an equal log of another file.
  void Seal(FileChanges& f);
  void Unseal(FileChanges& f);
  static std::vector<int64_t> Positions(const FileChanges& f);
  // Users this run deleted, per rule of the header.
  std::vector<size_t> DeletedByRule() const;

  ReportHeader header_;
  std::vector<std::string> warnings_;
  std::optional<ReportedUndo> undo_;
  int exitCode_ = 0;
  std::string failure_;
  std::vector<ReportedUser> users_;
  std::vector<ReportedWarning> warned_;
  std::map<std::string, FileChanges> files_;
  std::unordered_multimap<size_t, std::weak_ptr<Log>> sealed_;  // by content hash
  std::string lastPath_;             // most writes follow one another in a file
  FileChanges* lastFile_ = nullptr;
};

}  // namespace kora
