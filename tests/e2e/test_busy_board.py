"""The run on a board that is in use: another program holding a message base's
lock, users signing up while the passes walk USERS.DAT, and the operator
pressing Ctrl-C at any moment."""

import fcntl
import os
import random
import signal
import sys
import threading
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "fault"))

import fault_harness as fh  # noqa: E402
from board_fixture import (DATA, DAY, MSGS, USER_SIZE, JamMessage, User, deleted_record,  # noqa: E402
                           diff, records)
from kora_runner import Key  # noqa: E402
from test_faults import Case, sanitizer_report  # noqa: E402

CLOSING = b"users deleted."


def deleted_count(result):
    text = result.output.decode("utf-8", "replace")
    tail = text[text.rindex("Done."):]
    return int(tail.split()[1])


class HeldLock:
    """Another program's lock of the first byte of a file. It is released
    `seconds` after the shim's log shows the run's first refused attempt at
    it, or when the test ends."""

    def __init__(self, path, seconds, log):
        self.fd = os.open(path, os.O_RDWR)
        fcntl.lockf(self.fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 0, os.SEEK_SET)
        self.name = Path(path).name
        self.seconds, self.log = seconds, log
        self.done = threading.Event()
        self.watcher = threading.Thread(target=self.watch)
        self.watcher.start()

    def refused(self):
        return any(c.op == "lock" and c.path.endswith(self.name) and c.result < 0
                   for c in fh.parse_log(self.log))

    def watch(self):
        while not self.done.is_set() and not self.refused():
            self.done.wait(0.02)
        self.done.wait(self.seconds)
        self.release()

    def release(self):
        if self.fd is not None:
            fcntl.lockf(self.fd, fcntl.LOCK_UN, 1, 0, os.SEEK_SET)
            os.close(self.fd)
            self.fd = None

    def close(self):
        self.done.set()
        self.watcher.join()


def one_jam_mail_board(board):
    """busy_board with a single message to purge in its JAM e-mail base."""
    fh.busy_board(board)
    board.jam = {"EMAIL": [JamMessage("Ann", "Ben"), JamMessage("Eve", "Ann")]}
    return board.write()


class LockedBaseTest(unittest.TestCase):
    def run_locked(self, build, base_file, seconds):
        case = Case(self, build)
        board = case.fresh()
        log = case.root / "locked.log"
        if log.exists():
            log.unlink()
        lock = HeldLock(board.root / MSGS / base_file, seconds, log)
        self.addCleanup(lock.close)
        result = fh.run(board, case.argv, log)
        lock.close()
        self.assertEqual(result.exit_code, 0, result.describe())
        attempts = [c.result for c in fh.parse_log(log) if c.op == "lock" and c.path.endswith(base_file)]
        return case, board, result, attempts

    def test_lock_released_within_the_retries(self):
        for build, base_file in [(fh.busy_board, "EMAIL.JHR"), (fh.squish_board, "EMAIL.SQD")]:
            with self.subTest(base=base_file):
                case, board, result, attempts = self.run_locked(build, base_file, 2.0)
                self.assertLess(attempts[0], 0, "the base was not locked when the run came to it")
                self.assertGreaterEqual(attempts[-1], 0, attempts[-5:])
                self.assertTrue(diff(case.after, board.snapshot()).empty(), str(diff(case.after, board.snapshot())))

    def test_lock_held_past_the_retries_skips_the_write(self):
        case, board, result, attempts = self.run_locked(one_jam_mail_board, "EMAIL.JHR", 30.0)
        # The first try and 500 more, then the run goes on without the write.
        self.assertEqual(len(attempts), 501)
        self.assertTrue(all(a < 0 for a in attempts))
        expected = dict(case.after)
        expected[MSGS + "EMAIL.JHR"] = case.before[MSGS + "EMAIL.JHR"]
        self.assertTrue(diff(expected, board.snapshot()).empty(), str(diff(expected, board.snapshot())))
        self.assertEqual(deleted_count(result), 3)


def newcomers():
    """Users that sign up while the run walks the file: two long gone (they
    match the rule), one active."""
    gone, active = fh.NOW_UNIX - 500 * DAY, fh.NOW_UNIX - DAY
    users = [User(handle="Gus", realName="Gus Gray", userNumber=7, lastOnTime=gone),
             User(handle="Hal", realName="Hal Hill", userNumber=8, lastOnTime=active),
             User(handle="Ida", realName="Ida Ink", userNumber=9, lastOnTime=gone)]
    return b"".join(u.record(50 + i) for i, u in enumerate(users))


class GrowingUserFileTest(unittest.TestCase):
    def test_users_appended_at_every_call_of_the_walks(self):
        case = Case(self)
        grow = case.root / "newcomers.bin"
        grow.write_bytes(newcomers())
        users_calls = [c for c in fh.numbered(case.calls) if c.path.endswith("USERS.DAT")]
        # The search takes its record count at the second size query of the
        # file (the first is the open's own check).
        search_count = [c for c in users_calls if c.op == "size"][1].n
        last = max(c.n for c in users_calls if c.op in ("read", "write"))
        points = 0
        for n in range(1, last + 2):
            board = case.fresh()
            target = board.root / DATA / "USERS.DAT"
            with self.subTest(at=n):
                result = fh.run(board, case.argv, case.root / "grow.log", at=n, action="resize",
                                target=target, append=grow)
                self.assertEqual(result.exit_code, 0, result.describe())
                self.assertFalse(sanitizer_report(result.stderr), result.stderr)
                now = records(target.read_bytes(), USER_SIZE)
                clean = records(case.after[DATA + "USERS.DAT"], USER_SIZE)
                self.assertEqual(now[:6], clean)
                came = records(newcomers(), USER_SIZE)
                self.assertEqual(len(now), 9)
                gone = [now[6 + i] == deleted_record(rec) for i, rec in enumerate(came)]
                for i, rec in enumerate(came):
                    self.assertIn(now[6 + i], (rec, deleted_record(rec)))
                # Newcomers are deleted only when the search saw them: the
                # list holds no more users than the search counted.
                self.assertEqual(any(gone), n <= search_count)
                self.assertFalse(gone[1])
                self.assertEqual(deleted_count(result), 3 + sum(gone))
                points += 1
        print(f"\nusers appended at {points} points of the run", file=sys.stderr)

    def test_concurrent_appender(self):
        """A real second process appending users as fast as it can while the
        run is slowed down to a few milliseconds per file call."""
        case = Case(self)
        board = case.fresh()
        target = board.root / DATA / "USERS.DAT"
        stop = threading.Event()
        added = [0]

        def appender():
            extra = records(newcomers(), USER_SIZE)
            with open(target, "ab") as f:
                while not stop.is_set() and added[0] < 60:
                    f.write(extra[added[0] % 3])
                    f.flush()
                    added[0] += 1
                    time.sleep(0.004)

        t = threading.Thread(target=appender)
        t.start()
        try:
            result = fh.run(board, case.argv, case.root / "append.log", delay_us=1000)
        finally:
            stop.set()
            t.join()
        self.assertEqual(result.exit_code, 0, result.describe())
        self.assertFalse(sanitizer_report(result.stderr), result.stderr)
        now = records(target.read_bytes(), USER_SIZE)
        self.assertEqual(now[:6], records(case.after[DATA + "USERS.DAT"], USER_SIZE))
        extra = records(newcomers(), USER_SIZE)
        gone = 0
        for i, rec in enumerate(now[6:]):
            self.assertIn(rec, (extra[i % 3], deleted_record(extra[i % 3])), f"record {6 + i}")
            gone += rec != extra[i % 3]
        self.assertEqual(deleted_count(result), 3 + gone)
        print(f"\nconcurrent appender: {added[0]} users appended during the run, {gone} of them deleted",
              file=sys.stderr)


class CtrlCTest(unittest.TestCase):
    """Ctrl-C ends the run at its next screen write with 255 and a caret-C.
    The board must then be exactly the clean run's state after some prefix of
    its calls: each record as before or completely processed, and no file
    ahead of another."""

    def check_interrupted(self, case, board, result, log):
        self.assertEqual(result.exit_code, 255, result.describe())
        self.assertIn(b"^C", result.output)
        if result.screen is not None:
            self.assertTrue(result.termios_restored)
        self.assertFalse(sanitizer_report(result.stderr), result.stderr)
        calls = fh.numbered(fh.parse_log(log))
        clean = fh.numbered(case.calls)
        key = lambda c: (c.op, c.path, c.offset, c.data)  # noqa: E731
        same = 0
        while same < min(len(calls), len(clean)) and key(calls[same]) == key(clean[same]):
            same += 1
        # Ending the run closes the files it has open; nothing else may follow.
        self.assertEqual([c for c in calls[same:] if c.op != "close"], [])
        stop = calls[same - 1].n if same else 0
        snap = board.snapshot()
        self.assertTrue(diff(fh.replay(case.before, case.calls, stop + 1), snap).empty())
        for path in (DATA + "USERS.DAT", DATA + "USERS.IDX", DATA + "USERID.IDX"):
            size = {"USERS.DAT": USER_SIZE, "USERS.IDX": 39, "USERID.IDX": 6}[path.split("/")[-1]]
            for i, rec in enumerate(records(snap[path], size)):
                self.assertIn(rec, (records(case.before[path], size)[i], records(case.after[path], size)[i]))
        return stop

    def test_sigint_at_sampled_calls(self):
        case = Case(self)
        clean = fh.numbered(case.calls)
        rng = random.Random(7)
        points = sorted(set(rng.sample(range(1, len(clean) + 1), 24)) | {1, len(clean)})
        for n in points:
            board = case.fresh()
            log = case.root / "int.log"
            with self.subTest(at=n):
                result = fh.run(board, case.argv, log, tty=True, at=n, action="sigint")
                self.check_interrupted(case, board, result, log)
        print(f"\nCtrl-C: SIGINT at {len(points)} file calls of {len(clean)} under a terminal", file=sys.stderr)

    def test_sigint_at_every_call_with_a_transcript(self):
        case = Case(self)
        clean = fh.numbered(case.calls)
        for n in range(1, len(clean) + 1):
            board = case.fresh()
            log = case.root / "int.log"
            with self.subTest(at=n):
                result = fh.run(board, case.argv, log, at=n, action="sigint")
                self.check_interrupted(case, board, result, log)
        print(f"\nCtrl-C: SIGINT at every one of {len(clean)} file calls, transcript", file=sys.stderr)

    def test_ctrl_c_key_at_random_moments(self):
        case = Case(self)
        rng = random.Random(11)
        stops = []
        for _ in range(6):
            board = case.fresh()
            log = case.root / "key.log"
            delay = rng.uniform(0.05, 1.2)
            start = []

            def due(view, delay=delay, start=start):
                start.append(time.monotonic())
                return time.monotonic() - start[0] >= delay

            result = fh.run(board, case.argv, log, tty=True, delay_us=3000,
                            keys=[Key(b"\x03", when=due, settle=0)])
            if result.exit_code == 0:
                continue  # the run was over before the key came
            with self.subTest(delay=delay):
                stops.append(self.check_interrupted(case, board, result, log))
        print(f"\nCtrl-C key: runs stopped after calls {stops}", file=sys.stderr)
        self.assertTrue(stops, "no run was interrupted")


class TerminatedRunTest(unittest.TestCase):
    """SIGTERM or SIGHUP (a shutdown, a dropped line) at sampled file calls
    under a terminal: the run dies by the signal at once, with the terminal
    restored and the board as the calls before the signal left it."""

    def test_signal_at_sampled_calls(self):
        case = Case(self)
        clean = fh.numbered(case.calls)
        rng = random.Random(5)
        for sig in (signal.SIGTERM, signal.SIGHUP):
            for n in sorted(rng.sample(range(1, len(clean) + 1), 8)):
                board = case.fresh()
                with self.subTest(signal=sig.name, at=n):
                    result = fh.run(board, case.argv, case.root / "sig.log", tty=True, at=n, action="signal",
                                    signal=int(sig))
                    self.assertEqual(result.exit_code, -sig, result.describe())
                    self.assertTrue(result.termios_restored)
                    self.assertFalse(result.screen.cursor_hidden)
                    self.assertTrue(result.screen.sgr_default)
                    expected = fh.replay(case.before, case.calls, n)
                    self.assertTrue(diff(expected, board.snapshot()).empty(), str(diff(expected, board.snapshot())))


if __name__ == "__main__":
    unittest.main()
