"""A JAM e-mail base that the program has touched, read back by JAM software
that shares no code with it: a base built by a FidoNet tosser (crashmail) is
purged by a real run and then listed by an NNTP server over JAM (jamnntpd)
and by a Node.js JAM reader (fidonet-jam); a base the program created from
nothing opens in both, takes tossed mail under the names the program gave it,
and a later run purges that mail.

The tools and the scripts driving them (jam_tools/) are installed by
tools/test; without them these tests are skipped."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from board_fixture import DAY, User, local_now, temp_board
from kora_runner import run

TOOLS = Path(__file__).resolve().parent / "jam_tools"
sys.path.insert(0, str(TOOLS))
import jam_fixture  # noqa: E402  (the tosser's set-up, reused to toss into an existing base)

EXTS = ("jhr", "jdx", "jdt", "jlr")
# jamnntpd and ip live in sbin, which a plain user's PATH may leave out
TOOL_PATH = os.environ.get("PATH", "/usr/bin:/bin") + ":/usr/sbin:/sbin"
NODE_MODULES = os.environ.get("KORA_JAM_NODE_MODULES", "")


def missing_tools():
    """Why the JAM tools cannot run here, or None."""
    for tool in ("crashwrite", "crashmail", "jamnntpd", "node", "unshare", "ip"):
        if not shutil.which(tool, path=TOOL_PATH):
            return f"{tool} not installed (tools/test installs it)"
    if not NODE_MODULES or not (Path(NODE_MODULES) / "fidonet-jam").is_dir():
        return "fidonet-jam not installed: set KORA_JAM_NODE_MODULES to its node_modules (tools/test does)"
    if os.geteuid() != 0:
        return "jamnntpd is started in a private network namespace, which needs root"
    return None


def tool_env():
    return dict(os.environ, PATH=TOOL_PATH)


def build_base(base, rows):
    """Tosses one netmail per (from, to) row into a new JAM base through crashmail."""
    tsv = "".join(f"{f}\t{t}\tmail {n}\n" for n, (f, t) in enumerate(rows)).encode()
    p = subprocess.run([sys.executable, str(TOOLS / "jam_fixture.py"), str(base)], input=tsv,
                       env=tool_env(), capture_output=True, timeout=120)
    if p.returncode:
        raise AssertionError(f"jam_fixture failed: {p.stderr.decode(errors='replace')}")


def toss_into(base, rows):
    """Tosses netmail into an existing base (lower-case file names) the way jam_fixture.py does."""
    with tempfile.TemporaryDirectory(prefix="kora-toss-") as work:
        for sub in ("in", "out", "tmp", "pkt"):
            os.mkdir(os.path.join(work, sub))
        prefs = os.path.join(work, "crashmail.prefs")
        Path(prefs).write_text(jam_fixture.prefs_text(work, str(base)))
        pkt = os.path.join(work, "pkt")
        text = os.path.join(work, "text.txt")
        for n, (frm, to) in enumerate(rows):
            Path(text).write_bytes(b"Message %d\r" % n)
            subprocess.run(["crashwrite", "DIR", pkt, "FROMNAME", frm, "FROMADDR", jam_fixture.AKA,
                            "TONAME", to, "TOADDR", jam_fixture.AKA, "SUBJECT", "late", "TEXT", text],
                           check=True, stdout=subprocess.DEVNULL, env=tool_env(), timeout=60)
            subprocess.run(["crashmail", "SETTINGS", prefs, "TOSSDIR", pkt, "NOSECURITY"],
                           check=True, stdout=subprocess.DEVNULL, env=tool_env(), timeout=60)
        log = Path(work, "crashmail.log").read_text(errors="replace")
        if os.path.exists(os.path.join(work, "bad.jhr")) or os.listdir(pkt):
            raise AssertionError("crashmail did not toss into the base; its log:\n" + log)


def list_base(test, base):
    """[(index, from, to, deleted)] as jamnntpd and fidonet-jam both see the base;
    fails when they disagree or cannot read it."""
    p = subprocess.run([sys.executable, str(TOOLS / "jam_list.py"), "--via", "both",
                        "--node-modules", NODE_MODULES, str(base)],
                       env=tool_env(), capture_output=True, timeout=120)
    test.assertEqual(p.returncode, 0, "the readers failed or disagree:\n" + p.stderr.decode(errors="replace"))
    rows = []
    for line in p.stdout.decode("latin-1").splitlines():
        i, frm, to, deleted = line.split("\t")
        rows.append((int(i), frm, to, deleted))
    return rows


def counters(jhr):
    """(modCounter, activeMsgs, baseMsgNum) of a header block."""
    mod, active = struct.unpack_from("<II", jhr, 8)
    return mod, active, struct.unpack_from("<I", jhr, 20)[0]


def base_files(msgs_dir):
    """Extension (lower-cased) -> path of the e-mail base's files, whatever their case."""
    return {p.suffix[1:].lower(): p for p in msgs_dir.iterdir() if p.stem.upper() == "EMAIL"}


def board_users():
    """The rule S0,365 deletes the three users away 400 days."""
    now = local_now()
    stays, goes = now - 10 * DAY - 3600, now - 400 * DAY - 3600
    return [
        User(handle="Ann", realName="Ann Ash", userNumber=1, lastOnTime=stays),
        User(handle="Ben", realName="Ben Black", userNumber=2, lastOnTime=goes),
        # stays, with the deleted Cole's real name as handle
        User(handle="Carl Cole", realName="Cecil Cox", userNumber=3, lastOnTime=stays),
        User(handle="Cole", realName="Carl Cole", userNumber=4, lastOnTime=goes),
        User(handle="Eve", realName="Eve Elm", userNumber=5, lastOnTime=stays),
        # deleted, with no real name: the empty name must not count
        User(handle="Fay", realName="", userNumber=6, lastOnTime=goes),
    ]


# (from, to, marked deleted by the run); names are matched whole, letter case aside
MAIL = [
    ("Ann Ash", "Ben Black", True),
    ("Eve", "Ann", False),
    ("BEN", "Eve Elm", True),
    ("fay", "ben BLACK", True),
    ("Eve Elm", "cOLE", True),
    ("Ann", "Carl Cole", False),      # the remaining user's handle
    ("CARL COLE", "Eve", False),
    ("", "Ann Ash", False),           # no sender
    ("", "Ben", True),                # no sender, deleted receiver
    ("Eve", "", False),               # no receiver
    ("Ben Blackwood", "Eve", False),  # a deleted name is only its beginning
    ("Cecil Cox", "ann ash", False),
    ("Ben Black", "Fay", True),
]


class JamInteropTest(unittest.TestCase):
    def setUp(self):
        reason = missing_tools()
        if reason:
            self.skipTest(reason)

    def board(self):
        board = temp_board(self)
        board.users = board_users()
        board.rules = "S0,365\r\n"
        board.jam = {}  # the e-mail base comes from the tosser, or from the run
        return board

    def run_kora(self, board, deleted=3):
        r = run(["kora.cfg"], env=board.env(), cwd=board.bbs_dir, tty=False, timeout=60)
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertIn(f"{deleted} users deleted.", r.transcript().splitlines(), r.transcript())

    def test_purged_base_reads_elsewhere(self):
        board = self.board().write()
        base = board.msgs_dir / "EMAIL"
        build_base(base, [(f, t) for f, t, _ in MAIL])
        self.assertEqual(list_base(self, base), [(i, f, t, "no") for i, (f, t, _) in enumerate(MAIL)],
                         "the tosser's base as the readers see it before the run")
        before = {e: p.read_bytes() for e, p in base_files(board.msgs_dir).items()}

        self.run_kora(board)

        after = {e: p.read_bytes() for e, p in base_files(board.msgs_dir).items()}
        self.assertEqual(sorted(after), sorted(EXTS), "no base file added or removed")
        want = [(i, f, t, "yes" if m else "no") for i, (f, t, m) in enumerate(MAIL)]
        got = list_base(self, base)
        for w, g in zip(want, got):
            self.assertEqual(g, w, f"index {w[0]}: from {w[1]!r} to {w[2]!r}")
        self.assertEqual(len(got), len(want))

        # Bytes: bit 31 of each marked attribute and the two counters, nothing else.
        marked = sum(m for _, _, m in MAIL)
        mod, active, _ = counters(before["jhr"])
        self.assertEqual(active, len(MAIL), "the tosser's activeMsgs")
        jhr = bytearray(before["jhr"])
        struct.pack_into("<II", jhr, 8, mod + marked, active - marked)
        for n, (_, _, m) in enumerate(MAIL):
            if m:
                ofs = struct.unpack_from("<I", before["jdx"], n * 8 + 4)[0]
                jhr[ofs + 55] |= 0x80
        self.assertEqual(counters(after["jhr"])[:2], (mod + marked, active - marked), "modCounter, activeMsgs")
        self.assertEqual(len(after["jhr"]), len(jhr), "length of the header file")
        changed = [i for i in range(len(jhr)) if jhr[i] != after["jhr"][i]]
        self.assertEqual(changed, [], "offsets of the header file beyond the expected marks")
        for e in ("jdx", "jdt", "jlr"):
            self.assertEqual(after[e], before[e], f".{e} changed")

    def test_created_base_opens_elsewhere(self):
        board = self.board().write()
        self.run_kora(board)
        base = board.msgs_dir / "EMAIL"
        # The names the tosser and the readers look for, and no other set beside them.
        self.assertEqual(sorted(p.name for p in board.msgs_dir.iterdir() if p.stem.upper() == "EMAIL"),
                         sorted(f"EMAIL.{e}" for e in EXTS), "the run creates the four base files")
        self.assertEqual(list_base(self, base), [], "the created base holds no message")

        late = [("Ann Ash", "Eve Elm"), ("Carl Cole", "Ann")]
        toss_into(base, late)
        self.assertEqual(sorted(p.name for p in board.msgs_dir.iterdir() if p.stem.upper() == "EMAIL"),
                         sorted(f"EMAIL.{e}" for e in EXTS), "the tosser found the run's files")
        self.assertEqual(list_base(self, base), [(i, f, t, "no") for i, (f, t) in enumerate(late)])
        jhr = (board.msgs_dir / "EMAIL.jhr").read_bytes()
        self.assertEqual(counters(jhr)[1:], (len(late), 1), "activeMsgs, baseMsgNum after the toss")

        # A later run that deletes Eve as well marks the mail tossed to her.
        stays = board.users[0].lastOnTime
        board.users[4] = User(handle="Eve", realName="Eve Elm", userNumber=5, lastOnTime=stays - 400 * DAY)
        board.write()
        self.run_kora(board, deleted=4)
        self.assertEqual(list_base(self, base), [(0, "Ann Ash", "Eve Elm", "yes"), (1, "Carl Cole", "Ann", "no")])
        self.assertEqual(counters((board.msgs_dir / "EMAIL.jhr").read_bytes())[1], 1, "activeMsgs")


if __name__ == "__main__":
    unittest.main()
