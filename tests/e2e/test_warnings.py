"""Warnings (/W:<days>) by the real program: who is warned, a preview that
lists them and writes nothing, one warning per absence, /U taking them back
only while nothing came after them, a base locked throughout, and every write
of a warning failed in turn, after which the next run completes the message
or leaves it out, never half of it.

The e-mail base is read here by a small JAM reader of its own, from the
published layout; tests/e2e/test_warning_interop.py has the independent JAM
software read it."""

import fcntl
import json
import struct
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "fault"))

import fault_harness as fh  # noqa: E402
from board_fixture import DAY, MSGS, User, diff, squish_frame_type, temp_board  # noqa: E402
from kora_runner import run  # noqa: E402

ARGV = ["KORA.CFG", "/W:14"]
EMAIL = MSGS + "EMAIL"


def users():
    """busy_board's users (Ben, Dan and Fay go under S0,365), and three who
    stay tonight: Gus goes in 10 days (warned 14 days ahead), Hal in 25 (not
    yet), Ida a second after the window (not yet) and Joe at its very end."""
    active, gone = fh.NOW_UNIX - 10 * DAY, fh.NOW_UNIX - 400 * DAY
    return [
        User(handle="Ann", realName="Ann Ash", userNumber=1, lastOnTime=active),
        User(handle="Ben", realName="Ben Black", userNumber=2, lastOnTime=gone, votes={0: 2}),
        User(handle="Cat", realName="Cat Crow", userNumber=3, lastOnTime=active, votes={0: 1}),
        User(handle="Dan", realName="Dan Dark", userNumber=4, lastOnTime=gone, votes={0: 1, 1: 3}),
        User(handle="Eve", realName="Eve Elm", userNumber=5, lastOnTime=active),
        User(handle="Fay", realName="Fay Field", userNumber=6, lastOnTime=gone),
        User(handle="Gus", realName="Gus Gray", userNumber=7, lastOnTime=fh.NOW_UNIX - 355 * DAY),
        User(handle="Hal", realName="Hal Hunt", userNumber=8, lastOnTime=fh.NOW_UNIX - 340 * DAY),
        User(handle="Ida", realName="Ida Ivy", userNumber=9, lastOnTime=fh.NOW_UNIX - 351 * DAY),
        User(handle="Joe", realName="Joe Jay", userNumber=10, lastOnTime=fh.NOW_UNIX - 351 * DAY - 1),
    ]


def warn_board(board):
    return fh.busy_board(board, users=users())


def quiet_board(board):
    """warn_board where nobody goes tonight: the purge has nothing to mark."""
    fh.busy_board(board, users=[u for u in users() if u.handle not in ("Ben", "Dan", "Fay")])
    return board


def kora(board, argv=ARGV):
    return run(list(argv), env=board.env(KORA_NOW=fh.NOW), cwd=str(board.bbs_dir), tty=False, timeout=60)


def jam_messages(files):
    """Every message of a JAM base from its files' bytes, as a reader that
    follows the index finds it: (number, from, to, subject, pid, deleted,
    text). A record that does not point at a whole header with its subfields
    and text fails the reading."""
    jhr, jdx, jdt = files[EMAIL + ".JHR"], files[EMAIL + ".JDX"], files[EMAIL + ".JDT"]
    assert jhr[:4] == b"JAM\0", "no header block"
    out = []
    for r in range(len(jdx) // 8):
        _, h = struct.unpack_from("<II", jdx, r * 8)
        assert h >= 1024 and h + 76 <= len(jhr), f"record {r} points at {h}"
        assert jhr[h:h + 4] == b"JAM\0", f"record {r}: no header at {h}"
        sub_len, = struct.unpack_from("<I", jhr, h + 8)
        number, attribute = struct.unpack_from("<II", jhr, h + 48)
        txt, txt_len = struct.unpack_from("<II", jhr, h + 60)
        assert h + 76 + sub_len <= len(jhr) and txt + txt_len <= len(jdt), f"record {r} is cut short"
        subs, at = {}, h + 76
        while at < h + 76 + sub_len:
            lo, _, n = struct.unpack_from("<HHI", jhr, at)
            subs.setdefault(lo, jhr[at + 8:at + 8 + n])
            at += 8 + n
        out.append((number, subs.get(2, b""), subs.get(3, b""), subs.get(6, b""), subs.get(7, b""),
                    bool(attribute & 0x80000000), jdt[txt:txt + txt_len]))
    return out


def warnings_to(files, handle, live=True):
    return [m for m in jam_messages(files) if m[4].startswith(b"KORA ") and m[2] == handle and
            (not live or not m[5])]


def email_files(snap):
    return {k: v for k, v in snap.items() if k.startswith(EMAIL + ".")}


class WarningRunTest(unittest.TestCase):
    def test_preview_run_again_and_undo(self):
        board = temp_board(self)
        warn_board(board)
        before = board.snapshot()

        # /N: the report lists who a run would warn; nothing is written.
        r = kora(board, ARGV + ["/N"])
        self.assertEqual(r.exit_code, 0, r.describe())
        t = r.transcript()
        self.assertRegex(t, r"(?m)^ +6  Gus +2023-06-12  2024-06-11 +1  would be written$")
        self.assertRegex(t, r"(?m)^ +9  Joe +2023-06-16  2024-06-15 +1  would be written$")
        self.assertIn("Users a run would warn: 2 of 2 whose deletion is near", t)
        self.assertNotIn("Hal", t)
        self.assertNotIn("Ida", t)
        self.assertTrue(diff(before, board.snapshot()).empty(), str(diff(before, board.snapshot())))

        report = Path(tempfile.mkdtemp(prefix="kora-warn-report-")) / "report.json"
        self.addCleanup(lambda: report.unlink(missing_ok=True) or report.parent.rmdir())
        r = kora(board, ARGV + ["/R:" + str(report)])
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertIn("2 users warned.", r.transcript().splitlines())
        self.assertEqual(r.stderr, "")
        warned = json.loads(report.read_text())["warned"]
        self.assertEqual([(w["handle"], w["realName"], w["deletion"], w["warning"], w["written"]) for w in warned],
                         [("Gus", "Gus Gray", "2024-06-11 12:00:01", "written", True),
                          ("Joe", "Joe Jay", "2024-06-15 12:00:00", "written", True)])
        after = board.snapshot()
        gus = warnings_to(after, b"Gus")
        self.assertEqual(len(gus), 1, jam_messages(after))
        self.assertEqual(gus[0][1], b"Sysop")
        self.assertIn(b"11 Jun 2024", gus[0][3])
        self.assertIn(b"Hello Gus,\r", gus[0][6])
        # The mail there before reads as it did, but for the purge's marks.
        old = jam_messages(before)
        self.assertEqual([m[:5] + m[6:] for m in jam_messages(after)[:len(old)]], [m[:5] + m[6:] for m in old])
        self.assertEqual(struct.unpack_from("<II", after[EMAIL + ".JHR"], 8)[1],
                         sum(1 for m in jam_messages(after) if not m[5]), "activeMsgs")

        # The next night nobody called: no second warning, the base as it was.
        r = kora(board)
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertIn("0 users warned.", r.transcript().splitlines())
        self.assertRegex(r.transcript(), r"(?m)^ +6  Gus .*  warned before$")
        self.assertEqual(email_files(board.snapshot()), email_files(after))

        # /U: the run's changes back, the warning marked, the header block as before.
        r = kora(board, ["KORA.CFG", "/U"])
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertNotIn("Left alone", r.transcript())
        self.assertIn("Of them, 2 warnings marked deleted (their bytes stay).", r.transcript().splitlines())
        now = board.snapshot()
        for name in (".JHR", ".JDX", ".JDT"):
            self.assertEqual(now[EMAIL + name][:len(before[EMAIL + name])], before[EMAIL + name], name)
        rest = {k: v for k, v in now.items() if not k.startswith(EMAIL + ".J") or k.endswith(".JLR")}
        want = {k: v for k, v in before.items() if not k.startswith(EMAIL + ".J") or k.endswith(".JLR")}
        self.assertTrue(diff(want, rest).empty(), str(diff(want, rest)))
        self.assertEqual(warnings_to(now, b"Gus") + warnings_to(now, b"Joe"), [])
        self.assertEqual(len(warnings_to(now, b"Gus", live=False)), 1)

        # Warned again by the next run: the undone warning no longer counts.
        r = kora(board)
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertIn("2 users warned.", r.transcript().splitlines())
        self.assertEqual(len(warnings_to(board.snapshot(), b"Gus")), 1)

    def test_undo_leaves_a_warning_alone_once_mail_came_after_it(self):
        board = temp_board(self)
        quiet_board(board)
        self.assertEqual(kora(board).exit_code, 0)
        # Another program adds a message behind the warning, as JAM software does.
        files = email_files(board.snapshot())
        jhr, jdx, jdt = (bytearray(files[EMAIL + e]) for e in (".JHR", ".JDX", ".JDT"))
        subs = struct.pack("<HHI", 2, 0, 3) + b"Eve" + struct.pack("<HHI", 3, 0, 3) + b"Gus"
        header = bytearray(76)
        header[0:4] = b"JAM\0"
        struct.pack_into("<HHI", header, 4, 1, 0, len(subs))
        struct.pack_into("<II", header, 48, 1 + len(jdx) // 8, 0)
        struct.pack_into("<II", header, 60, len(jdt), 3)
        jdx += struct.pack("<II", 0, len(jhr))
        jhr += header + subs
        jdt += b"hi\r"
        modc, active = struct.unpack_from("<II", jhr, 8)
        struct.pack_into("<II", jhr, 8, modc + 1, active + 1)
        for e, b in ((".JHR", jhr), (".JDX", jdx), (".JDT", jdt)):
            (board.root / (EMAIL + e)).write_bytes(bytes(b))
        tossed = email_files(board.snapshot())

        r = kora(board, ["KORA.CFG", "/U"])
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertRegex(r.transcript(), r"Left alone: .*/EMAIL\.JHR holds mail added after the warning to Gus")
        self.assertEqual(email_files(board.snapshot()), tossed)
        self.assertEqual(len(warnings_to(board.snapshot(), b"Gus")), 1)

    def test_a_base_locked_throughout_gets_no_warning_until_the_next_night(self):
        board = temp_board(self)
        quiet_board(board)
        before = board.snapshot()
        with open(board.root / (EMAIL + ".JHR"), "r+b") as held:
            fcntl.lockf(held, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 0)
            r = kora(board)
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertIn("0 users warned.", r.transcript().splitlines())
        self.assertEqual(r.stderr.splitlines(),
                         ["kora: the e-mail base was locked by another program throughout: 2 warnings not "
                          "written; the next run tries again"])
        self.assertRegex(r.transcript(), r"(?m)^ +3  Gus .*  not written: base locked$")
        self.assertEqual(email_files(board.snapshot()), email_files(before))

        r = kora(board)
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertEqual(r.stderr, "")
        self.assertEqual(len(warnings_to(board.snapshot(), b"Gus")), 1)


def base_file(snap, ext):
    """A base file of the snapshot: as the fixture wrote it, or with a
    lower-case extension as the program names the files it makes."""
    return snap[EMAIL + ext] if EMAIL + ext in snap else snap[EMAIL + ext.lower()]


def squish_messages(snap):
    """(to, frame type, control information) of each message the base header
    counts, through the index, from the published layout."""
    sqd, sqi = base_file(snap, ".SQD"), base_file(snap, ".SQI")
    num_msg, = struct.unpack_from("<I", sqd, 4)
    out = []
    for r in range(num_msg):
        ofs, umsgid, hash_ = struct.unpack_from("<III", sqi, r * 12)
        ident, _, _, _, msg_len, clen, ftype = struct.unpack_from("<IIIIIIH", sqd, ofs)
        assert ident == 0xAFAE4453 and ofs + 28 + msg_len <= len(sqd), f"record {r}"
        to = sqd[ofs + 28 + 40:ofs + 28 + 76].split(b"\0")[0]
        out.append((to, ftype, sqd[ofs + 28 + 238:ofs + 28 + 238 + clen], hash_))
    return out


def len_frame(snap, ofs):
    """28 bytes of frame header and its frame_length."""
    return 28 + struct.unpack_from("<I", base_file(snap, ".SQD"), ofs + 12)[0]


def squish_hash(name):
    """The format's receiver hash, from its description."""
    h = 0
    for c in name.lower():
        h = ((h << 4) + c) & 0xFFFFFFFF
        g = h & 0xF0000000
        if g:
            h |= g >> 24
            h |= g
    return h & 0x7FFFFFFF


class SquishWarningTest(unittest.TestCase):
    def test_a_created_squish_base_is_warned_into_and_undone(self):
        board = temp_board(self)
        fh.busy_board(board, email_type=2, users=[u for u in users() if u.handle not in ("Ben", "Dan", "Fay")])
        for ext in (".SQD", ".SQI", ".SQL"):
            (board.root / (EMAIL + ext)).unlink()
        r = kora(board)
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertIn("2 users warned.", r.transcript().splitlines())
        got = squish_messages(board.snapshot())
        self.assertEqual([(to, t, c[:10]) for to, t, c, _ in got],
                         [(b"Gus", 0, b"\x01PID: KORA"), (b"Joe", 0, b"\x01PID: KORA")])
        self.assertEqual((squish_hash(b"Sysop"), squish_hash(b"Alice Smith")), (0x007B0A60, 0x177A4FB8))
        self.assertEqual([h for *_, h in got], [squish_hash(b"Gus"), squish_hash(b"Joe")])
        r = kora(board, ["KORA.CFG", "/U"])
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertNotIn("Left alone", r.transcript())
        # The run made the base: it stays, empty as the run made it, the
        # warnings' frames behind its end frame, typed free.
        now = board.snapshot()
        self.assertEqual(squish_messages(now), [])
        self.assertEqual(struct.unpack_from("<IIII", base_file(now, ".SQD"), 104)[1:], (0, 0, 0))  # last, free
        self.assertEqual(struct.unpack_from("<I", base_file(now, ".SQD"), 120)[0], 256)             # end frame
        self.assertEqual([squish_frame_type(base_file(now, ".SQD"), o) for o in (256, 256 + len_frame(now, 256))],
                         [1, 1])

    def test_warnings_into_an_existing_squish_base_are_undone_in_place(self):
        board = temp_board(self)
        fh.busy_board(board, email_type=2, users=[u for u in users() if u.handle not in ("Ben", "Dan", "Fay")])
        for ext in (".SQD", ".SQI", ".SQL"):
            (board.root / (EMAIL + ext)).unlink()
        self.assertEqual(kora(board, ["KORA.CFG"]).exit_code, 0)  # the purge makes an empty base
        before = board.snapshot()
        self.assertEqual(squish_messages(before), [])
        r = kora(board)
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertIn("2 users warned.", r.transcript().splitlines())
        r = kora(board, ["KORA.CFG", "/U"])
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertNotIn("Left alone", r.transcript())
        now = board.snapshot()
        # The base header and the index as before; the frames stay behind
        # the end frame, typed free.
        self.assertEqual(base_file(now, ".SQD")[:256], base_file(before, ".SQD")[:256])
        self.assertEqual(squish_messages(now), [])
        self.assertEqual([squish_frame_type(base_file(now, ".SQD"), o) for o in (256, 256 + len_frame(now, 256))],
                         [1, 1])
        # The undone warnings no longer count: the next run warns again.
        r = kora(board)
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertIn("2 users warned.", r.transcript().splitlines())
        self.assertEqual([(to, t) for to, t, _, _ in squish_messages(board.snapshot())], [(b"Gus", 0), (b"Joe", 0)])


def squish_warn_board(board):
    """warn_board with a Squish e-mail base that the run makes."""
    fh.busy_board(board, email_type=2, users=users())
    for ext in (".SQD", ".SQI", ".SQL"):
        (board.root / (EMAIL + ext)).unlink()
    return board


def jam_readable(snap, counted=True):
    """The messages; `counted`: the header block's activeMsgs agrees (a
    stop between an append's index record and its counters leaves it one
    behind, which readers take from the index)."""
    messages = jam_messages(snap)
    jhr = snap[EMAIL + ".JHR"]
    if counted:
        assert struct.unpack_from("<I", jhr, 12)[0] == sum(1 for m in messages if not m[5]), "activeMsgs"
    return messages


def squish_readable(snap, counted=True):
    messages = squish_messages(snap)
    sqd = base_file(snap, ".SQD")
    num_msg, high_msg = struct.unpack_from("<II", sqd, 4)
    begin, last = struct.unpack_from("<II", sqd, 104)
    assert num_msg == high_msg, "num_msg and high_msg"
    # The chain from begin_frame holds the counted frames, in index order.
    chain, frame = [], begin
    while frame and len(chain) <= num_msg:
        chain.append(frame)
        frame = struct.unpack_from("<I", sqd, frame + 4)[0]
    offsets = [struct.unpack_from("<I", base_file(snap, ".SQI"), r * 12)[0] for r in range(num_msg)]
    assert chain[:num_msg] == offsets and (not offsets or last == offsets[-1]), (chain, offsets, last)
    return messages


class FinishingTest(unittest.TestCase):
    def test_a_finishing_whose_passes_end_before_its_journal_lets_go_of_it(self):
        # A stopped run's journal with a warnings pass but no days for it (a
        # journal made before they were kept): the finishing runs no warnings
        # pass, so it ends short of the journal's end; the run after it must
        # not go on following the journal it has let go of.
        with tempfile.TemporaryDirectory(prefix="kora-warn-finish-") as d:
            board = temp_board(self)
            warn_board(board)
            clean = fh.run(board, ARGV, Path(d) / "clean.log")
            self.assertEqual(clean.exit_code, 0, clean.describe())
            calls = fh.numbered(fh.parse_log(Path(d) / "clean.log"))
            at = next(c.n for c in calls if c.op == "write" and c.path.endswith("EMAIL.JDX"))
            board = temp_board(self)
            warn_board(board)
            self.assertNotEqual(fh.run(board, ARGV, Path(d) / "fail.log", at=at, errno=5).exit_code, 0)
            journal = board.root / (MSGS.replace("MSGS", "DATA") + "KORA.JNL")
            data = bytearray(journal.read_bytes())
            self.assertEqual(struct.unpack_from("<H", data, 18)[0], 14)
            struct.pack_into("<H", data, 18, 0)
            journal.write_bytes(bytes(data))
            r = kora(board)
            self.assertEqual(r.exit_code, 0, r.describe())
            self.assertNotIn("Sanitizer", r.stderr)
            self.assertEqual([len(warnings_to(board.snapshot(), h)) for h in (b"Gus", b"Joe")], [1, 1])


class WarningFaultTest(unittest.TestCase):
    """Every write of the warnings failed (an I/O error, a short write) in
    turn: the base stays readable, and the next run ends with each warning
    once, whole, and the messages of a run that never failed."""

    def test_every_write_of_a_warning_fails_in_turn(self):
        boards = (
            # JAM: per warning text, header, index record, counters.
            (warn_board, jam_readable, lambda c: c.path.endswith("EMAIL.JDT"), 8),
            # Squish, into a base the run makes: per warning frame, the link
            # from the frame before (not for the first), index record, header.
            (squish_warn_board, squish_readable, lambda c: c.path.lower().endswith("email.sqi"), 7),
        )
        for make, read, first_of_pass, writes in boards:
            with self.subTest(board=make.__name__), tempfile.TemporaryDirectory(prefix="kora-warn-fault-") as d:
                self.sweep(Path(d), make, read, first_of_pass, writes)

    def test_an_undo_straight_after_a_failed_warning_write_takes_the_warnings_back(self):
        """/U given at once on a run whose warning write failed: every change
        is given back and the warnings are taken back as after a whole run,
        with no note left (the bytes of the unfinished one stay behind the
        base's end, where the next append writes)."""
        boards = (
            (warn_board, jam_readable, lambda m: not m[5], lambda c: c.path.endswith("EMAIL.JDT"), 8),
            (squish_warn_board, squish_readable, lambda m: m[1] == 0,
             lambda c: c.path.lower().endswith("email.sqi"), 7),
        )
        for make, read, live, first_of_pass, writes in boards:
            with self.subTest(board=make.__name__), tempfile.TemporaryDirectory(prefix="kora-warn-undo-") as d:
                root = Path(d)
                clean_board = temp_board(self)
                make(clean_board)
                self.assertEqual(fh.run(clean_board, ARGV, root / "clean.log").exit_code, 0)
                self.assertEqual(kora(clean_board, ["KORA.CFG", "/U"]).exit_code, 0)
                want = [m for m in read(clean_board.snapshot()) if live(m)]
                mail = [c for c in fh.numbered(fh.parse_log(root / "clean.log"))
                        if c.op == "write" and "/email." in c.path.lower()]
                start = next(i for i, c in enumerate(mail) if first_of_pass(c)) - (make is squish_warn_board)
                points = mail[start:]
                self.assertEqual(len(points), writes, points)
                for call in points:
                    with self.subTest(at=call.n, path=call.path):
                        board = temp_board(self)
                        make(board)
                        before = board.snapshot()
                        self.assertNotEqual(fh.run(board, ARGV, root / "fail.log", at=call.n, errno=5).exit_code, 0)
                        r = kora(board, ["KORA.CFG", "/U"])
                        self.assertEqual(r.exit_code, 0, r.describe())
                        self.assertNotIn("Left alone", r.transcript())
                        after = board.snapshot()
                        changed = [p for p in set(before) | set(after)
                                   if before.get(p) != after.get(p) and "/EMAIL." not in p.upper()]
                        self.assertEqual(changed, [], "only the e-mail base keeps the run's bytes")
                        self.assertEqual([m for m in read(after) if live(m)], want)

    def sweep(self, root, make, read, first_of_pass, writes):
        clean_board = temp_board(self)
        make(clean_board)
        clean = fh.run(clean_board, ARGV, root / "clean.log")
        self.assertEqual(clean.exit_code, 0, clean.describe())
        want = read(clean_board.snapshot())
        calls = fh.numbered(fh.parse_log(root / "clean.log"))
        # The warnings pass begins at the write before its first index or text write.
        mail = [c for c in calls if c.op == "write" and "/email." in c.path.lower()]
        start = next(i for i, c in enumerate(mail) if first_of_pass(c))
        if make is squish_warn_board:
            start -= 1  # the frame comes before the index record
        points = mail[start:]
        self.assertEqual(len(points), writes, points)
        # Every call from a little before the pass's first warning write to
        # its last (the journal's own writes among them): each write failed or
        # cut short, and the process killed at each call, before it is made.
        first, last = points[0].n, points[-1].n
        span = [c for c in calls if first - 8 <= c.n <= last]
        self.assertTrue(any(c.path.endswith("KORA.JNL") for c in span), span)
        faults = [(c, dict(errno=e), what) for c in span if c.op == "write"
                  for e, what in ((5, "EIO"), (fh.SHORT_WRITE, "short write"))]
        faults += [(c, dict(action="signal", signal=9), "killed") for c in span]
        for call, fault, what in faults:
            with self.subTest(at=call.n, op=call.op, path=call.path, fault=what):
                board = temp_board(self)
                make(board)
                failed = fh.run(board, ARGV, root / "fail.log", at=call.n, **fault)
                self.assertNotEqual(failed.exit_code, 0, failed.describe())
                read(board.snapshot(), counted=False)  # readable as the stop left it
                r = kora(board)
                self.assertEqual(r.exit_code, 0, r.describe())
                self.assertEqual(read(board.snapshot()), want)

if __name__ == "__main__":
    unittest.main()
