#include "journal/journal_session.h"

#include "console/pipe.h"
#include "journal/journal_paths.h"
#include "journal/resume.h"
#include "journal/undo.h"
#include "passes/run_maintenance.h"
#include "platform/dos_path.h"
#include "util/run_end.h"

namespace kora {
namespace {

constexpr int32_t kSecondsPerDay = 86400;

}  // namespace

uint16_t JournalOptions(const RunOptions& o) {
  return static_cast<uint16_t>((o.skipEmail ? kJournalSkipEmail : 0) |
                               (o.skipSelections ? kJournalSkipSelections : 0) |
                               (o.skipVotes ? kJournalSkipVotes : 0) |
                               (o.skipShortMessages ? kJournalSkipShortMessages : 0));
}

void ApplyJournalOptions(uint16_t bits, RunOptions& o) {
  o.skipEmail = bits & kJournalSkipEmail;
  o.skipSelections = bits & kJournalSkipSelections;
  o.skipVotes = bits & kJournalSkipVotes;
  o.skipShortMessages = bits & kJournalSkipShortMessages;
}

std::string JournalPath(Env& env, const SystemConfig& config) {
  const std::string dosPath = config.dataPath() + JOURNAL_FILE_NAME;
  ResolvedPath resolved = ResolveDosPath(env, dosPath);
  if (!resolved.status.ok()) {
    throw IoFailure(resolved.status.dosError, "OpenJournal", JOURNAL_FILE_NAME, dosPath,
                    resolved.status.hostText);
  }
  return resolved.hostPath;
}

std::optional<ParsedJournal> ReadJournal(Env& env, const std::string& hostPath) {
  if (env.Stat(hostPath) != EntryKind::kFile) return std::nullopt;
  std::optional<ParsedJournal> journal = ParseJournalFile(env, hostPath);
  if (journal) journal->entries.SetJournalPath(hostPath);
  return journal;
}

std::optional<ParsedJournal> ReadJournalHeader(Env& env, const std::string& hostPath) {
  if (env.Stat(hostPath) != EntryKind::kFile) return std::nullopt;
  ByteVector bytes;
  IoStatus s;
  if (!ReadFileStart(env, hostPath, JOURNAL_HEADER_SIZE, &bytes, &s)) {
    throw IoFailure(s.dosError, "ReadJournal", JOURNAL_FILE_NAME, hostPath, s.hostText);
  }
  return ParseJournal(std::move(bytes));
}

JournalSession::JournalSession(Env& base, bool preview, SyncFunction sync)
    : base_(base),
      preview_(preview),
      overlay_(preview ? std::make_unique<OverlayEnv>(base) : nullptr),
      journaled_(preview ? static_cast<Env&>(*overlay_) : base),
      writer_(base, std::move(sync)) {}

void JournalSession::StartListening() {
  journaled_.RemoveListeners();
  if (!preview_) journaled_.AddListener(&writer_);
  journaled_.AddListener(&report_);
}

void JournalSession::StopListening() { journaled_.RemoveListeners(); }

void JournalSession::Run(RunContext& ctx) {
  journalPath_ = JournalPath(base_, ctx.config);
  // The entries matter only to an undo and to a run or undo that did not end.
  std::optional<ParsedJournal> last = ReadJournalHeader(base_, journalPath_);
  if (last && (ctx.options.undo || last->header.state == JournalState::kRunning ||
               last->header.state == JournalState::kUndoing)) {
    last = ReadJournal(base_, journalPath_);
  }

  if (ctx.options.undo) {
    UndoLastRun(ctx, last, preview_ ? nullptr : &writer_, journalPath_);
    return;
  }

  if (last && last->header.state == JournalState::kUndoing) {
    // An undo that did not end: ended first, so its journal is not lost.
    UndoLastRun(ctx, last, preview_ ? nullptr : &writer_, journalPath_);
  }

  ctx.observer = this;
  if (last && last->header.state == JournalState::kRunning) {
    if (!preview_) writer_.Continue(journalPath_, last->validLength);
    StartListening();
    finishedUsers_ = FinishInterruptedRun(ctx, *last, report_);
    writer_.SetState(JournalState::kComplete);
    writer_.Close();
  }
  last.reset();  // lets go of the old journal before the new one replaces it

  if (!preview_) {
    JournalHeader header;
    header.runStart = UnixNow(base_);
    header.options = JournalOptions(ctx.options);
    writer_.Start(journalPath_, header);
  }
  StartListening();
  RunMaintenance(ctx);
  StopListening();
  writer_.SetState(JournalState::kComplete);
  writer_.Close();
  ctx.observer = nullptr;
}

void JournalSession::PassBegins(RunPass pass) {
  JournalEntry e;
  e.type = EntryType::kPassBegins;
  e.pass = static_cast<uint8_t>(pass);
  writer_.Append(e);
}

void JournalSession::PassEnds(RunPass pass) {
  JournalEntry e;
  e.type = EntryType::kPassEnds;
  e.pass = static_cast<uint8_t>(pass);
  writer_.Append(e);
  writer_.Flush();
}

void JournalSession::UserDeleted(const RunContext& ctx, const DeletedUser& entry, int rule) {
  const int64_t away = int64_t{ctx.runStartTime} - int64_t{ctx.user.lastOnTime()};
  JournalEntry e;
  e.type = EntryType::kDeletedUser;
  e.user = entry;
  e.rule = static_cast<uint16_t>(rule + 1);
  e.daysInactive = static_cast<int32_t>(away / kSecondsPerDay);
  e.userRecord.assign(ctx.user.bytes.begin(), ctx.user.bytes.end());
  writer_.Append(e);

  const PurgeRule& r = ctx.rules.rules[static_cast<size_t>(rule)];
  report_.AddUser(ReportedUser{static_cast<int32_t>(entry.recordIndex), entry.userNumber,
                               ctx.user.handle(), ctx.user.realName(), rule + 1,
                               r.condition + "," + IntToText(r.inactiveDays), e.daysInactive, false});
}

void JournalSession::VotesAdjusted(const RunContext&, const DeletedUser& entry) {
  JournalEntry e;
  e.type = EntryType::kVotesAdjusted;
  e.user = entry;
  writer_.Append(e);
}

void JournalSession::ShowClosingNotes(RunContext& ctx) {
  if (ctx.options.undo) {
    if (preview_) WritePipe(ctx.console, "\r\n|14Preview: nothing was changed.|07");
    return;
  }
  if (finishedUsers_) {
    const Text n = IntToText(static_cast<int32_t>(*finishedUsers_));
    WritePipe(ctx.console, "\r\n|03Finished an interrupted run first: |15" + n + "|03 users deleted by it.|07");
    ctx.console.Note(TranscriptEvent::kLine, "Finished an interrupted run first: " + n + " users deleted by it.");
  }
  if (preview_) WritePipe(ctx.console, "\r\n|14Preview: nothing was changed.|07");
}

void JournalSession::CheckReportFile(RunContext& ctx) {
  if (ctx.options.undo || ctx.options.reportFile.empty()) return;
  ResolvedPath resolved = ResolveDosPath(base_, ctx.options.reportFile);
  IoStatus s = resolved.status;
  FileHandle f = kNoFile;
  if (s.ok()) s = base_.Create(resolved.hostPath, &f);
  if (f != kNoFile) {
    IoStatus closed = base_.Close(f);
    if (s.ok()) s = closed;
  }
  if (!s.ok()) {
    throw IoFailure(s.dosError, "OpenReport", ctx.options.reportFile, resolved.hostPath, s.hostText);
  }
}

void JournalSession::WriteReport(RunContext& ctx) {
  if (ctx.options.undo) return;
  std::vector<std::string> lines = report_.Lines(preview_);
  for (const std::string& line : lines) ctx.console.Note(TranscriptEvent::kLine, line);
  if (ctx.options.reportFile.empty()) return;

  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  ResolvedPath resolved = ResolveDosPath(base_, ctx.options.reportFile);
  IoStatus s = resolved.status;
  FileHandle f = kNoFile;
  size_t put = 0;
  if (s.ok()) s = base_.Create(resolved.hostPath, &f);
  if (s.ok()) s = base_.Write(f, text.data(), text.size(), &put);
  if (s.ok() && put != text.size()) s = IoStatus::Error(kErrDiskWrite, "short write");
  if (f != kNoFile) {
    IoStatus closed = base_.Close(f);
    if (s.ok()) s = closed;
  }
  if (!s.ok()) {
    throw IoFailure(s.dosError, "WriteReport", ctx.options.reportFile, resolved.hostPath, s.hostText);
  }
}

}  // namespace kora
