#include "run/session.h"

#include <cstdio>
#include <memory>
#include <new>

#include "console/pipe.h"
#include "console/save_restore.h"
#include "journal/journal_session.h"
#include "msgbase/share.h"
#include "passes/run_context.h"
#include "passes/run_maintenance.h"
#include "platform/file_sync.h"
#include "run/command_line.h"
#include "run/deletion_limit.h"
#include "run/rule_file.h"

namespace kora {
namespace {

// The host's console has no cell under the cursor to take a colour from; a
// fresh terminal shows light grey on black.
constexpr uint8_t kStartAttribute = 0x07;

void AllocateScreenBuffer(RunContext& ctx) {
  try {
    ctx.screenBuffer.assign(SCREEN_BUFFER_SIZE, 0);
  } catch (const std::bad_alloc&) {
    throw IoFailure(kErrOutOfMemory, "LoadPurgeRules", "", "", "out of memory");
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

int RunSteps(const std::vector<std::string>& args, Env& env, Console& console,
             std::vector<std::string>& sysopLines, std::vector<std::string>* afterScreen) {
  console.textAttribute() = kStartAttribute;
  DetectVideo();  // nothing to probe on the host; the screen is the cell model

  CommandLine line = ParseCommandLine(args, env, console);
  // A preview says so first, so a log read from the top cannot take it for a run.
  if (line.options.preview) console.Note(TranscriptEvent::kLine, "Preview: nothing will be changed.");
  // The passes work through the journal's Env (and, in a preview, its
  // in-memory copies, which open every board file read-only); so does
  // loading the rules and CONFIG.MG.
  JournalSession journal(env, line.options.preview, SyncFileData);
  auto ctx = std::make_unique<RunContext>(journal.env(), console);
  DetectFileSharing(ctx->share);
  ctx->options = line.options;
  ctx->bbsDirectory = line.bbsDirectory;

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

  // Before the first change: a report file that cannot be written, and a
  // limit that stops the run, end it while the board is as it was. The
  // report of a stopped run says why, so last night's is not taken for it.
  if (!ctx->options.undo) {
    journal.CheckReportFile(*ctx);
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

  try {
    journal.Run(*ctx);
  } catch (const IoFailure& failure) {
    ReplaceReport(journal, *ctx, line.ruleFileName, sysopLines, failure.code, FailureReport(failure));
    throw;
  } catch (const RunEnd& end) {
    ReplaceReport(journal, *ctx, line.ruleFileName, sysopLines, end.exitCode, "stopped by Ctrl-C");
    throw;
  }

  ReleaseScreenBuffer(*ctx);
  // The report stands above the closing lines, which stay the last ones.
  // Every sysop line so far is a warning: failures end the run elsewhere.
  std::vector<std::string> report = journal.WriteReport(*ctx, line.ruleFileName, sysopLines);
  if (!ctx->options.undo) WriteClosingReport(console, ctx->deletedCount);
  journal.ShowClosingNotes(*ctx);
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
               std::vector<std::string>* afterScreen) {
  std::vector<std::string> sysopLines;
  int exitCode = 0;
  try {
    exitCode = RunSteps(args, env, console, sysopLines, afterScreen);
  } catch (const RunEnd& end) {
    exitCode = end.exitCode;
    if (!end.sysopLine.empty()) sysopLines.push_back(end.sysopLine);
  } catch (const IoFailure& failure) {
    exitCode = EndWithRuntimeError(console, failure.code, failure.where);
    sysopLines.push_back(FailureReport(failure));
  } catch (const std::bad_alloc&) {
    exitCode = EndWithRuntimeError(console, kErrOutOfMemory, "RunProgram");
    sysopLines.push_back("out of memory (error 203 at RunProgram)");
  } catch (...) {
    console.Finish();
    throw;
  }
  console.Finish();
  for (const std::string& line : sysopLines) writeError("kora: " + line + "\n");
  return exitCode;
}

}  // namespace kora
