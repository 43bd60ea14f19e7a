"""Every file call of a whole run on a busy board made to fail in turn, with a
host error a real disk gives (no such file, permission, too many files, disk
full, I/O error, short write). Each failure must end the run with its DOS
error number, the runtime error line and the line for the sysop, and leave
every board file exactly as the calls completed before it left them."""

import errno
import shutil
import subprocess
import os
import re
import sys
import tempfile
import unittest
from collections import Counter
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "fault"))

import fault_harness as fh  # noqa: E402
import kora_runner  # noqa: E402
from board_fixture import Board, diff  # noqa: E402

# Host errors tried on each kind of call, taken in turn along the run.
ERRORS = {
    "open": [errno.ENOENT, errno.EACCES, errno.EMFILE, errno.EROFS],
    "create": [errno.ENOSPC, errno.EACCES],
    "size": [errno.EIO],
    "read": [errno.EIO],
    "write": [errno.ENOSPC, errno.EIO, fh.SHORT_WRITE],
    "close": [errno.EIO],
}
RUNTIME_LINE = re.compile(r"Runtime error (\d{3}) at (\w+)\.")


def sanitizer_report(stderr):
    return "Sanitizer" in stderr or "runtime error:" in stderr


class Case:
    """A board and its clean run under the shim."""

    def __init__(self, test, build=fh.busy_board, argv=("KORA.CFG",)):
        self.dir = tempfile.TemporaryDirectory(prefix="kora-fault-")
        test.addCleanup(self.dir.cleanup)
        self.root = Path(self.dir.name)
        self.build = build
        self.argv = list(argv)
        board = self.fresh()
        self.before = board.snapshot()
        self.clean = fh.run(board, self.argv, self.root / "clean.log")
        test.assertEqual(self.clean.exit_code, 0, self.clean.describe())
        self.calls = fh.parse_log(self.root / "clean.log")
        self.after = board.snapshot()

    def fresh(self):
        board = Board(self.root / "board")
        if board.root.exists():
            shutil.rmtree(board.root)
        return self.build(board)

    def fail(self, n, err, tty=False):
        board = self.fresh()
        log = self.root / "fail.log"
        result = fh.run(board, self.argv, log, tty=tty, at=n, errno=err)
        return board, result, fh.parse_log(log)


def directory_check(calls, i):
    """The size query that opening a file makes to refuse directories: it
    directly follows the open of the same file and its failure is harmless."""
    return i > 0 and calls[i].op == "size" and calls[i - 1].op == "open" and calls[i - 1].path == calls[i].path


class FaultInjectionTest(unittest.TestCase):
    def check_failure(self, case, call, err, board, result, log):
        """The run ended at the failure, or (for a close or the open's
        directory check, whose errors are ignored) finished unharmed."""
        self.assertGreaterEqual(result.exit_code, 0, f"killed by a signal\n{result.describe()}")
        self.assertFalse(sanitizer_report(result.stderr), result.stderr)
        snap = board.snapshot()
        if result.exit_code == 0:
            self.assertIn(call.op, ("close", "size"), f"a failed {call.op} went unnoticed\n{result.describe()}")
            self.assertTrue(diff(case.after, snap).empty(), str(diff(case.after, snap)))
            return "ignored"
        code = fh.dos_error(call.op, err)
        self.assertEqual(result.exit_code, code, result.describe())
        lines = RUNTIME_LINE.findall(result.output.decode("utf-8", "replace"))
        self.assertEqual([int(c) for c, _ in lines], [code], result.describe())
        self.assertRegex(result.stderr, rf"(?m)^kora: .*\(error {code} at {lines[0][1]}\)$")
        expected = fh.replay(case.before, case.calls, call.n, log)
        self.assertTrue(diff(expected, snap).empty(), f"files differ from the state at the failure:\n"
                        f"{diff(expected, snap)}\n{result.describe()}")
        late = [c for c in log if c.n > call.n and c.op in ("create", "write") and c.result >= 0]
        self.assertEqual(late, [], "written after the failure")
        return "reported"

    def test_every_file_call_fails_in_turn(self):
        for build in (fh.busy_board, fh.squish_board, fh.new_jam_board):
            with self.subTest(board=build.__name__):
                self.sweep(Case(self, build))

    def sweep(self, case):
        numbered = fh.numbered(case.calls)
        turn = Counter()
        outcome = Counter()
        for i, call in enumerate(numbered):
            errors = ERRORS[call.op]
            err = errors[turn[call.op] % len(errors)]
            turn[call.op] += 1
            with self.subTest(call=call.n, op=call.op, path=call.path, errno=err):
                board, result, log = case.fail(call.n, err)
                got = self.check_failure(case, call, err, board, result, log)
                if got == "ignored":
                    self.assertTrue(call.op == "close" or directory_check(numbered, i),
                                    f"a failed {call.op} went unnoticed")
                outcome[got] += 1
                outcome["short"] += err == fh.SHORT_WRITE and call.op == "write"
        print(f"\nfault injection on {case.build.__name__}: {len(numbered)} failure points exercised "
              f"({dict(turn)}); {outcome['reported']} ended with their error, "
              f"{outcome['ignored']} ignored by design (close, directory check); "
              f"{outcome['short']} short writes left the part of the record the disk took", file=sys.stderr)

    def test_failure_under_a_terminal_restores_it(self):
        case = Case(self)
        first_user_write = next(c for c in case.calls if c.op == "write" and c.path.endswith("USERS.DAT"))
        board, result, log = case.fail(first_user_write.n, errno.ENOSPC, tty=True)
        self.assertEqual(result.exit_code, 101, result.describe())
        self.assertIsNotNone(result.screen.find("Runtime error 101 at "), result.describe())
        self.assertTrue(result.termios_restored, "terminal mode not restored")
        self.assertFalse(result.screen.cursor_hidden, result.describe())
        self.assertTrue(result.screen.sgr_default, "colours left set")
        self.assertRegex(result.stderr, r"(?m)^kora: .*USERS\.DAT.*\(error 101 at \w+\)$")
        expected = fh.replay(case.before, case.calls, first_user_write.n, log)
        self.assertTrue(diff(expected, board.snapshot()).empty())


class DiskFullAndReadOnlyTest(unittest.TestCase):
    """A full disk at the first write into each file the run writes ends with
    101; a read-only file at each open ends with 5 there. Either way no later
    call writes anything."""

    def test_each_written_file(self):
        case = Case(self)
        written = []
        for c in fh.numbered(case.calls):
            if c.op == "write" and c.path not in written:
                written.append(c.path)
        self.assertGreaterEqual(len(written), 8, written)  # every pass writes on this board
        for path in written:
            first_write = next(c for c in case.calls if c.op == "write" and c.path == path)
            opens = [c for c in case.calls if c.op in ("open", "create") and c.path == path and c.n < first_write.n]
            for call, err, code in [(first_write, errno.ENOSPC, 101), (opens[-1], errno.EROFS, 5),
                                    (opens[-1], errno.EACCES, 5)]:
                with self.subTest(path=path, op=call.op, errno=errno.errorcode[err]):
                    board, result, log = case.fail(call.n, err)
                    self.assertEqual(result.exit_code, code, result.describe())
                    self.assertIn(f"Runtime error {code:03d} at ", result.output.decode("utf-8", "replace"))
                    self.assertRegex(result.stderr, rf"(?m)^kora: {re.escape(os.path.basename(path))}: ")
                    expected = fh.replay(case.before, case.calls, call.n, log)
                    self.assertTrue(diff(expected, board.snapshot()).empty(), str(diff(expected, board.snapshot())))
                    self.assertFalse([c for c in log if c.n > call.n and c.op in ("write", "create")])


class ClosedStandardDescriptorsTest(unittest.TestCase):
    def test_board_files_never_get_the_screen_descriptors(self):
        # Started from cron with 0, 1 and 2 closed: were a board file to get
        # descriptor 1, the screen output would be written into it.
        case = Case(self)
        board = case.fresh()
        log = case.root / "closed.log"
        env = kora_runner.base_env(board.env(KORA_NOW=fh.NOW, LD_PRELOAD=fh.shim_library(),
                                             KORA_FAULT_DIR=str(board.root), KORA_FAULT_LOG=str(log),
                                             ASAN_OPTIONS="verify_asan_link_order=0"), tty=False)
        done = subprocess.run(["sh", "-c", 'exec "$0" KORA.CFG <&- >&- 2>&-', kora_runner.kora_bin()],
                              env=env, cwd=board.bbs_dir, timeout=60)
        self.assertEqual(done.returncode, 0)
        # (A failed open gets no descriptor: the look for a journal to lock.)
        fds = {c.result for c in fh.parse_log(log) if c.op in ("open", "create") and c.result >= 0}
        self.assertGreaterEqual(min(fds), 3, sorted(fds))
        self.assertTrue(diff(case.after, board.snapshot()).empty(), str(diff(case.after, board.snapshot())))


if __name__ == "__main__":
    unittest.main()
