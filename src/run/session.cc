#include "run/session.h"

#include <cstdio>
#include <memory>
#include <new>

#include "console/pipe.h"
#include "console/save_restore.h"
#include "console/screens.h"
#include "journal/journal_session.h"
#include "journal/resume.h"
#include "msgbase/share.h"
#include "passes/deletion.h"
#include "passes/email_purge.h"
#include "passes/run_context.h"
#include "passes/run_maintenance.h"
#include "platform/now.h"
#include "run/command_line.h"
#include "run/deletion_limit.h"
#include "run/rule_file.h"

namespace kora {
namespace {

// The host's console has no cell under the cursor to take a colour from; a
// fresh terminal shows light grey on black.
constexpr uint8_t START_ATTRIBUTE = 0x07;

void AllocateScreenBuffer(RunContext& ctx) {
  try {
    ctx.screenBuffer.assign(SCREEN_BUFFER_SIZE, 0);
  } catch (const std::bad_alloc&) {
    throw IoFailure(ERR_OUT_OF_MEMORY, "LoadPurgeRules", "", "", "out of memory");
  }
}

void ReleaseScreenBuffer(RunContext& ctx) {
  ctx.screenBuffer.clear();
  ctx.screenBuffer.shrink_to_fit();
}

void WriteClosingReport(Console& console, uint16_t deletedCount) {
  WritePipe(console, "|10Done.|07\r\n\r\n");
  console.Note(TranscriptEvent::kLine, "Done.");
  Text count = IntToText(deletedCount);
  WritePipe(console, "|15" + count + "|07 users deleted.");
  console.Note(TranscriptEvent::kLine, count + " users deleted.");
}

// The report of a run that stops: a failure to write it is told the sysop,
// and the run ends by what stopped it.
void ReplaceReport(JournalSession& journal, RunContext& ctx, const Text& ruleFile,
                   std::vector<std::string>& sysopLines, int code, const std::string& why) {
  const std::vector<std::string> warnings = sysopLines;
  try {
    journal.WriteStoppedReport(ctx, ruleFile, warnings, code, why);
  } catch (const IoFailure& failure) {
    sysopLines.push_back(FailureReport(failure));
  } catch (const RunEnd&) {
  }
}

// What the sysop is told of a run that stops after its first change: the
// line is armed when the journal is made (or continued), said after the
// screen on every way out but the normal end, and handed to the terminal for
// a terminating signal.
struct StopNote {
  std::function<void(std::string_view)> setSignalLine;
  std::string line;
  bool armed = false;
  void Arm() {
    armed = true;
    if (setSignalLine) setSignalLine("kora: " + line + "\n");
  }
  void Disarm() {
    armed = false;
    if (setSignalLine) setSignalLine("");
  }
};

// The command that undoes the stopped run: its rule file and /P: as given.
std::string UndoCommand(const std::vector<std::string>& args) {
  std::string command = "kora";
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string upper = UpperCase(args[i]);
    if (i == 0 || upper.rfind("/P:", 0) == 0 || upper.rfind("-P:", 0) == 0) {
      command += args[i].find(' ') == std::string::npos ? " " + args[i] : " \"" + args[i] + "\"";
    }
  }
  return command + " /U";
}

// What a run that finds the board held by another says, on the screen as
// plain characters (a path may hold a bar) and on standard error.
int StopForBoardHeld(Console& console, const std::string& journalPath, std::vector<std::string>& sysopLines) {
  const std::string line = "another KORA run is working on this board: " + journalPath + " is locked";
  for (char c : line + "\r\n") console.WriteChar(static_cast<uint8_t>(c));
  console.Note(TranscriptEvent::kLine, line);
  sysopLines.push_back(line);
  return EXIT_BOARD_HELD;
}

// A preview's last line, on the screen and in the transcript.
void SayPreviewChangedNothing(Console& console) {
  WritePipe(console, "\r\n|14Preview: nothing was changed.|07");
  console.Note(TranscriptEvent::kLine, "Preview: nothing was changed.");
}

// Finishing a run that stopped (journal state "running"), into its own
// journal, with that run's switches, /C answers and start: the change it
// announced last made whole, then its passes from where it got to
// (journal/resume.h), following its journal so that the board ends as after
// that run uninterrupted. Works with the user file closed; leaves it
// closed. Returns the number of users the finished run deleted.
size_t FinishStoppedRun(RunContext& ctx, JournalSession& journal, const ParsedJournal& stopped) {
  const std::vector<size_t> deleted = DeletedUserEntries(stopped);
  const TakeUp takeUp = WhereToTakeUp(stopped);

  ShowBanner(ctx.console);
  const Text count = IntToText(static_cast<int32_t>(deleted.size()));
  WritePipe(ctx.console, "|03Finishing an interrupted run: |15" + count + "|03 users deleted by it|07\r\n");
  ctx.console.Note(TranscriptEvent::kLine, "Finishing an interrupted run: " + count + " users deleted by it");

  const RunOptions ownOptions = ctx.options;
  ApplyJournalOptions(stopped.header.options, ctx.options);
  ctx.runStartTime = stopped.header.runStart;
  ctx.options.warnDays = stopped.header.warnDays;
  ctx.earlierAnswers = EarlierAnswers(stopped);
  // Journaled already. A pass that is followed again counts a JAM mark out
  // itself.
  const bool followed = takeUp.lastChange != SIZE_MAX && takeUp.lastChange >= takeUp.from;
  CompleteLastChange(journal.unjournaledEnv(), stopped, !followed);
  journal.ContinueRecording(stopped, takeUp.from);

  size_t finished = deleted.size();
  if (!takeUp.deletionEnded) {
    ResumeMaintenance(ctx);
    finished = ctx.deletedCount;
  } else {
    ctx.users.Open(ctx.config);
    ctx.deletionList.Allocate(deleted.size());
    for (size_t i : deleted) {
      const JournalEntry d = stopped.entries[i];
      ctx.deletionList.Append(d.user);
      journal.report().AddUser(FinishedUser(d));
    }
    NoteRemainingUsers(ctx);
    if (!deleted.empty()) {
      RunRepairPasses(ctx, [&](RunPass p) { return takeUp.Ended(static_cast<uint8_t>(p)); });
    }
    ctx.deletionList.Release();
    ctx.users.Close();
  }

  ctx.earlierAnswers.clear();
  ctx.options = ownOptions;
  journal.EndRecording();
  return finished;
}

// Everything between the start-up and the close, as one of two branches:
//   /U     undo the last run;
//   else   end an undo that stopped on the way, finish a run that stopped,
//          then the run itself.
// Returns, when a stopped run was finished first, the users it deleted.
std::optional<size_t> UndoOrRun(RunContext& ctx, JournalSession& journal, Env& env) {
  std::optional<ParsedJournal> last = journal.ReadLast(ctx.options.undo);

  // Undo: the last run's changes taken back; no run.
  if (ctx.options.undo) {
    journal.Undo(ctx, last);
    return std::nullopt;
  }

  // An undo that did not end is ended first, so its journal is not lost.
  if (last && last->header.state == JournalState::kUndoing) journal.EndStoppedUndo(ctx, last);

  ctx.observer = &journal;
  std::optional<size_t> finishedUsers;
  if (last && last->header.state == JournalState::kRunning) {
    finishedUsers = FinishStoppedRun(ctx, journal, *last);
  }
  last.reset();  // lets go of the old journal before the new one replaces it

  // The run: first the e-mail marks earlier runs found locked, then its own
  // passes.
  journal.StartRecording(UnixNow(env), ctx.options);
  if (const std::vector<SkippedMark> pending = journal.pendingMarks(); !pending.empty()) {
    journal.PassBegins(RunPass::kSkippedMarks);
    RetrySkippedMarks(ctx, pending);
    journal.PassEnds(RunPass::kSkippedMarks);
  }
  RunMaintenance(ctx);
  journal.EndRecording();
  ctx.observer = nullptr;
  return finishedUsers;
}

// The line of a finishing that could not follow the stopped run to its end.
std::string DepartureLine(const std::string& path) {
  return "finishing the stopped run: " + path + " was not as that run left it; finished from the board as it is";
}

// The order of a run, top to bottom: the start-up steps, which only read;
// the undo or the run (UndoOrRun), which work through the journal's Env (in
// a preview, over in-memory copies of the files); the report and the
// closing lines. A run that stops on the way still replaces its report.
// sysopLines are warnings and the failure; noteLines go to standard error
// before them and are no warnings (files created, named for a screen).
int RunSteps(const std::vector<std::string>& args, Env& env, Console& console,
             std::vector<std::string>& sysopLines, std::vector<std::string>& noteLines,
             std::vector<std::string>* afterScreen, StopNote& stopNote) {
  console.textAttribute() = START_ATTRIBUTE;
  DetectVideo();  // nothing to probe on the host; the screen is the cell model

  // Start-up.
  CommandLine line = ParseCommandLine(args, env, console);
  const bool preview = line.options.preview;
  // A preview says so first, so a log read from the top cannot take it for a run.
  if (preview) console.Note(TranscriptEvent::kLine, "Preview: nothing will be changed.");
  // The passes work through the journal's Env (and, in a preview, its
  // in-memory copies, which open every board file read-only); so does
  // loading the rules and CONFIG.MG.
  JournalSession journal(env, preview);
  auto ctx = std::make_unique<RunContext>(journal.env(), console);
  DetectFileSharing(ctx->share);
  ctx->options = line.options;
  ctx->bbsDirectory = line.bbsDirectory;
  ctx->warnSysop = [&](std::string_view w) { sysopLines.emplace_back(w); };
  ctx->noteSysop = [&](std::string_view n) { noteLines.emplace_back(n); };

  AllocateScreenBuffer(*ctx);
  // The sysop's mistakes that the run goes on past: shown first in the
  // transcript, kept in the report, and on standard error at the end.
  std::vector<std::string> warnings = line.warnings;
  LoadedRules loaded = LoadPurgeRules(journal.env(), line.ruleFileName, line.bbsDirectory,
                                      [&](std::string_view w) { warnings.emplace_back(w); });
  ctx->config = loaded.config;
  ctx->rules = loaded.table;
  for (const std::string& w : warnings) console.Note(TranscriptEvent::kLine, "Warning: " + w);
  sysopLines.insert(sysopLines.end(), warnings.begin(), warnings.end());

  // One run per board from here to the end: before the board is counted or
  // the journal read.
  if (!journal.HoldBoard(ctx->config)) return StopForBoardHeld(console, journal.journalPath(), sysopLines);

  // Before the first change: a report file that cannot be written, and a
  // limit that stops the run, end it while the board is as it was. The
  // report of a stopped run says why, so last night's is not taken for it.
  // An undo changes the board too; it deletes nobody, so it has no limit.
  journal.CheckReportFile(*ctx);
  if (!ctx->options.undo) {
    // The count only reads, through the Env a preview reads a board by.
    const std::vector<std::string> stop = CheckDeletionLimit(journal.env(), *ctx);
    if (!stop.empty()) {
      std::string why;
      for (const std::string& part : stop) why += (why.empty() ? "" : "; ") + TrimLeading(part, ' ');
      ReplaceReport(journal, *ctx, line.ruleFileName, sysopLines, EXIT_DELETION_LIMIT, why);
      sysopLines.insert(sysopLines.end(), stop.begin(), stop.end());
      return EXIT_DELETION_LIMIT;
    }
  }

  stopNote.line = ctx->options.undo
                      ? "the undo stopped part-way: the next run ends it first, or run \"" +
                            UndoCommand(args) + "\" again"
                      : "the run stopped part-way: the next run finishes it; \"" + UndoCommand(args) +
                            "\" undoes it";
  journal.writer().SetMadeNotice([&stopNote] { stopNote.Arm(); });

  // The undo or the run.
  std::optional<size_t> finishedUsers;
  try {
    finishedUsers = UndoOrRun(*ctx, journal, env);
  } catch (const IoFailure& failure) {
    ReplaceReport(journal, *ctx, line.ruleFileName, sysopLines, failure.code, FailureReport(failure));
    throw;
  } catch (const RunEnd& end) {
    ReplaceReport(journal, *ctx, line.ruleFileName, sysopLines, end.exitCode, "stopped by Ctrl-C");
    throw;
  }
  stopNote.Disarm();
  if (!journal.departure().empty()) sysopLines.push_back(DepartureLine(journal.departure()));
  // Marks still to be made are a warning of the run: its report and standard
  // error tell of them.
  if (!ctx->options.undo) {
    for (std::string& pending : journal.PendingMarkLines()) sysopLines.push_back(std::move(pending));
  }

  // The close: the report stands above the closing lines, which stay the
  // last ones. Every sysop line so far is a warning: failures end the run
  // elsewhere.
  ReleaseScreenBuffer(*ctx);
  std::vector<std::string> report = journal.WriteReport(*ctx, line.ruleFileName, sysopLines);
  journal.ReleaseBoard();
  if (!ctx->options.undo) WriteClosingReport(console, ctx->deletedCount);
  if (!ctx->options.undo && ctx->options.warnDays != 0) {
    const Text n = IntToText(ctx->warnedCount);
    WritePipe(console, "\r\n|15" + n + "|07 users warned.");
    console.Note(TranscriptEvent::kLine, n + " users warned.");
  }
  if (finishedUsers) {
    const Text n = IntToText(static_cast<int32_t>(*finishedUsers));
    WritePipe(console, "\r\n|03Finished an interrupted run first: |15" + n + "|03 users deleted by it.|07");
    console.Note(TranscriptEvent::kLine, "Finished an interrupted run first: " + n + " users deleted by it.");
  }
  if (preview) SayPreviewChangedNothing(console);
  if (afterScreen && (ctx->options.preview || ctx->options.listAfterScreen)) *afterScreen = std::move(report);
  return 0;
}

// The runtime error line goes to the screen as plain characters: it has no
// colour codes, and a bar in a routine name must show as a bar.
int EndWithRuntimeError(Console& console, int code, std::string_view where) {
  std::string line = RuntimeErrorLine(code, where);
  try {
    for (char c : line + "\r\n") console.WriteChar(static_cast<uint8_t>(c));
  } catch (const RunEnd&) {
    // Ctrl-C came with the failure: the screen shows it, but the failure's
    // number is what the sysop needs.
  }
  console.Note(TranscriptEvent::kLine, line);
  return code;
}

}  // namespace

std::string RuntimeErrorLine(int code, std::string_view where) {
  char number[16];
  std::snprintf(number, sizeof number, "%03d", code);
  return "Runtime error " + std::string(number) + " at " + std::string(where) + ".";
}

std::string FailureReport(const IoFailure& failure) {
  std::string report;
  if (!failure.boardFile.empty()) report += failure.boardFile + ": ";
  if (!failure.hostPath.empty() && failure.hostPath != failure.boardFile) {
    report += failure.hostPath + ": ";
  }
  report += failure.hostText.empty() ? std::string("failed") : failure.hostText;
  report += " (error " + std::to_string(failure.code) + " at " + failure.where + ")";
  return report;
}

int RunSession(const std::vector<std::string>& args, Env& env, Console& console,
               const std::function<void(std::string_view)>& writeError,
               std::vector<std::string>* afterScreen,
               const std::function<void(std::string_view)>& setSignalLine) {
  std::vector<std::string> sysopLines, noteLines;
  StopNote stopNote;
  stopNote.setSignalLine = setSignalLine;
  int exitCode = 0;
  try {
    exitCode = RunSteps(args, env, console, sysopLines, noteLines, afterScreen, stopNote);
  } catch (const RunEnd& end) {
    exitCode = end.exitCode;
    sysopLines.insert(sysopLines.end(), end.sysopLines.begin(), end.sysopLines.end());
  } catch (const IoFailure& failure) {
    exitCode = EndWithRuntimeError(console, failure.code, failure.where);
    sysopLines.push_back(FailureReport(failure));
  } catch (const std::bad_alloc&) {
    exitCode = EndWithRuntimeError(console, ERR_OUT_OF_MEMORY, "RunProgram");
    sysopLines.push_back("out of memory (error 203 at RunProgram)");
  } catch (...) {
    console.Finish();
    throw;
  }
  console.Finish();
  for (const std::string& line : noteLines) writeError("kora: " + line + "\n");
  if (stopNote.armed) {
    sysopLines.push_back(stopNote.line);
    stopNote.Disarm();
  }
  for (const std::string& line : sysopLines) writeError("kora: " + line + "\n");
  return exitCode;
}

}  // namespace kora
