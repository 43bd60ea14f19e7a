// The journal's part in a run, as the run's owner (run/session.cc) uses it:
// the Env the passes work through, the last run's journal, recording this
// run's journal (it hears of the passes as their observer), undo and the
// report.
//
//   base Env  <-  OverlayEnv (preview only)  <-  JournalEnv  <-  ReplayEnv  <-  the passes
//
// The ReplayEnv follows a stopped run's journal while it is finished, and
// passes calls through at every other time.
//
// KORA.JNL itself is read and written through the base Env; a preview
// writes no journal.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "journal/journal_env.h"
#include "journal/journal_writer.h"
#include "journal/overlay_env.h"
#include "journal/replay_env.h"
#include "journal/run_report.h"
#include "journal/undo.h"
#include "passes/run_context.h"

namespace kora {

class JournalSession : public RunObserver {
 public:
  JournalSession(Env& base, bool preview);
  ~JournalSession() override;

  // Keeps every other KORA run off the board of `config` for as long as this
  // session holds it: a lock of its KORA.JNL, exclusive for whatever writes,
  // shared for a preview (which never makes the file: with no journal there
  // no run has begun that it could overlap). False, holding nothing, when
  // another run holds it. ReleaseBoard lets go of it; so does the end of the
  // session or of the process.
  bool HoldBoard(const SystemConfig& config);
  void ReleaseBoard();
  const std::string& journalPath() const { return journalPath_; }

  // The Env the run must work through.
  Env& env() { return replay_; }
  // The one below the journal's: what goes through it is not journaled.
  Env& unjournaledEnv() { return preview_ ? static_cast<Env&>(*overlay_) : base_; }

  // The journal of the last run on the board held: nothing when there is
  // none or it is not a journal. Its entries are read when an undo needs them
  // or that run, or its undo, did not end; otherwise the header alone.
  std::optional<ParsedJournal> ReadLast(bool undo);

  // The undo asked for (/U): takes back the writes of `last`, marks its
  // journal undone unless a preview, and keeps what it did for the report.
  // Nothing to undo when there is no journal.
  void Undo(RunContext& ctx, const std::optional<ParsedJournal>& last);
  // The same for an undo that stopped on the way, ended before a run so its
  // journal is not lost; the report does not tell of it.
  void EndStoppedUndo(RunContext& ctx, const std::optional<ParsedJournal>& last);

  // Recording: the changes made through env() and the observer's calls go
  // into the journal from here on, either the stopped run's own (the
  // finishing adds to it) or a new one for this run; ended by EndRecording,
  // which marks the journal's run as ended.
  // The finishing follows `stopped` from entry `from` (replay_env.h): what
  // the passes do again is not journaled again. Its report holds the
  // stopped run's changes and users as the finished run's.
  void ContinueRecording(const ParsedJournal& stopped, size_t from);
  void StartRecording(UnixTime runStart, const RunOptions& options);
  void EndRecording();

  // Before the first change: the report file asked for can be created
  // (it is, empty, until WriteReport fills it).
  void CheckReportFile(RunContext& ctx);
  // Before the closing report: the report in the transcript and, when asked
  // for, in its file (JSON when its name ends in ".json"). `ruleFile` is the
  // rule file's name as the run found it; `warnings` what the sysop was told
  // on standard error so far. Returns the report's lines.
  std::vector<std::string> WriteReport(RunContext& ctx, const Text& ruleFile,
                                       const std::vector<std::string>& warnings);
  // A run that stops early still replaces the /R: file, with what it got to,
  // its exit code and `failure` in the sysop's words, so a script never reads
  // an earlier run's report as this one's. The transcript is left to the
  // runtime error line.
  void WriteStoppedReport(RunContext& ctx, const Text& ruleFile,
                          const std::vector<std::string>& warnings, int exitCode,
                          const std::string& failure);

  void PassBegins(RunPass pass) override;
  void PassEnds(RunPass pass) override;
  void UserDeleted(const RunContext& ctx, const DeletedUser& entry, int rule) override;
  void VotesAdjusted(const RunContext& ctx, const DeletedUser& entry) override;
  void UserKept(const RunContext& ctx, int32_t recordIndex) override;
  void MarkSkipped(const SkippedMark& mark) override;
  void MarkResolved(const SkippedMark& mark) override;
  void WarningAppending(const RunContext& ctx, const WarningAppend& append) override;
  void UserWarned(const RunContext& ctx, const WarningOutcome& outcome) override;

  // The e-mail marks still to be made: those the last journal holds as
  // skipped (not those of a run that was undone: its users are back), and
  // those skipped since. A new journal carries them (StartRecording); they
  // stay in the journal until resolved.
  const std::vector<SkippedMark>& pendingMarks() const { return pending_; }
  // One line per base control file for the marks still pending.
  std::vector<std::string> PendingMarkLines() const;

  // The file where finishing a stopped run stopped following its journal,
  // when it did before the journal's end: the board, a lock or an answer was
  // not what the stopped run met there.
  const std::string& departure() const { return replay_.departure(); }

  RunReport& report() { return report_; }
  JournalWriter& writer() { return writer_; }

 private:
  void StartListening();
  void StopListening();
  void FillReport(RunContext& ctx, const Text& ruleFile, const std::vector<std::string>& warnings,
                  int exitCode, const std::string& failure);
  void WriteReportFile(RunContext& ctx, const std::vector<std::string>& lines);

  Env& base_;
  bool preview_;
  std::unique_ptr<OverlayEnv> overlay_;
  JournalEnv journaled_;
  ReplayEnv replay_;
  JournalWriter writer_;
  RunReport report_;
  void NotePending(const ParsedJournal& journal);
  void AppendMark(EntryType type, const SkippedMark& mark);

  std::string journalPath_;
  std::optional<UndoResult> undone_;     // set by an undo asked for with /U
  HeldFileLock boardLock_;
  std::vector<SkippedMark> pending_;
  bool finishing_ = false;  // recording into a stopped run's journal
};

// The journal at `hostPath`: nothing when there is none or it is not a
// journal; a file that cannot be read ends the run.
std::optional<ParsedJournal> ReadJournal(Env& env, const std::string& hostPath);
// Only its header, with no entries: all a run needs of a journal whose run
// ended (the journal of a large run is well over a hundred megabytes).
std::optional<ParsedJournal> ReadJournalHeader(Env& env, const std::string& hostPath);

// The host path of KORA.JNL for the board of `config`.
std::string JournalPath(Env& env, const SystemConfig& config);

// The options a journal keeps, and back.
uint16_t JournalOptions(const RunOptions& options);
void ApplyJournalOptions(uint16_t bits, RunOptions& options);

}  // namespace kora
