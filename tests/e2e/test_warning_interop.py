"""Warnings that KORA appends to a JAM e-mail base, read by JAM software that
shares no code with it: into a base a FidoNet tosser (crashmail) built, and
into one KORA creates, then with more mail tossed behind them. jamnntpd and
fidonet-jam must list sender, receiver, subject, PID, date and text of every
message exactly and agree; a later run that deletes a warned user marks the
warning with the rest of that user's mail.

Most of it drives the appending through the test-only kora_append_message
(built with the tests beside kora), one test through kora /W itself; without
the appender, or without the JAM tools, these tests are skipped."""

import os
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

import test_jam_interop as jam
from board_fixture import DAY, User, local_now, temp_board
from kora_runner import run

TOOLS = Path(__file__).resolve().parent / "jam_tools"


def append_bin():
    explicit = os.environ.get("KORA_APPEND_BIN")
    if explicit:
        return explicit
    kora = os.environ.get("KORA_BIN", "")
    return str(Path(kora).with_name("kora_append_message")) if kora else ""


def appender(*args):
    p = subprocess.run([append_bin(), *[a if isinstance(a, bytes) else str(a).encode() for a in args]],
                       capture_output=True, timeout=60)
    return p.returncode, p.stdout.decode("latin-1").strip(), p.stderr.decode("latin-1")


def warn(base, to, subject, text, when):
    rc, out, err = appender("append", "jam", base, b"Sysop", to, subject, text, when)
    if rc != 0:
        raise AssertionError(f"kora_append_message: {out} {err}")
    return out


def local_seconds(when):
    """dateWritten of YYYYMMDDHHMMSS: the local time counted as if it were UTC."""
    import calendar
    import time
    return calendar.timegm(time.strptime(when, "%Y%m%d%H%M%S"))


def list_long(test, base):
    p = subprocess.run([sys.executable, str(TOOLS / "jam_list.py"), "--via", "both", "--long",
                        "--node-modules", jam.NODE_MODULES, str(base)],
                       env=jam.tool_env(), capture_output=True, timeout=120)
    test.assertEqual(p.returncode, 0, "the readers failed or disagree:\n" + p.stderr.decode(errors="replace"))
    rows = []
    for line in p.stdout.split(b"\n"):
        if line:
            i, frm, to, deleted, subject, pid, date, text = line.split(b"\t")
            rows.append((int(i), frm, to, deleted.decode(), subject, pid, int(date) if date != b"?" else None,
                         bytes.fromhex(text.decode()) if text != b"?" else None))
    return rows


class WarningInteropTest(unittest.TestCase):
    def setUp(self):
        reason = jam.missing_tools()
        if reason:
            self.skipTest(reason)
        if not append_bin() or not os.path.exists(append_bin()):
            self.skipTest("kora_append_message not built (it is built with the tests)")

    def board(self):
        """Rule S0,365 deletes Ben, Cole and Fay (jam.board_users); the e-mail base comes from the test."""
        board = temp_board(self)
        board.users = jam.board_users()
        board.rules = "S0,365\r\n"
        board.jam = {}
        return board

    def test_warnings_in_a_tossed_base_read_elsewhere_and_are_purged_with_their_user(self):
        board = self.board().write()
        base = board.msgs_dir / "EMAIL"
        tossed = [("Ann Ash", "Eve"), ("Eve", "Ben")]
        jam.build_base(base, tossed)
        before = list_long(self, base)
        self.assertEqual([(r[1], r[2], r[3]) for r in before], [(f.encode(), to.encode(), "no") for f, to in tossed])

        # Code page 437 stays as it is: a handle with o-umlaut (94h), text with box lines.
        text_ben = b"Hello Ben,\r\rcall before 07 Jan 2027.\r\xc4\xc4\r"
        text_j = b"Hallo J\x94rg,\r\rbis bald.\r"
        self.assertEqual(warn(base, b"Ben", b"Your account", text_ben, "20261224030000"), "appended 2 3")
        self.assertEqual(warn(base, b"J\x94rg", b"Dein Konto", text_j, "20261224030001"), "appended 3 4")
        rows = list_long(self, base)
        self.assertEqual(rows[:2], before, "the tossed messages read as before")
        self.assertEqual(rows[2][1:4], (b"Sysop", b"Ben", "no"))
        self.assertEqual(rows[2][4], b"Your account")
        self.assertTrue(rows[2][5].startswith(b"KORA "), rows[2][5])
        self.assertEqual(rows[2][6], local_seconds("20261224030000"))
        self.assertEqual(rows[2][7], text_ben)
        self.assertEqual(rows[3][1:5], (b"Sysop", b"J\x94rg", "no", b"Dein Konto"))
        self.assertEqual(rows[3][7], text_j)

        # More mail tossed behind the warnings, then one more warning.
        jam.toss_into(base, [("Fay", "Ann Ash"), ("Ben", "Eve")])
        self.assertEqual(warn(base, b"Eve", b"Hi", b"x\r", "20261224030002"), "appended 6 7")
        rows = list_long(self, base)
        self.assertEqual([(r[1], r[2]) for r in rows],
                         [(b"Ann Ash", b"Eve"), (b"Eve", b"Ben"), (b"Sysop", b"Ben"), (b"Sysop", b"J\x94rg"),
                          (b"Fay", b"Ann Ash"), (b"Ben", b"Eve"), (b"Sysop", b"Eve")])
        self.assertEqual(rows[6][7], b"x\r")
        self.assertEqual(appender("own", "jam", base, "BEN", local_seconds("20261224025959"))[1], "yes")
        self.assertEqual(appender("own", "jam", base, "Ben", local_seconds("20261224030000"))[1], "no")

        # A run that deletes Ben, Cole and Fay marks Ben's warning with the rest of his mail.
        r = run(["kora.cfg"], env=board.env(), cwd=board.bbs_dir, tty=False, timeout=60)
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertIn("3 users deleted.", r.transcript().splitlines(), r.transcript())
        rows = list_long(self, base)
        marked = [r[0] for r in rows if r[3] == "yes"]
        self.assertEqual(marked, [1, 2, 4, 5], [(r[1], r[2], r[3]) for r in rows])
        self.assertEqual(appender("own", "jam", base, "Ben", 0)[1], "no")
        self.assertEqual(appender("own", "jam", base, "Eve", 0)[1], "yes")

    def test_the_programs_warning_reads_elsewhere_then_is_tossed_behind_and_purged(self):
        board = self.board()
        # Gil stays tonight but goes in 10 days: warned by /W:14.
        board.users = jam.board_users() + [User(handle="Gil", realName="Gil Gray", userNumber=7,
                                                lastOnTime=local_now() - 355 * DAY)]
        board.write()
        base = board.msgs_dir / "EMAIL"
        jam.build_base(base, [("Ann Ash", "Gil"), ("Eve", "Ben")])
        before = list_long(self, base)
        r = run(["kora.cfg", "/W:14"], env=board.env(), cwd=board.bbs_dir, tty=False, timeout=60)
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertIn("1 users warned.", r.transcript().splitlines(), r.transcript())
        rows = list_long(self, base)
        self.assertEqual([r[1:4] for r in rows[:2]], [(b"Ann Ash", b"Gil", "no"), (b"Eve", b"Ben", "yes")])
        self.assertEqual(rows[2][1:4], (b"Sysop", b"Gil", "no"))
        self.assertTrue(rows[2][4].startswith(b"Your account: please call before "), rows[2][4])
        self.assertTrue(rows[2][5].startswith(b"KORA "), rows[2][5])
        self.assertTrue(rows[2][7].startswith(b"Hello Gil,\r\r"), rows[2][7])
        self.assertEqual(rows[0][4:], before[0][4:])

        # Tossed behind the warning, and read the same by both readers.
        jam.toss_into(base, [("Eve", "Gil")])
        tossed = list_long(self, base)
        self.assertEqual(tossed[:3], rows)
        self.assertEqual(tossed[3][1:4], (b"Eve", b"Gil", "no"))

        # Eleven days on, Gil has not called: the run deletes him and marks
        # his warning with the rest of his mail.
        later = board.env(KORA_NOW=time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(local_now() + 11 * DAY)))
        r = run(["kora.cfg", "/W:14"], env=later, cwd=board.bbs_dir, tty=False, timeout=60)
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertIn("1 users deleted.", r.transcript().splitlines(), r.transcript())
        self.assertEqual([r[3] for r in list_long(self, base)], ["yes"] * 4)

    def test_warning_in_a_base_kora_creates_reads_elsewhere_and_takes_tossed_mail(self):
        with tempfile.TemporaryDirectory(prefix="kora-warn-") as work:
            base = Path(work) / "email"
            self.assertEqual(warn(base, b"Ann", b"Notice", b"one\rtwo\r", "20270101120000"), "appended 0 1")
            # Made as the Linux tossers and readers name a base's files.
            self.assertEqual(sorted(p.name for p in Path(work).iterdir()),
                             ["email.jdt", "email.jdx", "email.jhr", "email.jlr"])
            for p in list(Path(work).iterdir()):
                p.rename(p.with_name("email." + p.suffix[1:].lower()))
            jam.toss_into(base, [("Bob", "Ann")])
            rows = list_long(self, base)
            self.assertEqual([(r[1], r[2], r[3], r[4]) for r in rows],
                             [(b"Sysop", b"Ann", "no", b"Notice"), (b"Bob", b"Ann", "no", b"late")])
            self.assertEqual(rows[0][7], b"one\rtwo\r")
            self.assertEqual(warn(base, b"Bob", b"Again", b"three\r", "20270101120001"), "appended 2 3")
            self.assertEqual([r[2] for r in list_long(self, base)], [b"Ann", b"Ann", b"Bob"])


if __name__ == "__main__":
    unittest.main()
