/*
 * Keeps the record of one run over the board: it holds the board's lock, reads what the last run
 * left, and has file changes heard by the journal writer and the report, or by the report alone in
 * a preview. HoldBoard comes first, since it sets the journal path that later steps use; ReadLast
 * then fills the list of pending marks before recording starts. During a finishing run, events are
 * matched against the stopped run's journal, so that what already stands there is not appended
 * again. The report is filled from the same events and written at the end.
 */
#include "journal/journal_session.h"

#include <algorithm>
#include <set>

#include "console/cp437.h"
#include "journal/journal_paths.h"
#include "journal/undo.h"
#include "board/message_area.h"
#include "passes/warnings.h"
#include "platform/dos_path.h"
#include "platform/now.h"
#include "util/calendar.h"
#include "util/run_end.h"

namespace kora {
namespace {

constexpr int32_t SECONDS_PER_DAY = 86400;

// The switches as the report's header lists them. A deletion limit of 0 is listed as "/L:0",
// because the limit is optional and only its absence means none was given; a warnDays of 0 is left
// out.
std::vector<Text> SwitchesOf(const RunOptions& o) {
  std::vector<Text> s;
  if (o.confirmDeletions) s.push_back("/C");
  if (o.overrideNoDeletion) s.push_back("/OD");
  if (o.overrideLockedOut) s.push_back("/OL");
  if (o.skipEmail) s.push_back("/E");
  if (o.skipSelections) s.push_back("/M");
  if (o.skipVotes) s.push_back("/V");
  if (o.skipShortMessages) s.push_back("/S");
  if (o.preview) s.push_back("/N");
  if (o.undo) s.push_back("/U");
  if (o.listAfterScreen) s.push_back("/T");
  if (!o.reportFile.empty()) s.push_back("/R:" + o.reportFile);
  if (o.deletionLimit) s.push_back("/L:" + IntToText(*o.deletionLimit));
  if (o.warnDays != 0) s.push_back("/W:" + IntToText(o.warnDays));
  return s;
}

// The size is checked first because the subtraction would wrap around for a name shorter than five
// characters. Case does not matter: "out.json" matches as "OUT.JSON" does.
bool EndsWithJson(const Text& name) {
  return name.size() >= 5 && UpperCase(name.substr(name.size() - 5)) == ".JSON";
}

// A host path for the header; the DOS path itself when it does not resolve.
std::string HostPathOf(Env& env, const std::string& dosPath) {
  ResolvedPath resolved = ResolveDosPath(env, dosPath);
  return resolved.status.ok() ? resolved.hostPath : dosPath;
}

}  // namespace

// Packs seven switches into the header's option bits; ApplyJournalOptions is the reverse, so a
// switch added to one must be added to the other. Preview, undo, the report file and the deletion
// limit have no bit here, and warnDays travels in a header field of its own.
uint16_t JournalOptions(const RunOptions& o) {
  return static_cast<uint16_t>((o.skipEmail ? JOURNAL_SKIP_EMAIL : 0) |
                               (o.skipSelections ? JOURNAL_SKIP_SELECTIONS : 0) |
                               (o.skipVotes ? JOURNAL_SKIP_VOTES : 0) |
                               (o.skipShortMessages ? JOURNAL_SKIP_SHORT_MESSAGES : 0) |
                               (o.confirmDeletions ? JOURNAL_CONFIRM_DELETIONS : 0) |
                               (o.overrideNoDeletion ? JOURNAL_OVERRIDE_NO_DELETION : 0) |
                               (o.overrideLockedOut ? JOURNAL_OVERRIDE_LOCKED_OUT : 0));
}

// Sets all seven switches from the bits, so one whose bit is clear is turned off even if it was on
// in `o`. The other options keep their values.
void ApplyJournalOptions(uint16_t bits, RunOptions& o) {
  o.skipEmail = bits & JOURNAL_SKIP_EMAIL;
  o.skipSelections = bits & JOURNAL_SKIP_SELECTIONS;
  o.skipVotes = bits & JOURNAL_SKIP_VOTES;
  o.skipShortMessages = bits & JOURNAL_SKIP_SHORT_MESSAGES;
  o.confirmDeletions = bits & JOURNAL_CONFIRM_DELETIONS;
  o.overrideNoDeletion = bits & JOURNAL_OVERRIDE_NO_DELETION;
  o.overrideLockedOut = bits & JOURNAL_OVERRIDE_LOCKED_OUT;
}

// A data path that does not resolve ends the run with IoFailure; no caller gets an unresolved
// path.
std::string JournalPath(Env& env, const SystemConfig& config) {
  const std::string dosPath = config.dataPath() + JOURNAL_FILE_NAME;
  ResolvedPath resolved = ResolveBoardPath(env, config.drives, dosPath);
  if (!resolved.status.ok()) {
    throw IoFailure(resolved.status.dosError, "OpenJournal", JOURNAL_FILE_NAME, dosPath,
                    resolved.status.hostText);
  }
  return resolved.hostPath;
}

// Gives nullopt both when there is no such file and when the file does not parse as a journal.
// Setting the journal's path makes the entries give host paths instead of the relative ones stored
// in the file.
std::optional<ParsedJournal> ReadJournal(Env& env, const std::string& hostPath) {
  if (env.Stat(hostPath) != EntryKind::kFile) return std::nullopt;
  std::optional<ParsedJournal> journal = ParseJournalFile(env, hostPath);
  if (journal) journal->entries.SetJournalPath(hostPath);
  return journal;
}

// Reads no more than the header's bytes, so the result has no entries even when the journal holds
// some. Use ReadJournal where the entries count.
std::optional<ParsedJournal> ReadJournalHeader(Env& env, const std::string& hostPath) {
  if (env.Stat(hostPath) != EntryKind::kFile) return std::nullopt;
  ByteVector bytes;
  IoStatus s;
  if (!ReadFileStart(env, hostPath, JOURNAL_HEADER_SIZE, &bytes, &s)) {
    throw IoFailure(s.dosError, "ReadJournal", JOURNAL_FILE_NAME, hostPath, s.hostText);
  }
  return ParseJournal(std::move(bytes));
}

// In a preview, journaled_ refers to the overlay, so overlay_ has to be initialized before it, and
// replay_ after both. The writer is given the base environment, not the overlay.
JournalSession::JournalSession(Env& base, bool preview)
    : base_(base),
      preview_(preview),
      overlay_(preview ? std::make_unique<OverlayEnv>(base) : nullptr),
      journaled_(preview ? static_cast<Env&>(*overlay_) : base),
      replay_(journaled_),
      writer_(base) {}

JournalSession::~JournalSession() {
  // The way out of a run that failed: nothing is left to report a failure to.
  if (boardLock_.handle != NO_FILE) (void)base_.ReleaseFileLock(journalPath_, &boardLock_, !writer_.made());
}

// Returns false when the lock is busy. A true result does not prove that a lock is held: it is
// also the answer when the data directory does not exist. Other lock failures throw.
bool JournalSession::HoldBoard(const SystemConfig& config) {
  journalPath_ = JournalPath(base_, config);
  bool busy = false;
  IoStatus s = base_.HoldFileLock(journalPath_, !preview_, &boardLock_, &busy);
  // No data directory, no board another run could change: the run goes on
  // to fail at the user file, which names what is missing.
  if (s.dosError == ERR_PATH_NOT_FOUND) return true;
  if (!s.ok()) throw IoFailure(s.dosError, "LockJournal", JOURNAL_FILE_NAME, journalPath_, s.hostText);
  return !busy;
}

void JournalSession::ReleaseBoard() {
  IoStatus s = base_.ReleaseFileLock(journalPath_, &boardLock_, !writer_.made());
  if (!s.ok()) throw IoFailure(s.dosError, "LockJournal", JOURNAL_FILE_NAME, journalPath_, s.hostText);
}

// Old listeners are removed first, so calling this twice does not make a change be heard twice.
void JournalSession::StartListening() {
  journaled_.RemoveListeners();
  if (!preview_) journaled_.AddListener(&writer_);
  journaled_.AddListener(&report_);
}

void JournalSession::StopListening() { journaled_.RemoveListeners(); }

std::optional<ParsedJournal> JournalSession::ReadLast(bool undo) {
  // The entries matter only to an undo and to a run or undo that did not end.
  std::optional<ParsedJournal> last = ReadJournalHeader(base_, journalPath_);
  // A journal flagged as holding skipped marks is read whole even after a complete run, because
  // NotePending finds those marks among the entries. In the remaining cases the caller gets the
  // header with an empty entry list.
  if (last && (undo || last->header.state == JournalState::kRunning ||
               last->header.state == JournalState::kUndoing ||
               (last->header.flags & JOURNAL_HOLDS_SKIPPED_MARKS) != 0)) {
    last = ReadJournal(base_, journalPath_);
  }
  if (last) NotePending(*last);
  return last;
}

namespace {

// A mark is identified by its message base, message and header offset. The control file and
// `carried` are left out, so a mark carried over from an earlier journal still matches the
// original.
bool SameMark(const SkippedMark& a, const SkippedMark& b) {
  return a.baseType == b.baseType && a.basePath == b.basePath && a.message == b.message &&
         a.headerOffset == b.headerOffset;
}

}  // namespace

// Replays the mark entries in order: a skipped mark is added once, a resolved one is removed.
// After an undo, only carried marks count, since the others were skipped by the very run that was
// undone. If a run carried mark X over and skipped Y itself, undoing it leaves X pending and drops
// Y.
void JournalSession::NotePending(const ParsedJournal& journal) {
  pending_.clear();
  const bool undone = journal.header.state == JournalState::kUndone ||
                      journal.header.state == JournalState::kUndoing;
  for (size_t i = 0; i < journal.entries.size(); ++i) {
    const EntryType type = journal.entries.type(i);
    if (type != EntryType::kMarkSkipped && type != EntryType::kMarkResolved) continue;
    const SkippedMark m = journal.entries[i].mark;
    auto it = std::find_if(pending_.begin(), pending_.end(), [&](const SkippedMark& p) { return SameMark(p, m); });
    if (type == EntryType::kMarkResolved) {
      if (it != pending_.end()) pending_.erase(it);
    } else if (it == pending_.end() && (m.carried || !undone)) {
      pending_.push_back(m);
    }
  }
}

void JournalSession::AppendMark(EntryType type, const SkippedMark& mark) {
  JournalEntry e;
  e.type = type;
  e.mark = mark;
  e.path = writer_.KeptPath(mark.controlFile);
  writer_.Append(e);
}

void JournalSession::MarkSkipped(const SkippedMark& mark) {
  // Journaled every time, listed once: a stopped run's skipped marks are
  // followed one by one when it is finished.
  if (!replay_.Follow(EntryType::kMarkSkipped, [&](const JournalEntry& j) { return SameMark(j.mark, mark); })) {
    AppendMark(EntryType::kMarkSkipped, mark);
  }
  auto it = std::find_if(pending_.begin(), pending_.end(), [&](const SkippedMark& p) { return SameMark(p, mark); });
  if (it == pending_.end()) pending_.push_back(mark);
}

// A mark that is not pending is ignored, so a resolved entry is journaled only for a mark that was
// on the list.
void JournalSession::MarkResolved(const SkippedMark& mark) {
  auto it = std::find_if(pending_.begin(), pending_.end(), [&](const SkippedMark& p) { return SameMark(p, mark); });
  if (it == pending_.end()) return;
  pending_.erase(it);
  AppendMark(EntryType::kMarkResolved, mark);
}

std::vector<std::string> JournalSession::PendingMarkLines() const {
  std::vector<std::pair<std::string, size_t>> files;  // in the order first skipped
  for (const SkippedMark& m : pending_) {
    // Without a slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is
    // taken as the name. Marks are counted per name: three for EMAIL.JHR make one line saying "3
    // messages not marked".
    const std::string name = m.controlFile.substr(m.controlFile.find_last_of('/') + 1);
    auto it = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.first == name; });
    if (it == files.end()) {
      files.emplace_back(name, 1);
    } else {
      ++it->second;
    }
  }
  std::vector<std::string> lines;
  for (const auto& [name, count] : files) {
    lines.push_back(name + " was locked by another program; " + std::to_string(count) +
                    (count == 1 ? " message" : " messages") + " not marked; the next run retries " +
                    (count == 1 ? "it" : "them"));
  }
  return lines;
}

void JournalSession::Undo(RunContext& ctx, const std::optional<ParsedJournal>& last) {
  // The report hears of the undo's writes, the journal does not.
  journaled_.RemoveListeners();
  journaled_.AddListener(&report_);
  // The result is kept for FillReport, which adds the undo's section only when undone_ is set. A
  // preview passes no writer.
  undone_ = UndoLastRun(ctx, last, preview_ ? nullptr : &writer_, journalPath_);
  StopListening();
}

// Unlike Undo, this leaves the listeners as they are and drops the result, so the report gets no
// undo section from it.
void JournalSession::EndStoppedUndo(RunContext& ctx, const std::optional<ParsedJournal>& last) {
  UndoLastRun(ctx, last, preview_ ? nullptr : &writer_, journalPath_);
}

void JournalSession::ContinueRecording(const ParsedJournal& stopped, size_t from) {
  // validLength is the end of the last whole entry. Going on from there leaves no remains of a
  // cut-short entry between the old entries and the new ones, which would end the journal for a
  // later reader.
  if (!preview_) writer_.Continue(journalPath_, stopped.validLength);
  finishing_ = true;
  // What the stopped run changed is the finished run's, and so the report's.
  // A file's changes stand together in the journal: what the report keeps of
  // them is done when the next file's begin (a closed file's may be shared
  // with an equal one, as every selection file's are).
  std::set<std::string> paths;
  std::string last;
  for (size_t i = 0; i < stopped.entries.size(); ++i) {
    const EntryType type = stopped.entries.type(i);
    if (type != EntryType::kWrite && type != EntryType::kCreate) continue;
    const JournalEntry e = stopped.entries[i];
    // With entries for A, A, B, file A is closed in the report when B's first entry comes up. B
    // has no successor, so the loop over `paths` below closes it.
    if (!last.empty() && e.path != last) report_.AfterClose(last);
    last = e.path;
    if (type == EntryType::kWrite) {
      report_.BeforeWrite(WriteEvent{e.path, e.offset, e.sizeBefore, e.oldBytes, e.newBytes.data(), e.newBytes.size()});
    } else {
      report_.BeforeCreate(CreateEvent{e.path, e.existed, e.oldBytes});
    }
    paths.insert(e.path);
  }
  for (const std::string& path : paths) report_.AfterClose(path);
  // The old changes were handed straight to the report above, before the writer listens, so they
  // are not journaled a second time. The replay is armed before listening starts, ready for the
  // first event of the finished run.
  replay_.Arm(stopped, from);
  StartListening();
}

void JournalSession::StartRecording(UnixTime runStart, const RunOptions& options) {
  if (!preview_) {
    JournalHeader header;
    header.runStart = runStart;
    header.options = JournalOptions(options);
    header.warnDays = options.warnDays;
    writer_.Start(journalPath_, header);
  }
  // Marks still to be made go on in the new journal until they are.
  for (SkippedMark& m : pending_) {
    // `carried` tells NotePending that the mark is older than this run, so undoing this run does
    // not drop it.
    m.carried = true;
    AppendMark(EntryType::kMarkSkipped, m);
  }
  StartListening();
}

void JournalSession::EndRecording() {
  StopListening();
  // The run after a finishing must not follow the finished journal.
  replay_.Disarm();
  finishing_ = false;
  // The flag is set before the state. A journal marked complete without it would have only its
  // header read by ReadLast, and the pending marks would be forgotten.
  writer_.SetFlags(pending_.empty() ? 0 : JOURNAL_HOLDS_SKIPPED_MARKS);
  writer_.SetState(JournalState::kComplete);
  writer_.Close();
}

// When Follow finds the entry in the stopped run's journal, it is already recorded and nothing is
// appended. The pass is compared as the single byte the journal keeps.
void JournalSession::PassBegins(RunPass pass) {
  if (replay_.Follow(EntryType::kPassBegins, [&](const JournalEntry& e) { return e.pass == static_cast<uint8_t>(pass); })) {
    return;
  }
  JournalEntry e;
  e.type = EntryType::kPassBegins;
  e.pass = static_cast<uint8_t>(pass);
  writer_.Append(e);
}

void JournalSession::PassEnds(RunPass pass) {
  if (replay_.Follow(EntryType::kPassEnds, [&](const JournalEntry& e) { return e.pass == static_cast<uint8_t>(pass); })) {
    return;
  }
  JournalEntry e;
  e.type = EntryType::kPassEnds;
  e.pass = static_cast<uint8_t>(pass);
  writer_.Append(e);
  // A pass's end is flushed at once, so that it does not wait in the writer while the next pass
  // runs.
  writer_.Flush();
}

// ctx.user must still hold the deleted user's record: the last-on time, the names and the bytes
// kept in the journal are all taken from it. `rule` counts from 0, while the journal and the
// report number rules from 1.
void JournalSession::UserDeleted(const RunContext& ctx, const DeletedUser& entry, int rule) {
  const int64_t away = int64_t{ctx.runStartTime} - int64_t{ctx.user.lastOnTime()};
  JournalEntry e;
  e.type = EntryType::kDeletedUser;
  e.user = entry;
  e.rule = static_cast<uint16_t>(rule + 1);
  // Whole days, rounded toward zero: 400 days and 5 hours are 34578000 seconds, which gives 400.
  e.daysInactive = static_cast<int32_t>(away / SECONDS_PER_DAY);
  e.userRecord.assign(ctx.user.bytes.begin(), ctx.user.bytes.end());
  const bool followed = replay_.Follow(EntryType::kDeletedUser, [&](const JournalEntry& j) {
    return j.user.recordIndex == entry.recordIndex && j.user.userNumber == entry.userNumber;
  });
  if (!followed) writer_.Append(e);

  const PurgeRule& r = ctx.rules.rules[static_cast<size_t>(rule)];
  // Reported whether or not the entry was followed, because the report is built anew in each run
  // and must also list the users a stopped run had deleted. finishing_ is passed along with them.
  report_.AddUser(ReportedUser{static_cast<int32_t>(entry.recordIndex), entry.userNumber,
                               ctx.user.handle(), ctx.user.realName(), rule + 1,
                               r.condition + "," + IntToText(r.inactiveDays), e.daysInactive, finishing_});
}

// Matched by record index alone, where UserDeleted also compares the user number.
void JournalSession::VotesAdjusted(const RunContext&, const DeletedUser& entry) {
  if (replay_.Follow(EntryType::kVotesAdjusted,
                     [&](const JournalEntry& j) { return j.user.recordIndex == entry.recordIndex; })) {
    return;
  }
  JournalEntry e;
  e.type = EntryType::kVotesAdjusted;
  e.user = entry;
  writer_.Append(e);
}

// Creates the file and closes it without writing, so a path that cannot be created fails here
// instead of in WriteReportFile, which creates it again. It goes through base_, so this happens in
// a preview too.
void JournalSession::CheckReportFile(RunContext& ctx) {
  if (ctx.options.reportFile.empty()) return;
  ResolvedPath resolved = ResolveDosPath(base_, ctx.options.reportFile);
  IoStatus s = resolved.status;
  FileHandle f = NO_FILE;
  if (s.ok()) s = base_.Create(resolved.hostPath, &f);
  if (f != NO_FILE) {
    IoStatus closed = base_.Close(f);
    if (s.ok()) s = closed;
  }
  if (!s.ok()) {
    throw IoFailure(s.dosError, "OpenReport", ctx.options.reportFile, resolved.hostPath, s.hostText);
  }
}

// Only the record index is filled in, and it alone decides whether a stopped run's entry matches.
void JournalSession::UserKept(const RunContext&, int32_t recordIndex) {
  const uint32_t record = static_cast<uint32_t>(recordIndex);
  if (replay_.Follow(EntryType::kUserKept, [&](const JournalEntry& j) { return j.user.recordIndex == record; })) {
    return;
  }
  JournalEntry e;
  e.type = EntryType::kUserKept;
  e.user.recordIndex = record;
  writer_.Append(e);
}

void JournalSession::FillReport(RunContext& ctx, const Text& ruleFile,
                                const std::vector<std::string>& warnings, int exitCode,
                                const std::string& failure) {
  ReportHeader h;
  h.preview = preview_;
  h.undo = ctx.options.undo;
  h.ranAt = base_.HostClock();
  // An undo, and a run stopped before the search, measured nothing: the
  // moment the program takes as now is read again.
  h.now = DateTimeOf(ctx.runStartTime != 0 ? ctx.runStartTime : UnixNow(base_));
  const std::optional<std::string> fixed = base_.GetEnv("KORA_NOW");
  // An empty KORA_NOW counts as not set.
  h.nowFixed = fixed && !fixed->empty();
  h.bbsDirectory = ctx.bbsDirectory;
  h.configHostPath = HostPathOf(base_, ctx.bbsDirectory + "CONFIG.MG");
  h.ruleFile = ruleFile;
  h.ruleFileHostPath = HostPathOf(base_, ruleFile);
  for (int i = 0; i < ctx.rules.ruleCount; ++i) {
    const PurgeRule& r = ctx.rules.rules[static_cast<size_t>(i)];
    h.rules.push_back(ReportedRule{r.condition, r.inactiveDays});
  }
  h.switches = SwitchesOf(ctx.options);
  report_.SetHeader(std::move(h));
  for (const std::string& w : warnings) report_.AddWarning(w);
  if (undone_) {
    report_.SetUndo(ReportedUndo{undone_->lines, undone_->restored, undone_->unchanged,
                                 undone_->leftAlone});
  }
  report_.SetExitCode(exitCode, failure);
}

// For a run that ended well: exit code 0 and no failure text. The lines go to the transcript
// before the file is written, so they stand there even if writing the file throws.
std::vector<std::string> JournalSession::WriteReport(RunContext& ctx, const Text& ruleFile,
                                                     const std::vector<std::string>& warnings) {
  FillReport(ctx, ruleFile, warnings, 0, "");
  std::vector<std::string> lines = report_.Lines();
  for (const std::string& line : lines) ctx.console.Note(TranscriptEvent::kLine, line);
  WriteReportFile(ctx, lines);
  return lines;
}

void JournalSession::WriteStoppedReport(RunContext& ctx, const Text& ruleFile,
                                        const std::vector<std::string>& warnings, int exitCode,
                                        const std::string& failure) {
  // Listening stops first, so the report takes in no further changes while it is filled and
  // written. Its lines are not noted in the transcript here.
  StopListening();
  FillReport(ctx, ruleFile, warnings, exitCode, failure);
  WriteReportFile(ctx, report_.Lines());
}

void JournalSession::WriteReportFile(RunContext& ctx, const std::vector<std::string>& lines) {
  if (ctx.options.reportFile.empty()) return;
  // The file is read on the host: UTF-8, as the transcript.
  std::string text;
  // JSON is built from the report itself; `lines` serves only the text form.
  if (EndsWithJson(ctx.options.reportFile)) {
    text = report_.Json();
  } else {
    for (const std::string& line : lines) text += Cp437ToUtf8(line) + "\n";
  }
  ResolvedPath resolved = ResolveDosPath(base_, ctx.options.reportFile);
  IoStatus s = resolved.status;
  FileHandle f = NO_FILE;
  size_t put = 0;
  if (s.ok()) s = base_.Create(resolved.hostPath, &f);
  if (s.ok()) s = base_.Write(f, text.data(), text.size(), &put);
  // A write can succeed and still put fewer bytes than asked. That is turned into an error, so a
  // truncated report does not pass as complete.
  if (s.ok() && put != text.size()) s = IoStatus::Error(ERR_DISK_WRITE, "short write");
  // The file is closed after a failed write too, and the close's own failure counts only when
  // nothing failed before it, so the exception names the first cause.
  if (f != NO_FILE) {
    IoStatus closed = base_.Close(f);
    if (s.ok()) s = closed;
  }
  if (!s.ok()) {
    throw IoFailure(s.dosError, "WriteReport", ctx.options.reportFile, resolved.hostPath, s.hostText);
  }
}

void JournalSession::WarningAppending(const RunContext&, const WarningAppend& a) {
  JournalEntry e;
  e.type = EntryType::kWarning;
  e.path = PathInJournal(journalPath_, a.controlHostPath);
  e.warning.baseType = a.jam ? BASE_TYPE_JAM : BASE_TYPE_SQUISH;
  e.warning.handle = a.user.handle;
  e.warning.recordIndex = a.user.recordIndex;
  e.warning.jam = a.jamPlace;
  e.warning.squish = a.squishPlace;
  // A stopped run's warning, written again where it went: passed over.
  const bool followed = replay_.Follow(EntryType::kWarning, [&](const JournalEntry& j) {
    // The place is compared as well as the user: a warning that now lands at another offset or
    // index record is not the one journaled and gets an entry of its own. Only the place belonging
    // to the base type is looked at, though both are copied into the entry.
    const JournalWarning& w = j.warning;
    return w.baseType == e.warning.baseType && w.handle == e.warning.handle &&
           w.recordIndex == e.warning.recordIndex &&
           (a.jam ? w.jam.headerOffset == a.jamPlace.headerOffset && w.jam.textOffset == a.jamPlace.textOffset &&
                        w.jam.indexRecord == a.jamPlace.indexRecord
                  : w.squish.frameOffset == a.squishPlace.frameOffset &&
                        w.squish.indexRecord == a.squishPlace.indexRecord);
  });
  if (!followed) writer_.Append(e);
}

void JournalSession::UserWarned(const RunContext& ctx, const WarningOutcome& o) {
  // The outcome goes to the report only; the journal gets its entry in WarningAppending. In a
  // preview a written warning reads "would be written", yet the last field is still true for it.
  const PurgeRule& r = ctx.rules.rules[static_cast<size_t>(o.user.rule)];
  report_.AddWarned(ReportedWarning{o.user.recordIndex, o.user.handle, o.user.realName, o.user.lastOnTime,
                                    o.user.deletionTime, o.user.rule + 1,
                                    r.condition + "," + IntToText(r.inactiveDays),
                                    preview_ && o.result == WarningResult::kWritten ? "would be written"
                                                                                   : WarningResultText(o.result),
                                    o.result == WarningResult::kWritten});
}

}  // namespace kora
