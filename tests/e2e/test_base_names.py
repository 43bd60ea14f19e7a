"""The names of message-base files on a case-sensitive host: a base the run
creates gets the names the board's other software looks for, and when a base
has two sets of files that differ only in case, the run works on the
lower-case set (the one the Linux tossers and readers use), leaves the other
alone byte for byte, and says so on standard error and in the report."""

import unittest

from board_fixture import (DAY, Area, SquishMessage, User, diff, local_now, squish_base,
                           squish_frame_offsets, squish_frame_type, temp_board)
from kora_runner import run

MSGS = "C/BBS/MSGS/"


def users():
    now = local_now()
    return [User(handle="Ann", realName="Ann Ash", userNumber=1, lastOnTime=now - 10 * DAY),
            User(handle="Ben", realName="Ben Black", userNumber=2, lastOnTime=now - 400 * DAY)]


class BaseNamesTest(unittest.TestCase):
    def test_two_sets_of_one_base(self):
        board = temp_board(self)
        board.users = users()
        board.areas = [Area("EMAIL", baseType=2)]
        board.jam = {}
        # An older run's upper-case set, and the tosser's lower-case one with the new mail.
        board.squish = {"EMAIL": ([SquishMessage("Ann", "Ben")], [3, 4])}
        board.write()
        tossed = squish_base([SquishMessage("Ann", "Eve"), SquishMessage("Eve", "Ben")], salt=7)
        (board.msgs_dir / "EMAIL.sqd").write_bytes(tossed[".SQD"])
        (board.msgs_dir / "EMAIL.sqi").write_bytes(tossed[".SQI"])
        before = board.snapshot()

        r = run(["KORA.CFG", "/R:report.txt"], env=board.env(), cwd=board.bbs_dir, tty=False)
        self.assertEqual(r.exit_code, 0, r.stderr)
        warning = ("two or more sets of files for the message base C:\\BBS\\MSGS\\EMAIL: worked on "
                   "EMAIL.sqi, EMAIL.sqd (lower case, the set the Linux tools use); left alone "
                   "EMAIL.SQI, EMAIL.SQL, EMAIL.SQD")
        self.assertEqual(r.stderr, f"kora: {warning}\n")
        report = (board.bbs_dir / "report.txt").read_text()
        self.assertIn(f"Warnings: 1\n  {warning}\n", report)
        self.assertIn(f"  {warning}", r.transcript())

        after = board.snapshot()
        d = diff(before, after)
        self.assertEqual(d.added, [MSGS + "EMAIL.sql", "C/BBS/report.txt"], str(d))
        for ext in (".SQD", ".SQI", ".SQL"):
            self.assertEqual(after[MSGS + "EMAIL" + ext], before[MSGS + "EMAIL" + ext], ext)
        sqd = after[MSGS + "EMAIL.sqd"]
        types = [squish_frame_type(sqd, o) for o in squish_frame_offsets(after[MSGS + "EMAIL.sqi"])]
        self.assertEqual(types, [0, 1], "only the tossed mail to Ben is freed")
        # Created empty in the set worked on; a record past its end is not written.
        self.assertEqual(after[MSGS + "EMAIL.sql"], b"")

    def test_created_files_are_named_on_a_terminal(self):
        board = temp_board(self)
        board.users = users()
        board.jam = {}
        board.write()
        r = run(["KORA.CFG"], env=board.env(), cwd=board.bbs_dir, tty=True)
        self.assertEqual(r.exit_code, 0, r.stderr)
        self.assertEqual(r.stderr.splitlines(),
                         [f"kora: created {board.msgs_dir}/EMAIL.{e}" for e in ("jdx", "jlr", "jhr", "jdt")])
        # Through a pipe the transcript's report names them, and standard error stays quiet.
        board = temp_board(self)
        board.users = users()
        board.jam = {}
        board.write()
        r = run(["KORA.CFG"], env=board.env(), cwd=board.bbs_dir, tty=False)
        self.assertEqual((r.exit_code, r.stderr), (0, ""))
        self.assertIn("EMAIL.jhr", r.transcript())


if __name__ == "__main__":
    unittest.main()
