// The plain report of a run (or of a preview): every deleted user, and per
// board file what the run changed in it.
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
#include <string>
#include <unordered_map>
#include <vector>

#include "journal/journal_env.h"
#include "util/text.h"

namespace kora {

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

class RunReport : public ChangeListener {
 public:
  void AddUser(ReportedUser user) { users_.push_back(std::move(user)); }
  const std::vector<ReportedUser>& users() const { return users_; }
  // The sysop's mistakes the run went on past, each one plain line.
  void AddWarnings(const std::vector<std::string>& lines) {
    warnings_.insert(warnings_.end(), lines.begin(), lines.end());
  }
  const std::vector<std::string>& warnings() const { return warnings_; }

  void BeforeWrite(const WriteEvent& event) override;
  void BeforeCreate(const CreateEvent& event) override;
  void AfterClose(const std::string& path) override;

  // The report's lines, without line ends.
  std::vector<std::string> Lines(bool preview) const;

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
  };
  void Append(FileChanges& f, int64_t position);
  // When a file is closed, its log may share an equal log of another file.
  void Seal(FileChanges& f);
  void Unseal(FileChanges& f);
  static std::vector<int64_t> Positions(const FileChanges& f);

  std::vector<ReportedUser> users_;
  std::vector<std::string> warnings_;
  std::map<std::string, FileChanges> files_;
  std::unordered_multimap<size_t, std::weak_ptr<Log>> sealed_;  // by content hash
  std::string lastPath_;             // most writes follow one another in a file
  FileChanges* lastFile_ = nullptr;
};

}  // namespace kora
