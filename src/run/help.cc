/*
 * Holds the fixed texts for the two information arguments and decides whether the command line
 * asks for one of them. InformationRequest looks at the first argument and hands back the finished
 * text, or nothing for an ordinary run. Nothing here prints or ends the program; that is left to
 * the caller, and no state is kept between calls.
 */
#include "run/help.h"

namespace kora {

// The first literal is made a std::string so that the + signs join text; two bare literals or char
// pointers cannot be added. The line break is part of the result, so a caller need not add one.
std::string VersionText() { return std::string("KORA ") + KORA_VERSION + "\n"; }

// The switches, defaults and exit codes are written out by hand and not built from the constants
// the program uses, so a change to one of those must be repeated here. EXIT_DELETION_LIMIT, for
// example, is 250 and that number stands in the text twice, under /L: and in the list of exit
// codes; 75 also stands there twice, under the journal and in that list.
std::string HelpText() {
  // One long literal: the compiler joins the adjacent pieces, so each line needs its own \n, and a
  // piece without it runs into the next. Columns are aligned with spaces inside the quotes; a
  // quote mark that belongs to the text is escaped, which makes its source line one character
  // longer than what is shown.
  return "Usage: kora <configfile> [option(s)]\n"
         "       kora --help | --version\n"
         "\n"
         "Deletes every user who matches a rule of <configfile> and has not called\n"
         "for longer than its days, then repairs every board file that refers to\n"
         "the deleted users. Each rule line reads <condition>,<days>; \";\" starts a\n"
         "comment line.\n"
         "\n"
         "Options (\"/\" or \"-\", any case):\n"
         "  /P:<path>  directory of CONFIG.MG\n"
         "  /C         confirm each deletion\n"
         "  /OD        override the no-deletion AC flag\n"
         "  /OL        override the locked-out status\n"
         "  /E         don't adjust e-mail messages\n"
         "  /M         don't adjust *.MSI files and last-read pointers\n"
         "  /V         don't adjust voting results\n"
         "  /S         don't adjust short messages\n"
         "  /N         preview: run every pass in memory, reading the board only (it\n"
         "             works on a read-only board), change nothing on disk, and report\n"
         "             what the run would do; on a terminal the report follows the screen\n"
         "  /U         undo the last run that changed the board, from its journal\n"
         "             (with /N: show what the undo would do, changing nothing)\n"
         "  /T         on a terminal, list the report after the screen of a real run\n"
         "  /R:<file>  write the run's report to <file> as well (checked before the\n"
         "             first change); a name ending in .json gets it as one JSON\n"
         "             document (see the manual page)\n"
         "  /L:<n>     safety limit: when the run would delete more than <n> users,\n"
         "             delete nobody, change no board file, say how many and by which\n"
         "             rules, and exit with 250\n"
         "  /W:<days>  after the repairs, mail a private warning (in the e-mail base)\n"
         "             to each user that a run within <days> days (1 to 9999) would\n"
         "             delete; once per absence. Text from KORAWARN.TXT in the board\n"
         "             directory, else built in. Nightly: kora KORA.CFG /W:14\n"
         "Arguments that are no switch are ignored and named on standard error.\n"
         "\n"
         "Journal: every run that changes the board keeps KORA.JNL in its data\n"
         "directory, written ahead of each change. A run stopped on the way (Ctrl-C,\n"
         "an error, a killed process) is finished by the next run before it starts\n"
         "its own; /U takes back what the last run changed, leaving alone what\n"
         "another program has changed since. One run at a time per board: a run,\n"
         "an undo or a preview holds a lock of KORA.JNL while it works; a second\n"
         "one on the same board stops at once, changing nothing (exit code 75).\n"
         "\n"
         "Environment:\n"
         "  MARIGOLD, MG, BBS     directory of CONFIG.MG when /P: is not given; the\n"
         "                        first non-empty one is used, else the directory of\n"
         "                        the program itself\n"
         "  KORA_DRIVE_<letter>   host directory that stands for DOS drive <letter>:\n"
         "                        in board paths (KORA_DRIVE_C=/srv/bbs/C)\n"
         "  KORA_NOW              \"YYYY-MM-DD HH:MM:SS\": the moment the run takes as\n"
         "                        now (local board time), in place of the clock\n"
         "  NO_COLOR              when set and not empty, no colours are shown\n"
         "  TERM=dumb             a plain transcript, as when output is not a terminal\n"
         "\n"
         "Warnings: arguments that are no switch, rule lines that are no rule, tests\n"
         "the board does not know (they count as true) and tests whose argument does\n"
         "not read go to standard error after the screen, to the transcript and to\n"
         "the report; the run is the same as without them. /N shows them first.\n"
         "\n"
         "Exit codes:\n"
         "  0        the run ended normally\n"
         "  1        usage screen: no <configfile>, or it or CONFIG.MG not found, or\n"
         "           /L: without a number; or a bad KORA_NOW. Nothing was changed\n"
         "  2 to 203 runtime error: a file operation failed, with its error number\n"
         "           (2 file not found, 3 path not found, 4 too many open files,\n"
         "           5 access denied, 100 read past the end, 101 write error,\n"
         "           103 file not open, 203 out of memory)\n"
         "  75       another KORA run is working on this board; nothing was changed\n"
         "  250      the safety limit /L:<n> stopped the run. Nothing was changed\n"
         "  255      stopped by Ctrl-C\n";
}

// The match is exact, including case: {"--help", "x"} gives the help text, while {"x", "--help"}
// and {"--HELP"} give nothing and count as an ordinary run.
std::optional<std::string> InformationRequest(const std::vector<std::string>& args) {
  // Must come before args[0] is read, since indexing an empty vector is undefined. No arguments is
  // not a request for help here; the caller gets nothing and goes on as for a run.
  if (args.empty()) return std::nullopt;
  if (args[0] == "--help") return HelpText();
  if (args[0] == "--version") return VersionText();
  return std::nullopt;
}

}  // namespace kora
