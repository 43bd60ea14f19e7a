"""A new sysop's mistakes are said, not swallowed: arguments that are no
switch, rule lines that are no rule or test nothing, usage errors and the
board's place, a drive that is not mapped, a report file that cannot be
written, the safety limit /L:<n> and a terminal below 80x25. Every warning
only adds words: the board changes exactly as it would without them."""

import calendar
import unittest

from board_fixture import DAY, JOURNAL, Area, User, diff, temp_board
from kora_runner import run

LIMIT_EXIT = 250
# One moment for every board and run here, so that two boards built a second
# apart are still the same board.
NOW = "2024-06-01 12:00:00"
NOW_SECONDS = calendar.timegm((2024, 6, 1, 12, 0, 0))


def small_board(test, rules="S20,365\r\n"):
    """Four users: level 10 and 30 away 400 days, 30 away 10 days, 5 away 100 days."""
    board = temp_board(test)
    now = NOW_SECONDS
    board.env = lambda _env=board.env, **extra: _env(KORA_NOW=NOW, **extra)
    board.users = [
        User(handle="Old Ten", realName="Olga Ten", userNumber=1, securityLevel=10, lastOnTime=now - 400 * DAY),
        User(handle="Old Thirty", realName="Otto Thirty", userNumber=2, securityLevel=30,
             lastOnTime=now - 400 * DAY),
        User(handle="New Thirty", realName="Nina Thirty", userNumber=3, securityLevel=30,
             lastOnTime=now - 10 * DAY),
        User(handle="Mid Five", realName="Max Five", userNumber=4, securityLevel=5, lastOnTime=now - 100 * DAY),
    ]
    board.areas = [Area("EMAIL"), Area("LOCAL", baseType=2)]
    board.selections = {"EMAIL": [1, 1, 1, 1, 1]}
    board.squish = {"LOCAL": ([], [1, 2, 3, 4])}
    board.rules = rules
    return board.write()


def board_after(test, argv, rules, **env):
    board = small_board(test, rules)
    r = run(argv, env=board.env(**env), cwd=board.bbs_dir, tty=False)
    return board, r, board.snapshot()


def stderr_lines(r):
    return r.stderr.splitlines()


class WarningsChangeNothingTest(unittest.TestCase):
    """Each case: arguments and rules with a mistake, the correct arguments and
    rules the program must treat them as, and the sysop's lines on standard
    error. The board after both runs must be the same, byte for byte."""

    CASES = [
        ("a Linux habit", ["kora.cfg", "--dry-run"], "S20,365\r\n", ["kora.cfg"], "S20,365\r\n",
         ["--dry-run ignored: not a switch (see kora --help)"]),
        ("a mistyped /N", ["kora.cfg", "/NO"], "S20,365\r\n", ["kora.cfg"], "S20,365\r\n",
         ["/NO ignored: not a switch (see kora --help)"]),
        ("a question and a joined pair", ["kora.cfg", "/?", "/ce", "word"], "S20,365\r\n",
         ["kora.cfg"], "S20,365\r\n",
         ["/? ignored: not a switch (see kora --help)", "/ce ignored: not a switch (see kora --help)",
          "word ignored: not a switch (see kora --help)"]),
        ("Q is no test letter: true for everyone", ["kora.cfg"], "Q5,30\r\n", ["kora.cfg"], ",30\r\n",
         ['KORA.CFG line 1: "Q5,30": Q5: not a test; counts as true, so this rule matches every user '
          'inactive for 30 days']),
        ("letter O for zero", ["kora.cfg"], "S2O,365\r\n", ["kora.cfg"], "S2,365\r\n",
         ['KORA.CFG line 1: "S2O,365": S2O: the letter O after S2 is a test of its own and always true '
          '(a zero was meant?)']),
        ("lines that are no rules", ["kora.cfg"],
         "; the rules\r\nS20;365\r\nS20,365;old\r\nS0,30 days\r\nS20,365\r\n", ["kora.cfg"], "S20,365\r\n",
         ['KORA.CFG line 2: "S20;365": not a rule: no comma between condition and days',
          'KORA.CFG line 3: "S20,365;old": not a rule: text after the days (a comment is a line of its own)',
          'KORA.CFG line 4: "S0,30 days": not a rule: text after the days']),
        ("no valid rule at all", ["kora.cfg"], "S20;365\r\n", ["kora.cfg"], "%,1\r\n",
         ['KORA.CFG line 1: "S20;365": not a rule: no comma between condition and days',
          "KORA.CFG: no valid rule, so the run deletes nobody"]),
        ("correct rules and switches stay silent", ["kora.cfg", "/v", "-E"], "; old ones\r\nS20 , 365\r\n",
         ["kora.cfg", "/V", "/E"], "S20,365\r\n", []),
    ]

    def test_mistakes_are_named_and_change_nothing_else(self):
        for name, argv, rules, good_argv, good_rules, warnings in self.CASES:
            with self.subTest(name):
                _, r, after = board_after(self, argv, rules)
                self.assertEqual(r.exit_code, 0, r.describe())
                self.assertEqual(stderr_lines(r), ["kora: " + w for w in warnings])
                lines = r.transcript().splitlines()
                for w in warnings:
                    self.assertIn("Warning: " + w, lines)
                    self.assertIn("  " + w, lines)  # the report's list
                # Shown first: before the banner's title.
                if warnings:
                    self.assertEqual(lines[0], "Warning: " + warnings[0])
                else:
                    self.assertFalse(any(line.startswith("Warnings:") for line in lines), lines)
                _, good, good_after = board_after(self, good_argv, good_rules)
                self.assertEqual(good.exit_code, 0, good.describe())
                self.assertEqual(good.stderr, "")
                deleted = [line for line in lines if line.endswith(" users deleted.")]
                self.assertEqual(deleted, [line for line in good.transcript().splitlines()
                                           if line.endswith(" users deleted.")])
                for snapshot in (after, good_after):
                    del snapshot["C/BBS/KORA.CFG"]  # the rule files differ, the board must not
                changes = diff(good_after, after)
                self.assertTrue(changes.empty(), str(changes))

    def test_preview_shows_the_warnings_and_changes_nothing(self):
        board = small_board(self, "Q5,30\r\n")
        before = board.snapshot(journal=True)
        r = run(["kora.cfg", "/N", "/R:report.txt"], env=board.env(), cwd=board.bbs_dir, tty=False)
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertIn("Q5: not a test", r.stderr)
        report = (board.bbs_dir / "report.txt").read_text().splitlines()
        at = report.index("Warnings: 1")
        self.assertEqual(report[at + 1], '  KORA.CFG line 1: "Q5,30": Q5: not a test; counts as true, so this '
                                         'rule matches every user inactive for 30 days')
        after = board.snapshot(journal=True)
        del after["C/BBS/report.txt"]
        self.assertTrue(diff(before, after).empty())


class UsageErrorsTest(unittest.TestCase):
    """A run that does not start says why on standard error, with the way out."""

    CASES = [
        ("no argument", [], {}, "kora: no <configfile>: kora <configfile> [option(s)] (try kora --help)"),
        ("-h for help", ["-h"], {},
         "kora: Couldn't find -H; the rule file comes first: kora <configfile> [option(s)] (try kora --help)"),
        ("rule file missing", ["nosuch.cfg"], {}, "kora: Couldn't find NOSUCH.CFG (try kora --help)"),
        ("a limit without a number", ["kora.cfg", "/L:many"], {},
         "kora: /L:many: the limit is a number of users, as in /L:50 (try kora --help)"),
        ("a limit without its colon", ["kora.cfg", "/L50"], {},
         "kora: /L50: the limit is a number of users, as in /L:50 (try kora --help)"),
        ("CONFIG.MG not where MARIGOLD says", ["kora.cfg"], {"MARIGOLD": "C:\\BBS\\DATA"},
         "kora: Couldn't find C:\\BBS\\DATA\\CONFIG.MG; the directory comes from MARIGOLD"),
        ("no board directory named: the program's own is searched", ["kora.cfg"], {"MARIGOLD": ""},
         "kora: Couldn't find {prog}CONFIG.MG; no board directory was named, so the program's own was "
         "searched; set MARIGOLD to the board directory or give /P:<path>"),
        ("/P without its colon: the ignored arguments come first", ["kora.cfg", "/P", "C:\\BBS"],
         {"MARIGOLD": "C:\\NOPE"},
         ["kora: /P ignored: not a switch (see kora --help)",
          "kora: C:\\BBS ignored: not a switch (see kora --help)",
          "kora: Couldn't find C:\\NOPE\\CONFIG.MG; the directory comes from MARIGOLD"]),
    ]

    def test_one_line_on_standard_error_and_no_change(self):
        import os
        from kora_runner import kora_bin
        prog = os.path.dirname(os.path.realpath(kora_bin())) + "/"
        for name, argv, env, line in self.CASES:
            for tty in (False, True):
                with self.subTest(name, tty=tty):
                    board = small_board(self)
                    before = board.snapshot(journal=True)
                    r = run(argv, env=board.env(**env), cwd=board.bbs_dir, tty=tty)
                    self.assertEqual(r.exit_code, 1, r.describe())
                    lines = line if isinstance(line, list) else [line]
                    self.assertEqual(stderr_lines(r), [x.replace("{prog}", prog) for x in lines])
                    self.assertTrue(diff(before, board.snapshot(journal=True)).empty())


class UnmappedDriveTest(unittest.TestCase):
    """Drive D: is mapped nowhere. Wherever its path comes from, the run ends
    with the variable to set: exit 1 before the run, error 3 once it has
    begun, and nothing changed when the path is checked before the first
    change."""

    HINT = "drive D: is not mapped; set KORA_DRIVE_D to the host directory of drive D:"

    def board(self, change):
        board = small_board(self)
        change(board)
        return board.write()

    def test_every_place_a_path_comes_from(self):
        def jam_area(b):
            b.areas = [Area("EMAIL"), Area("FAR", areaPath="D:\\MSGS\\")]

        def squish_area(b):
            b.areas = [Area("EMAIL"), Area("FAR", areaPath="D:\\MSGS\\", baseType=2)]

        def message_path(b):
            b.message_path = "D:\\MSGS\\"
            b.areas = [Area("EMAIL"), Area("NOPATH", areaPath="")]

        def data_path(b):
            b.data_path = "D:\\DATA\\"

        cases = [
            # name, change, argv, env, exit code, what stderr holds, nothing may change
            ("MARIGOLD", lambda b: None, ["kora.cfg"], {"MARIGOLD": "D:\\BBS"}, 1,
             "kora: Couldn't find D:\\BBS\\CONFIG.MG; " + HINT_D, True),
            ("/P:", lambda b: None, ["kora.cfg", "/P:d:\\bbs"], {}, 1,
             "kora: Couldn't find D:\\BBS\\CONFIG.MG; " + HINT_D, True),
            ("the rule file", lambda b: None, ["d:\\kora.cfg"], {}, 1,
             "kora: Couldn't find D:\\KORA.CFG; " + HINT_D + " (try kora --help)", True),
            ("/R:", lambda b: None, ["kora.cfg", "/R:D:\\REPORT.TXT"], {}, 3, "(error 3 at OpenReport)", True),
            ("a JAM area's path in MAREAS.DAT", jam_area, ["kora.cfg"], {}, 3, "(error 3 at OpenSelectionFile)",
             False),
            ("a Squish area's path in MAREAS.DAT", squish_area, ["kora.cfg"], {}, 3, "error 3", False),
            ("the message path of CONFIG.MG", message_path, ["kora.cfg"], {}, 3,
             "(error 3 at OpenSelectionFile)", False),
            ("the data path of CONFIG.MG", data_path, ["kora.cfg"], {}, 3, "error 3", True),
        ]
        for name, change, argv, env, code, said, unchanged in cases:
            with self.subTest(name):
                board = self.board(change)
                before = board.snapshot(journal=True)
                r = run(argv, env=board.env(**env), cwd=board.bbs_dir, tty=False)
                self.assertEqual(r.exit_code, code, r.describe())
                self.assertIn(said, r.stderr)
                self.assertIn(self.HINT, r.stderr)
                if unchanged:
                    self.assertTrue(diff(before, board.snapshot(journal=True)).empty())
                    self.assertFalse((board.data_dir / JOURNAL).exists())

    def test_report_file_in_a_missing_directory_stops_before_any_change(self):
        # A run, and the undo of one: both change the board.
        for switches in ([], ["/U"]):
            with self.subTest(switches=switches):
                board = small_board(self)
                if switches:
                    first = run(["kora.cfg"], env=board.env(), cwd=board.bbs_dir, tty=False)
                    self.assertEqual(first.exit_code, 0, first.describe())
                before = board.snapshot(journal=True)
                r = run(["kora.cfg", "/R:/nonexistent/dir/report.txt"] + switches, env=board.env(),
                        cwd=board.bbs_dir, tty=False)
                self.assertEqual(r.exit_code, 3, r.describe())
                self.assertIn("Runtime error 003 at OpenReport.", r.transcript())
                self.assertEqual(stderr_lines(r),
                                 ["kora: /nonexistent/dir/report.txt: No such file or directory (error 3 at OpenReport)"])
                self.assertNotIn("Done.", r.transcript())
                self.assertTrue(diff(before, board.snapshot(journal=True)).empty())


HINT_D = UnmappedDriveTest.HINT


class SafetyLimitTest(unittest.TestCase):
    RULES = "S20,365\r\nS0,365\r\n"  # rule 1 deletes Old Thirty, rule 2 Old Ten

    def test_above_the_limit_nothing_changes(self):
        for tty in (False, True):
            with self.subTest(tty=tty):
                board = small_board(self, self.RULES)
                before = board.snapshot(journal=True)
                r = run(["kora.cfg", "/L:1"], env=board.env(), cwd=board.bbs_dir, tty=tty)
                self.assertEqual(r.exit_code, LIMIT_EXIT, r.describe())
                self.assertEqual(stderr_lines(r), [
                    "kora: safety limit: the run would delete 2 users, more than /L:1 allows; nothing was changed",
                    "kora:   rule 1 (S20,365): 1 users",
                    "kora:   rule 2 (S0,365): 1 users"])
                self.assertTrue(diff(before, board.snapshot(journal=True)).empty())
                if tty:
                    self.assertEqual(r.screen.row(7).rstrip(),
                                     "Safety limit: 2 users would be deleted, more than /L:1 allows.")
                    self.assertEqual(r.screen.row(10).rstrip(), "Nothing was changed.")
                else:
                    self.assertIn("Nothing was changed.", r.transcript().splitlines())

    def test_the_report_file_says_why_nothing_was_done(self):
        board = small_board(self, self.RULES)
        (board.bbs_dir / "report.txt").write_text("last night's report\n")
        before = board.snapshot(journal=True)
        r = run(["kora.cfg", "/L:1", "/R:report.txt"], env=board.env(), cwd=board.bbs_dir, tty=False)
        self.assertEqual(r.exit_code, LIMIT_EXIT, r.describe())
        report = (board.bbs_dir / "report.txt").read_text().splitlines()
        self.assertIn("Switches: /R:report.txt /L:1", report)
        self.assertIn("Users deleted: 0", report)
        self.assertIn("Files changed: 0", report)
        self.assertIn("Stopped with exit code 250: safety limit: the run would delete 2 users, more than /L:1 "
                      "allows; nothing was changed; rule 1 (S20,365): 1 users; rule 2 (S0,365): 1 users", report)
        after = board.snapshot(journal=True)
        del before["C/BBS/report.txt"], after["C/BBS/report.txt"]
        self.assertTrue(diff(before, after).empty())

    def test_at_the_limit_the_run_is_the_run_without_it(self):
        _, r, after = board_after(self, ["kora.cfg", "/L:2"], self.RULES)
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertEqual(r.stderr, "")
        self.assertIn("2 users deleted.", r.transcript().splitlines())
        _, plain, plain_after = board_after(self, ["kora.cfg"], self.RULES)
        self.assertEqual(plain.exit_code, 0, plain.describe())
        changes = diff(plain_after, after)
        self.assertTrue(changes.empty(), str(changes))

    def test_protected_users_are_not_counted(self):
        # The no-deletion flag keeps Old Ten: one deletion, within /L:1.
        board = small_board(self, self.RULES)
        board.users[0].acFlags = ("4",)
        board.write()
        r = run(["kora.cfg", "/L:1"], env=board.env(), cwd=board.bbs_dir, tty=False)
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertIn("1 users deleted.", r.transcript().splitlines())


class SmallTerminalTest(unittest.TestCase):
    def test_a_60x20_terminal_gets_the_transcript(self):
        board = small_board(self)
        r = run(["kora.cfg"], env=board.env(), cwd=board.bbs_dir, winsize=(20, 60))
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertEqual(r.stderr,
                         "kora: the terminal is 60x20, smaller than the 80x25 screen: a plain transcript follows\n")
        self.assertNotIn(b"\x1b", r.output)
        lines = r.transcript().replace("\r\n", "\n").splitlines()
        self.assertIn("Done.", lines)
        self.assertIn("1 users deleted.", lines)

    def test_a_preview_there_lists_its_report_once(self):
        # The transcript holds the report; nothing is listed again after it.
        board = small_board(self)
        r = run(["kora.cfg", "/N"], env=board.env(), cwd=board.bbs_dir, winsize=(20, 60))
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertEqual(r.transcript().count("Report of a preview"), 1, r.transcript())

    def test_80x25_keeps_the_screen(self):
        board = small_board(self)
        r = run(["kora.cfg"], env=board.env(), cwd=board.bbs_dir)
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertEqual(r.stderr, "")
        self.assertIn(b"\x1b", r.output)


if __name__ == "__main__":
    unittest.main()
