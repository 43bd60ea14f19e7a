"""Start-up of the real program: the usage screen, missing files, and a run
that deletes nobody, under a pseudo-terminal and through a pipe."""

import os
import tempfile
import unittest

from board_fixture import (DAY, Area, JamMessage, SquishMessage, User, diff, local_now,
                           temp_board, voting_record)
from kora_runner import run
from kora_screens import (ERROR_PREFIX, PASS_HEADERS, PASS_ORDER, TITLE, check_banner,
                          check_blank_rows, check_error_line, check_segments,
                          check_terminal_left_clean, check_usage_picture)


class NoArgumentTest(unittest.TestCase):
    def test_usage_screen_and_message(self):
        with tempfile.TemporaryDirectory() as cwd:
            r = run([], env={}, cwd=cwd)
        self.assertEqual(r.exit_code, 1, r.describe())
        view = r.screen
        check_usage_picture(self, view)
        check_blank_rows(self, view, [16])
        check_error_line(self, view, "Invalid number of command line parameters")
        check_blank_rows(self, view, range(18, 26))
        check_terminal_left_clean(self, r, last_row=17)

    def test_through_a_pipe_is_plain_text(self):
        with tempfile.TemporaryDirectory() as cwd:
            r = run([], env={}, cwd=cwd, tty=False)
        self.assertEqual(r.exit_code, 1, r.describe())
        self.assertNotIn(b"\x1b", r.output)
        self.assertIn(ERROR_PREFIX + "Invalid number of command line parameters", r.transcript().splitlines())


class MissingFileTest(unittest.TestCase):
    """Each case: how the board is damaged, the arguments, the environment, the
    file the message must name. Nothing on the board may change."""

    CASES = [
        ("rule file missing, named upper-cased", "no rules", ["kora.cfg"], {}, "KORA.CFG"),
        ("rule file checked before CONFIG.MG", "no rules, no config", ["kora.cfg"], {}, "KORA.CFG"),
        ("MARIGOLD without backslash, no CONFIG.MG there", "", ["kora.cfg"],
         {"MARIGOLD": "C:\\BBS\\DATA"}, "C:\\BBS\\DATA\\CONFIG.MG"),
        ("MARIGOLD wins over MG that names the right place", "", ["kora.cfg"],
         {"MARIGOLD": "C:\\BBS\\MSGS\\", "MG": "C:\\BBS\\"}, "C:\\BBS\\MSGS\\CONFIG.MG"),
        ("/P: wins over MARIGOLD and is upper-cased", "", ["kora.cfg", "/p:c:\\bbs\\data"],
         {}, "C:\\BBS\\DATA\\CONFIG.MG"),
        ("CONFIG.MG missing in the board directory", "no config", ["kora.cfg"], {}, "C:\\BBS\\CONFIG.MG"),
    ]

    def test_missing_files(self):
        for name, damage, argv, env_extra, missing in self.CASES:
            for tty in (True, False):
                with self.subTest(name, tty=tty):
                    board = temp_board(self)
                    if "no rules" in damage:
                        board.rules = None
                    board.write()
                    if "no config" in damage:
                        os.remove(board.bbs_dir / "CONFIG.MG")
                    before = board.snapshot()
                    r = run(argv, env=board.env(**env_extra), cwd=board.bbs_dir, tty=tty)
                    self.assertEqual(r.exit_code, 1, r.describe())
                    message = "Couldn't find " + missing
                    if tty:
                        check_usage_picture(self, r.screen)
                        check_error_line(self, r.screen, message)
                        check_terminal_left_clean(self, r, last_row=17)
                    else:
                        self.assertNotIn(b"\x1b", r.output)
                        self.assertIn(ERROR_PREFIX + message, r.transcript().splitlines(), r.describe())
                    changes = diff(before, board.snapshot())
                    self.assertTrue(changes.empty(), str(changes))


def quiet_board(board):
    """A complete board with every optional file, on which no user is inactive
    long enough for the rule S0,365."""
    now = local_now()
    board.users = [
        User(handle="Alice", realName="Alice Archer", userNumber=0x010101, lastOnTime=now - 10 * DAY,
             votes={0: 2}),
        User(handle="bob", realName="Bob Baker", userNumber=0x020202, lastOnTime=now - 364 * DAY),
        User(handle="Carol", realName="Carol Cook", userNumber=0x030303, lastOnTime=now - DAY,
             statusFlags=0x01, acFlags=("4",)),
    ]
    board.rules = "; nobody is away a year\r\nS0,365\r\n"
    board.votes = [voting_record(total=1, counts={2: 1}), voting_record(in_use=False)]
    board.macros = [0x010101, 0x030303]
    board.short_messages = [0x020202]
    board.areas = [Area("EMAIL", baseType=1), Area("LOCAL", baseType=2, selectionDefault=0)]
    board.selections = {"EMAIL": [1, 1, 1], "LOCAL": [0x0101, 0, 0x0101]}
    board.jam = {"EMAIL": [JamMessage("Alice", "bob"), JamMessage("Bob Baker", "Carol Cook")]}
    board.squish = {"LOCAL": ([SquishMessage("Carol", "All")], [5, 6, 7])}
    return board.write()


class QuietRunTest(unittest.TestCase):
    def test_closing_report_on_the_banner_screen(self):
        board = quiet_board(temp_board(self))
        before = board.snapshot()
        r = run(["kora.cfg"], env=board.env(), cwd=board.bbs_dir)
        self.assertEqual(r.exit_code, 0, r.describe())
        view = r.screen
        check_banner(self, view)
        check_blank_rows(self, view, [6, 8] + list(range(10, 26)))
        self.assertEqual(view.row(7).rstrip(), "Done.", view.dump())
        self.assertEqual(view.row(9).rstrip(), "0 users deleted.", view.dump())
        check_segments(self, view, [(1, 7, "Done.", 10, 0), (1, 9, "0", 15, 0),
                                    (2, 9, " users deleted.", 7, 0)])
        check_terminal_left_clean(self, r, last_row=9)
        changes = diff(before, board.snapshot())
        self.assertTrue(changes.empty(), str(changes))

    def test_transcript_through_a_pipe(self):
        board = quiet_board(temp_board(self))
        before = board.snapshot()
        r = run(["kora.cfg"], env=board.env(), cwd=board.bbs_dir, tty=False)
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertNotIn(b"\x1b", r.output)
        lines = r.transcript().splitlines()
        self.assertTrue(any(TITLE in line for line in lines), lines)
        header_lines = []
        for key in PASS_ORDER:
            found = [i for i, line in enumerate(lines) if PASS_HEADERS[key] in line]
            self.assertEqual(len(found), 1, f"header of {key} not shown exactly once: {lines}")
            self.assertIn("100%", lines[found[0]], f"final percentage of {key}")
            header_lines.append(found[0])
        self.assertEqual(header_lines, sorted(header_lines), f"passes out of order: {lines}")
        self.assertIn("Done.", lines)
        self.assertIn("0 users deleted.", lines)
        self.assertGreater(lines.index("0 users deleted."), header_lines[-1])
        changes = diff(before, board.snapshot())
        self.assertTrue(changes.empty(), str(changes))


if __name__ == "__main__":
    unittest.main()
