"""Paths read from the board's files (dataPath and messagePath of CONFIG.MG,
areaPath of MAREAS.DAT) stay on the mapped drives, whatever they spell.

Beside drive C (<root>/C) lies a sentinel, <root>/BBS: a copy of the board's
BBS directory outside every drive, where each of the paths below would lead
if it were taken as the host spells it. A run must leave it byte for byte as
it was and add nothing beside the drive, and the board must come out exactly
as a run with the plain paths leaves it."""

import shutil
import unittest

from board_fixture import DAY, Area, JamMessage, SquishMessage, User, temp_board
from kora_runner import run

NOW = "2027-03-01 03:00:00"
NOW_SECONDS = 1803870000  # 2027-03-01 03:00:00 as local seconds since 1970
PLAIN = {"data": "C:\\BBS\\DATA\\", "message": "C:\\BBS\\MSGS\\", "email": "C:\\BBS\\MSGS\\"}


def build(test, data=PLAIN["data"], message=PLAIN["message"], email=PLAIN["email"], echo=None):
    """Ben and Dan go; mail to and from them, selections of them in the e-mail
    area and in LOCAL (an area without a path of its own: its selection file
    is under messagePath), a Squish area ECHO with last-read records."""
    board = temp_board(test)
    if callable(echo):
        echo = echo(board.root)
    old, recent = NOW_SECONDS - 400 * DAY, NOW_SECONDS - 10 * DAY
    board.users = [User(handle="Ann", realName="Ann Ash", userNumber=1, lastOnTime=recent),
                   User(handle="Ben", realName="Ben Black", userNumber=2, lastOnTime=old),
                   User(handle="Cat", realName="Cat Crow", userNumber=3, lastOnTime=recent),
                   User(handle="Dan", realName="Dan Dark", userNumber=4, lastOnTime=old)]
    board.data_path, board.message_path = data, message
    board.areas = [Area("EMAIL", areaPath=email), Area("LOCAL", areaPath="", baseType=0),
                   Area("ECHO", areaPath=PLAIN["email"] if echo is None else echo, baseType=2)]
    board.jam = {"EMAIL": [JamMessage("Ann", "Ben"), JamMessage("Cat", "Ann"), JamMessage("Dan", "Cat")]}
    board.squish = {"ECHO": ([SquishMessage("Ann", "Cat")], [5, 6, 7, 8])}
    board.selections = {"EMAIL": [0x0101] * 4, "LOCAL": [0x0202] * 4}
    board.write()
    shutil.copytree(board.bbs_dir, board.root / "BBS")
    return board


def outside(board):
    """Every file of the root that is not on drive C."""
    return {p: b for p, b in board.snapshot(journal=True).items() if not p.startswith("C/")}


def drive_c(board):
    """The drive's files, without the two that hold the paths under test."""
    return {p: b for p, b in board.snapshot().items()
            if p.startswith("C/") and p not in ("C/BBS/CONFIG.MG", "C/BBS/DATA/MAREAS.DAT")}


class BoardPathsTest(unittest.TestCase):
    def plain_result(self):
        board = build(self)
        r = run(["KORA.CFG"], env=board.env(KORA_NOW=NOW), cwd=board.bbs_dir, tty=False)
        self.assertEqual(r.exit_code, 0, r.stderr)
        return drive_c(board)

    def test_paths_that_climb_or_start_at_a_root_stay_on_the_drive(self):
        expected = self.plain_result()
        # (what the board's files say, the board directory as the sysop names it)
        cases = [
            ({"email": "C:\\..\\BBS\\MSGS\\"}, None),
            ({"email": "C:\\BBS\\MSGS\\..\\..\\..\\..\\BBS\\MSGS\\"}, None),
            ({"email": "\\..\\..\\BBS\\MSGS\\"}, None),
            ({"email": "c:/../bbs/Msgs/"}, None),
            ({"email": "..\\..\\BBS\\MSGS\\"}, None),  # relative to the current directory C:\BBS
            ({"data": "C:\\..\\BBS\\DATA\\"}, None),
            ({"data": "\\..\\BBS\\DATA\\", "message": "/../../BBS/MSGS/"}, None),
            ({"message": "C:\\BBS\\..\\..\\BBS\\MSGS"}, None),
            # The board directory as a host path on drive C: "\" is still C:\.
            ({"data": "\\BBS\\DATA\\"}, "host"),
        ]
        for paths, directory in cases:
            with self.subTest(paths=paths, directory=directory):
                board = build(self, **paths)
                before = outside(board)
                env = board.env(KORA_NOW=NOW)
                if directory == "host":
                    env["MARIGOLD"] = str(board.bbs_dir)
                r = run(["KORA.CFG"], env=env, cwd=board.bbs_dir, tty=False)
                self.assertEqual(r.exit_code, 0, r.stderr)
                self.assertEqual(r.stderr, "")
                self.assertEqual(outside(board), before)
                self.assertEqual(drive_c(board), expected)

    def test_paths_that_lead_nowhere_on_the_drives_end_the_run(self):
        hint = ("lies on no mapped drive; set KORA_DRIVE_<letter> (e.g. KORA_DRIVE_C) to the host "
                "directory of the drive that holds it")
        cases = []
        # A host path in MAREAS.DAT: on the drive it names a directory that is not there.
        def sentinel(root):
            return str(root / "BBS" / "MSGS").replace("/", "\\") + "\\"
        board = build(self, echo=sentinel)
        self.assertLessEqual(len(board.areas[2].areaPath), 40)
        cases.append((board, {}, "kora: ECHO.SQI: ", "(error 3 at OpenSquishBase)"))
        # The board directory on no drive: a path without a drive letter has no drive to start at.
        cases.append((build(self, data="\\BBS\\DATA\\"), "off", "kora: KORA.JNL: \\BBS\\DATA\\KORA.JNL: ",
                      hint + " (error 3 at OpenJournal)"))
        cases.append((build(self, data="DATA\\", email="/BBS/MSGS/"), "off", "kora: EMAIL.JDX: /BBS/MSGS/EMAIL.JDX: ",
                      hint + " (error 3 at OpenJamBase)"))
        # A selection file is not taken for absent when its path leads nowhere.
        cases.append((build(self, data="DATA\\", email="MSGS\\", message="\\BBS\\MSGS\\"), "off",
                      "kora: LOCAL.MSI: \\BBS\\MSGS\\LOCAL.MSI: ", hint + " (error 3 at OpenSelectionFile)"))
        for board, env_change, starts, ends in cases:
            with self.subTest(starts=starts):
                before = outside(board)
                env = board.env(KORA_NOW=NOW)
                if env_change == "off":
                    env["MARIGOLD"] = str(board.bbs_dir)
                    env["KORA_DRIVE_C"] = str(board.root / "OTHER")
                r = run(["KORA.CFG"], env=env, cwd=board.bbs_dir, tty=False)
                self.assertEqual(r.exit_code, 3, r.stderr)
                # The failure's line; a run stopped after its first change says
                # what comes next below it.
                line = [l for l in r.stderr.splitlines() if not l.startswith("kora: the run stopped part-way")][-1]
                self.assertTrue(line.startswith(starts), line)
                self.assertTrue(line.endswith(ends), line)
                if env_change == "off":
                    self.assertIn(f"the board directory {board.bbs_dir}\\ lies", line)
                self.assertEqual(outside(board), before)


if __name__ == "__main__":
    unittest.main()
