// The plain report of a run (or of a preview): every deleted user, and per
// board file what the run changed in it.
//
// A file's count is of the positions it was written at where the bytes
// changed; in message headers (*.JHR, *.SQD) the positions past the base's
// own header are the messages marked.
#pragma once

#include <map>
#include <set>
#include <string>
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

  void BeforeWrite(const WriteEvent& event) override;
  void BeforeCreate(const CreateEvent& event) override;

  // The report's lines, without line ends.
  std::vector<std::string> Lines(bool preview) const;

 private:
  struct FileChanges {
    std::vector<int64_t> positions;  // in the order written, repeats included
    bool created = false;
  };
  std::vector<ReportedUser> users_;
  std::map<std::string, FileChanges> files_;
  std::string lastPath_;             // most writes follow one another in a file
  FileChanges* lastFile_ = nullptr;
};

}  // namespace kora
