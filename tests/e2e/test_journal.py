"""The run journal of the real program: a run stopped anywhere (Ctrl-C at a
file call, a failing call, a kill at the confirmation prompt) is finished by
the next run, so the board ends byte for byte as after one run that was never
stopped; /U gives back the board before the last run and leaves alone what
another program changed since; /N changes nothing, not even a timestamp, and
reports exactly what the real run then does; /R: writes the report to a file."""

import fcntl
import os
import random
import select
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "fault"))

import fault_harness as fh  # noqa: E402
from board_fixture import (DATA, MSGS, USER_SIZE, JamMessage, SquishMessage, diff,  # noqa: E402
                           temp_board)
from kora_runner import base_env, kora_bin, run  # noqa: E402

ARGV = ["KORA.CFG"]
JOURNAL = DATA + "KORA.JNL"
# Standard error's last line after a run stopped part-way.
NEXT_STEP = 'kora: the run stopped part-way: the next run finishes it; "kora KORA.CFG /U" undoes it\n'


def log_file(test, name):
    """A log of the shim, outside every board."""
    d = tempfile.TemporaryDirectory(prefix="kora-jnl-log-")
    test.addCleanup(d.cleanup)
    return Path(d.name) / name


def board_of(test, make=fh.busy_board):
    board = temp_board(test)
    make(board)
    return board


def kora(board, argv=(), tty=False, keys=None):
    return run(ARGV + list(argv), env=board.env(KORA_NOW=fh.NOW), cwd=str(board.bbs_dir), tty=tty,
               keys=keys)


def report_lines(result):
    """The transcript's report: from its first line to the closing lines."""
    lines = result.transcript().splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("Report of "))
    return lines[start:lines.index("Done.")]


def report_body(lines):
    """A report's users and files: what a preview and its run must agree on."""
    start = next(i for i, line in enumerate(lines) if line.startswith("Users deleted"))
    files = next(i for i, line in enumerate(lines) if line.startswith("Files changed: "))
    end = files + 1
    while end < len(lines) and lines[end].startswith("  "):
        end += 1
    return lines[start:end]


def journal_running(board):
    """The journal is there and says its run has not ended (state byte 0)."""
    path = board.root / JOURNAL
    return path.exists() and len(path.read_bytes()) >= 32 and path.read_bytes()[10] == 0


def stamps(board):
    out = {}
    for dirpath, _, files in os.walk(board.root):
        for f in files:
            st = os.stat(os.path.join(dirpath, f))
            out[os.path.relpath(os.path.join(dirpath, f), board.root)] = (st.st_mtime_ns, st.st_ctime_ns)
    return out


class ResumeTest(unittest.TestCase):
    """One clean run per kind of board is the measure."""

    def clean(self, make):
        board = board_of(self, make)
        before = board.snapshot()
        r = kora(board)
        self.assertEqual(r.exit_code, 0, r.describe())
        after = board.snapshot()
        self.assertFalse(diff(before, after).empty())
        log = log_file(self, "clean.log")
        calls = fh.numbered(fh.parse_log(log)) if fh.run(board_of(self, make), ARGV, log).exit_code == 0 else []
        self.assertTrue(calls)
        return after, calls

    def finish(self, board, after, what):
        r = kora(board)
        self.assertEqual(r.exit_code, 0, f"{what}\n{r.describe()}")
        d = diff(after, board.snapshot())
        self.assertTrue(d.empty(), f"{what}\n{d}")
        return r

    def test_ctrl_c_at_file_calls_then_run_again(self):
        rng = random.Random(3)
        for make in (fh.busy_board, fh.squish_board, fh.new_jam_board):
            after, calls = self.clean(make)
            # Every call of the busy board (every pass boundary among them);
            # a sample, with the first and last calls, of the others.
            points = range(1, len(calls) + 1)
            if make is not fh.busy_board:
                points = sorted(set(rng.sample(points, 40)) | {1, len(calls)})
            for n in points:
                with self.subTest(board=make.__name__, at=n, op=calls[n - 1].op, path=calls[n - 1].path):
                    board = board_of(self, make)
                    before = board.snapshot()
                    stopped = fh.run(board, ARGV, log_file(self, "int.log"), tty=True, at=n, action="sigint")
                    self.assertEqual(stopped.exit_code, 255, stopped.describe())
                    running = journal_running(board)
                    self.assertEqual(stopped.stderr.endswith(NEXT_STEP), running, stopped.stderr)
                    r = self.finish(board, after, f"SIGINT at call {n}")
                    self.assertEqual("Finishing an interrupted run" in r.transcript(), running)

    def test_stopped_at_every_write_of_a_board_that_appends_then_run_again(self):
        # Deleted users straddling the end of last-read and selection files,
        # index entries matched twice, a user number 0: a walk taken again
        # from the start would append what one run skips. Stopped by a failed
        # write, a short one, Ctrl-C and a kill at every write of the run
        # (the journal's own among them); with a Squish e-mail base, by a
        # failure and a kill at every write to the board.
        faults = {"EIO": {"errno": 5}, "short write": {"errno": fh.SHORT_WRITE},
                  "Ctrl-C": {"action": "sigint"}, "SIGKILL": {"action": "signal", "signal": signal.SIGKILL}}
        for make, lastread, kinds, journal in ((fh.straddle_board, "LOCAL.SQL", faults, True),
                                               (fh.straddle_squish_board, "EMAIL.SQL", ("EIO", "SIGKILL"), False)):
            after, calls = self.clean(make)
            self.assertEqual(len(after[MSGS + lastread]), 11 * 4)
            writes = [c.n for c in calls if c.op == "write" and (journal or not c.path.endswith("KORA.JNL"))]
            for n in writes:
                for what in kinds:
                    with self.subTest(board=make.__name__, at=n, path=calls[n - 1].path, fault=what):
                        board = board_of(self, make)
                        stopped = fh.run(board, ARGV, log_file(self, "straddle.log"), tty=what == "Ctrl-C", at=n,
                                         **faults[what])
                        self.assertNotEqual(stopped.exit_code, 0, stopped.describe())
                        self.finish(board, after, f"{what} at call {n}")

    def test_a_finishing_stopped_in_its_turn_then_run_again(self):
        # What the finishing does after the stopped run's last change is
        # journaled in that run's journal: a finishing killed at any of its
        # writes is finished in its turn, as one run.
        after, calls = self.clean(fh.straddle_board)
        writes = [c.n for c in calls if c.op == "write" and not c.path.endswith("KORA.JNL")]
        kill = {"action": "signal", "signal": signal.SIGKILL}
        for n in (writes[2], writes[len(writes) // 2], writes[-3]):
            board = board_of(self, fh.straddle_board)
            fh.run(board, ARGV, log_file(self, "first.log"), at=n, **kill)
            log = log_file(self, "finishing.log")
            self.assertEqual(fh.run(board, ARGV, log).exit_code, 0)
            second = [c.n for c in fh.numbered(fh.parse_log(log)) if c.op == "write"]
            self.assertTrue(second)
            for m in second:
                with self.subTest(first=n, second=m):
                    board = board_of(self, fh.straddle_board)
                    fh.run(board, ARGV, log_file(self, "first.log"), at=n, **kill)
                    stopped = fh.run(board, ARGV, log_file(self, "second.log"), at=m, **kill)
                    self.assertEqual(stopped.exit_code, -signal.SIGKILL, stopped.describe())
                    self.finish(board, after, f"kill at call {n}, then at call {m} of the finishing")

    def test_failing_call_then_run_again(self):
        # A failed write, and a short one that leaves half of its record on
        # the disk, at every write of the run.
        after, calls = self.clean(fh.busy_board)
        writes = [c.n for c in calls if c.op == "write"]
        for n in writes:
            for err, what in ((5, "EIO"), (fh.SHORT_WRITE, "short write")):
                with self.subTest(at=n, path=calls[n - 1].path, fault=what):
                    board = board_of(self)
                    failed = fh.run(board, ARGV, log_file(self, "fail.log"), at=n, errno=err)
                    self.assertNotEqual(failed.exit_code, 0, failed.describe())
                    self.assertIn("Runtime error", failed.transcript())
                    self.finish(board, after, f"{what} at call {n}")

    def test_a_terminating_signal_after_the_first_change_says_what_comes_next(self):
        after, calls = self.clean(fh.busy_board)
        writes = [c.n for c in calls if c.op == "write" and not c.path.endswith("KORA.JNL")]
        for n in (writes[0], writes[len(writes) // 2], writes[-1]):
            for tty in (False, True):
                with self.subTest(at=n, tty=tty):
                    board = board_of(self)
                    stopped = fh.run(board, ARGV, log_file(self, "term.log"), tty=tty, at=n, action="signal")
                    self.assertEqual(stopped.exit_code, -signal.SIGTERM, stopped.describe())
                    self.assertTrue(journal_running(board))
                    self.assertTrue(stopped.stderr.endswith(NEXT_STEP), stopped.stderr)
                    self.finish(board, after, f"SIGTERM at call {n}")

    def test_stopped_at_the_confirmation_prompt_then_run_again(self):
        after, _ = self.clean(fh.busy_board)
        for sig in (signal.SIGKILL, signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal=sig.name):
                board = board_of(self)
                # Ben is deleted ("y"); at Dan's prompt the process is stopped.
                code = _stop_at_prompt(board, ["/C"], [b"Ben", b"Dan"], b"y", sig)
                self.assertNotEqual(code, 0)
                r = self.finish(board, after, f"{sig.name} at the prompt")
                self.assertIn("Finishing an interrupted run: 1 users deleted by it", r.transcript())


def _stop_at_prompt(board, argv, prompts, answer, sig, timeout=20):
    """Runs kora through pipes, answers the first prompt, and sends `sig` to
    the process when the second prompt shows; returns its exit status."""
    env = base_env(board.env(KORA_NOW=fh.NOW), tty=False)
    p = subprocess.Popen([kora_bin()] + ARGV + argv, env=env, cwd=str(board.bbs_dir), stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
    seen, deadline, waiting = b"", time.monotonic() + timeout, list(prompts)
    try:
        while waiting and time.monotonic() < deadline:
            ready, _, _ = select.select([p.stdout], [], [], 0.2)
            if ready:
                chunk = os.read(p.stdout.fileno(), 4096)
                if not chunk:
                    break
                seen += chunk
            if waiting[0] in seen:
                seen = seen[seen.index(waiting[0]) + len(waiting[0]):]
                waiting.pop(0)
                if waiting:
                    p.stdin.write(answer)
                    p.stdin.flush()
                else:
                    time.sleep(0.1)  # at the prompt, waiting for its key
                    p.send_signal(sig)
        return p.wait(timeout=timeout)
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()


class UndoTest(unittest.TestCase):
    def test_undo_gives_back_the_board_before_the_run(self):
        for make in (fh.busy_board, fh.squish_board, fh.new_jam_board):
            with self.subTest(board=make.__name__):
                board = board_of(self, make)
                before = board.snapshot()
                self.assertEqual(kora(board).exit_code, 0)
                created = set(board.snapshot()) - set(before)
                r = kora(board, ["/U"])
                self.assertEqual(r.exit_code, 0, r.describe())
                now = board.snapshot()
                # Files the run created stay, emptied; every other byte is back.
                for path in created:
                    self.assertEqual(now.pop(path), b"", path)
                d = diff(before, now)
                self.assertTrue(d.empty(), str(d))
                self.assertIn(" left alone.", r.transcript())
                self.assertNotIn("Left alone:", r.transcript())
                again = kora(board, ["/U"])
                self.assertIn("undone already", again.transcript())
                self.assertTrue(diff(now | {p: b"" for p in created}, board.snapshot()).empty())

    def test_undo_leaves_a_record_changed_since_alone_and_says_so(self):
        board = board_of(self)
        before = board.snapshot()
        self.assertEqual(kora(board).exit_code, 0)
        # The board writes Dan's record (record 3) after the run.
        users = bytearray(board.file(DATA + "USERS.DAT"))
        users[3 * USER_SIZE + 1:3 * USER_SIZE + 4] = b"DAN"
        (board.root / DATA / "USERS.DAT").write_bytes(users)
        r = kora(board, ["/U"])
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertRegex(r.transcript(),
                         r"Left alone: .*/USERS\.DAT record 3 \(user 4, Dan\) changed since the run \(offset 2082\)")
        now = board.snapshot()
        for i in range(len(users) // USER_SIZE):
            want = users if i == 3 else before[DATA + "USERS.DAT"]
            self.assertEqual(now[DATA + "USERS.DAT"][i * USER_SIZE:(i + 1) * USER_SIZE],
                             bytes(want[i * USER_SIZE:(i + 1) * USER_SIZE]), i)
        del now[DATA + "USERS.DAT"]
        rest = dict(before)
        del rest[DATA + "USERS.DAT"]
        self.assertTrue(diff(rest, now).empty(), str(diff(rest, now)))

    def test_undo_keeps_a_file_that_grew_since_the_run(self):
        board = board_of(self, fh.new_jam_board)
        before = board.snapshot()
        self.assertEqual(kora(board).exit_code, 0)
        created = set(board.snapshot()) - set(before)
        # The run created the base, with the extensions the Linux tools use.
        jhr = board.root / MSGS / "EMAIL.jhr"
        grown = jhr.read_bytes() + b"a header another program appended"
        jhr.write_bytes(grown)
        r = kora(board, ["/U"])
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertRegex(r.transcript(), r"Left alone: .*/EMAIL\.jhr grew since the run: not cut back")
        now = board.snapshot()
        self.assertEqual(now.pop(MSGS + "EMAIL.jhr"), grown)
        for path in created - {MSGS + "EMAIL.jhr"}:
            self.assertEqual(now.pop(path), b"", path)
        self.assertTrue(diff(before, now).empty(), str(diff(before, now)))

    def test_undo_leaves_a_base_locked_by_another_program_alone(self):
        board = board_of(self)
        before = board.snapshot()
        self.assertEqual(kora(board).exit_code, 0)
        after = board.snapshot()
        with open(board.root / MSGS / "EMAIL.JHR", "r+b") as held:
            fcntl.lockf(held, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 0)
            r = kora(board, ["/U"])
            # Tried again on a terminal: the screen says what it waits for.
            again = kora(board, ["/U"], tty=True)
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertRegex(r.transcript(), r"Left alone: .*/EMAIL\.JHR is locked by another program")
        self.assertIn("run the undo again", r.transcript())
        self.assertEqual(again.exit_code, 0, again.describe())
        self.assertIn(b"Waiting for the lock of", again.output)
        now = board.snapshot()
        self.assertEqual(now.pop(MSGS + "EMAIL.JHR"), after[MSGS + "EMAIL.JHR"])
        rest = dict(before)
        del rest[MSGS + "EMAIL.JHR"]
        self.assertTrue(diff(rest, now).empty(), str(diff(rest, now)))
        # Once the lock is gone, the undo is finished.
        r = kora(board, ["/U"])
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertNotIn("Left alone:", r.transcript())
        self.assertTrue(diff(before, board.snapshot()).empty(), str(diff(before, board.snapshot())))

    def test_undo_without_a_journal_changes_nothing(self):
        board = board_of(self)
        before = board.snapshot(journal=True)
        r = kora(board, ["/U"])
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertIn("No run to undo", r.transcript())
        self.assertEqual(board.snapshot(journal=True), before)


class PreviewTest(unittest.TestCase):
    def test_preview_changes_nothing_and_reports_what_the_run_does(self):
        for make in (fh.busy_board, fh.squish_board, fh.new_jam_board):
            with self.subTest(board=make.__name__):
                board = board_of(self, make)
                before, times = board.snapshot(journal=True), stamps(board)
                preview = kora(board, ["/N"])
                self.assertEqual(preview.exit_code, 0, preview.describe())
                self.assertEqual(board.snapshot(journal=True), before)
                self.assertEqual(stamps(board), times)
                real = kora(board)
                self.assertEqual(real.exit_code, 0, real.describe())
                p, q = report_lines(preview), report_lines(real)
                self.assertTrue(p[0].startswith("Report of a preview"), p[0])
                self.assertEqual(report_body(p), report_body(q))
                self.assertIn("Users deleted: 3", q)
                # The same screen lines, and the preview says it changed nothing.
                self.assertIn("3 users deleted.", preview.transcript())

    def test_preview_of_a_stopped_run_shows_its_finishing(self):
        board = board_of(self)
        self.assertEqual(_stop_at_prompt(board, ["/C"], [b"Ben", b"Dan"], b"y", signal.SIGKILL), -9)
        before, times = board.snapshot(journal=True), stamps(board)
        preview = kora(board, ["/N"])
        self.assertEqual(preview.exit_code, 0, preview.describe())
        self.assertEqual(board.snapshot(journal=True), before)
        self.assertEqual(stamps(board), times)
        self.assertIn("Finishing an interrupted run: 1 users deleted by it", preview.transcript())
        real = kora(board)
        self.assertEqual(report_body(report_lines(preview)), report_body(report_lines(real)))
        self.assertIn("Users deleted by the interrupted run that was finished: 1", report_lines(real))

    def test_preview_on_the_terminal_says_nothing_was_changed(self):
        board = board_of(self)
        r = kora(board, ["/N"], tty=True)
        self.assertEqual(r.exit_code, 0, r.describe())
        # The screen's last line says so; the report then follows it and ends saying so too.
        out = r.output.decode("utf-8")
        self.assertLess(out.rindex("Preview: nothing was changed."), out.rindex("Report of a preview"))
        self.assertIsNotNone(r.screen.find("End of the preview: nothing was changed."), r.describe())

    def test_preview_of_an_undo_changes_nothing_and_says_so(self):
        board = board_of(self)
        self.assertEqual(kora(board).exit_code, 0)
        after = board.snapshot()
        times = stamps(board)
        r = kora(board, ["/N", "/U"], tty=True)
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertTrue(diff(after, board.snapshot()).empty())
        self.assertEqual(stamps(board), times)
        out = r.output.decode("utf-8")
        self.assertIn("changes would be undone", out)
        self.assertLess(out.rindex("Preview: nothing was changed."), out.rindex("Report of an undo preview"))
        self.assertIsNotNone(r.screen.find("End of the undo preview: nothing was changed."), r.describe())


def hold_lock(test, path):
    """Another program's lock of the file's first byte, held until its
    communicate(). In a process of its own: reading the board here closes
    descriptors of the file, which would drop a lock this process held."""
    holder = subprocess.Popen(
        [sys.executable, "-c", "import fcntl, os, sys\n"
         "fd = os.open(sys.argv[1], os.O_RDWR)\n"
         "fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 0, os.SEEK_SET)\n"
         "print('locked', flush=True)\nsys.stdin.read()\n", str(path)],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    test.addCleanup(lambda: holder.poll() is not None or holder.communicate(b""))
    test.assertEqual(holder.stdout.readline(), b"locked\n")
    return holder


def one_mail_board(base_type):
    """busy_board with one message to mark in its e-mail base (JAM or Squish)."""
    def make(board):
        fh.busy_board(board, email_type=base_type)
        mail = [("Ann", "Ben"), ("Eve", "Ann")]
        if base_type == 1:
            board.jam = {"EMAIL": [JamMessage(s, r) for s, r in mail]}
        else:
            board.squish = {"EMAIL": ([SquishMessage(s, r) for s, r in mail], [7, 8, 9, 10, 11, 12])}
        return board.write()
    make.__name__ = f"one_mail_board_{base_type}"
    return make


class SkippedMarksTest(unittest.TestCase):
    def test_a_mark_skipped_for_a_held_lock_is_made_by_the_next_run(self):
        """One run with the base's lock held throughout: the mark is skipped
        and said so; the next run, the lock free, makes exactly it, and the
        board is as after one clean run; an undo then leaves it alone."""
        for base_type, control in ((1, "EMAIL.JHR"), (2, "EMAIL.SQD")):
            with self.subTest(base=control):
                make = one_mail_board(base_type)
                clean = board_of(self, make)
                self.assertEqual(kora(clean).exit_code, 0)
                after = clean.snapshot()

                board = board_of(self, make)
                before = board.snapshot()
                holder = hold_lock(self, board.root / MSGS / control)
                first = kora(board)
                holder.communicate(b"")
                said = f"{control} was locked by another program; 1 message not marked; the next run retries it"
                self.assertEqual(first.exit_code, 0, first.describe())
                self.assertEqual(first.stderr, f"kora: {said}\n")
                self.assertIn("  " + said, report_lines(first))
                expected = dict(after)
                expected[MSGS + control] = before[MSGS + control]
                self.assertTrue(diff(expected, board.snapshot()).empty(), str(diff(expected, board.snapshot())))

                second = kora(board)
                self.assertEqual(second.exit_code, 0, second.describe())
                self.assertEqual(second.stderr, "")
                self.assertIn("Marking e-mail that earlier runs found locked", second.transcript())
                self.assertTrue(diff(after, board.snapshot()).empty(), str(diff(after, board.snapshot())))
                self.assertIn(f"{control}: 1 messages marked", " ".join(report_lines(second)))

                third = kora(board)
                self.assertNotIn("earlier runs found locked", third.transcript())
                undo = kora(board, ["/U"])
                self.assertEqual(undo.exit_code, 0, undo.describe())
                self.assertTrue(diff(after, board.snapshot()).empty(), str(diff(after, board.snapshot())))


def journal_kinds(board):
    """The kinds of the journal's whole entries, in order."""
    data = (board.root / JOURNAL).read_bytes() if (board.root / JOURNAL).exists() else b""
    kinds, at = [], 32
    while at + 9 <= len(data):
        length = int.from_bytes(data[at + 1:at + 5], "little")
        if at + 9 + length > len(data):
            break
        kinds.append(data[at])
        at += 9 + length
    return kinds


class StoppedUnderALockTest(unittest.TestCase):
    def test_a_run_stopped_while_a_lock_is_held_is_finished_once_it_is_free(self):
        """The stopped run skipped a message for the held lock and waited at
        the next one; finished with the lock free, both are marked, as one
        run without the lock, and the sysop hears that the finishing went its
        own way from that file on."""
        def make(board):
            fh.busy_board(board)
            board.jam = {"EMAIL": [JamMessage(s, r) for s, r in (("Ann", "Ben"), ("Dan Dark", "Ann"), ("Eve", "Ann"))]}
            return board.write()
        clean = board_of(self, make)
        self.assertEqual(kora(clean).exit_code, 0)
        after = clean.snapshot()

        board = board_of(self, make)
        holder = hold_lock(self, board.root / MSGS / "EMAIL.JHR")
        env = base_env(board.env(KORA_NOW=fh.NOW), tty=False)
        p = subprocess.Popen([kora_bin()] + ARGV, env=env, cwd=str(board.bbs_dir), stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
        try:
            deadline = time.monotonic() + 30
            while 7 not in journal_kinds(board) and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertIn(7, journal_kinds(board), "the first message was not skipped")
            p.send_signal(signal.SIGTERM)
            stderr = p.communicate(timeout=30)[1].decode()
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
        self.assertEqual(p.returncode, -signal.SIGTERM, stderr)
        self.assertTrue(journal_running(board))
        holder.communicate(b"")

        r = kora(board)
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertTrue(diff(after, board.snapshot()).empty(), str(diff(after, board.snapshot())))
        self.assertRegex(r.stderr, r"^kora: finishing the stopped run: \S*/MSGS/EMAIL\.JHR was not as that run left it")
        self.assertIn("Finishing an interrupted run: 3 users deleted by it", r.transcript())


class OneRunPerBoardTest(unittest.TestCase):
    def test_a_second_run_while_one_works_stops_and_changes_nothing(self):
        """Run A waits for the e-mail base's lock, which another program holds;
        a run, a preview and an undo started meanwhile stop at once with the
        message and the exit code; after A, /U gives back the board exactly."""
        board = board_of(self)
        before = board.snapshot()
        holder = hold_lock(self, board.root / MSGS / "EMAIL.JHR")
        first = {}
        runner = threading.Thread(target=lambda: first.update(r=kora(board)))
        runner.start()
        try:
            # A waits at the base (up to 5 s) once its journal stops growing.
            deadline, seen, still = time.monotonic() + 20, None, 0
            while still < 10 and time.monotonic() < deadline:
                now = (board.root / JOURNAL).read_bytes() if journal_running(board) else None
                still = still + 1 if now is not None and now == seen else 0
                seen = now
                time.sleep(0.05)
            self.assertEqual(still, 10, "the first run did not come to the locked base")
            journal = (board.root / JOURNAL).resolve()
            for argv, tty in (([], False), (["/N"], False), (["/U"], True)):
                with self.subTest(second=argv, tty=tty):
                    during = board.snapshot(journal=True)
                    r = kora(board, argv, tty=tty)
                    self.assertEqual(r.exit_code, 75, r.describe())
                    said = f"another KORA run is working on this board: {journal} is locked"
                    self.assertEqual(r.stderr, f"kora: {said}\n")
                    shown = r.screen.find(said[:60]) if tty else said in r.transcript()
                    self.assertTrue(shown, r.describe())
                    self.assertEqual(board.snapshot(journal=True), during)
        finally:
            holder.communicate(b"")
            runner.join()
        self.assertEqual(first["r"].exit_code, 0, first["r"].describe())
        undo = kora(board, ["/U"])
        self.assertEqual(undo.exit_code, 0, undo.describe())
        self.assertTrue(diff(before, board.snapshot()).empty(), str(diff(before, board.snapshot())))


class ReportTest(unittest.TestCase):
    def test_report_file_holds_the_transcript_report(self):
        board = board_of(self)
        target = board.root / "Reports" / "Last Run.txt"
        target.parent.mkdir()
        r = kora(board, [f"/R:{target}"], tty=True)
        self.assertEqual(r.exit_code, 0, r.describe())
        text = target.read_text()
        lines = text.splitlines()
        self.assertEqual(lines[0], "Report of the run.")
        self.assertIn("Users deleted: 3", lines)
        start = lines.index("Users deleted: 3") + 2
        users = [line.split() for line in lines[start:start + 3]]
        self.assertEqual([u[:4] + u[-3:] for u in users],
                         [["1", "2", "Ben", "Ben", "1", "400", "S0,365"],
                          ["3", "4", "Dan", "Dan", "1", "400", "S0,365"],
                          ["5", "6", "Fay", "Fay", "1", "400", "S0,365"]])
        self.assertRegex(text, r"(?m)^  .*/MSGS/EMAIL\.JHR: 3 messages marked, base header changed$")
        self.assertRegex(text, r"(?m)^  .*/DATA/USERS\.DAT: 3 records changed$")
        # On a terminal the report goes to the file only.
        self.assertNotIn("Report of the run.", r.output.decode("utf-8", "replace"))


if __name__ == "__main__":
    unittest.main()
