"""Damaged board files: every file cut short at lengths that fall on and
around its record and header boundaries, and files that shrink or grow while
the run walks them. Each run must either finish or end with a runtime error
of the fatal I/O error convention; never a signal, a hang or a sanitizer
report (run these against a sanitizer build of kora to see the latter)."""

import os
import sys
import unittest
from collections import Counter
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "fault"))

import fault_harness as fh  # noqa: E402
from board_fixture import (AREA_SIZE, CONFIG_SIZE, DATA, ID_INDEX_SIZE, JAM_HEADER_INFO_SIZE,  # noqa: E402
                           JAM_MESSAGE_HEADER_SIZE, MACRO_SIZE, MSGS, NAME_INDEX_SIZE, SHORTMSG_SIZE,
                           SQUISH_BASE_HEADER_SIZE, SQUISH_FRAME_HEADER_SIZE, USER_SIZE, VOTING_SIZE,
                           conference_file, pattern)
from test_faults import Case, RUNTIME_LINE, sanitizer_report  # noqa: E402

DOS_ERRORS = {2, 3, 4, 5, 100, 101, 103}
BBS = "C/BBS/"
# Files the run writes only at records it has read: a partial last record is
# not one of them, so it and the file's length must stay as they were.
TAIL_KEPT = [DATA + f for f in ("USERS.DAT", "USERS.IDX", "USERID.IDX", "VOTING.DAT", "MACRO.DAT",
                                "SHORTMSG.DAT")] + [MSGS + "EMAIL.MSI", MSGS + "LOCAL.MSI"]

# File -> (record size, lengths of interest beyond the generic ones).
RECORDS = {
    BBS + "CONFIG.MG": (CONFIG_SIZE, [2, 402, 3167]),
    BBS + "KORA.CFG": (1, []),
    DATA + "USERS.DAT": (USER_SIZE, [3 * USER_SIZE + 472]),
    DATA + "USERS.IDX": (NAME_INDEX_SIZE, [38]),
    DATA + "USERID.IDX": (ID_INDEX_SIZE, [4]),
    DATA + "VOTING.DAT": (VOTING_SIZE, [290 + 63 * 2]),
    DATA + "CONFRENC.DAT": (2781, [103, 104]),
    DATA + "MACRO.DAT": (MACRO_SIZE, [3]),
    DATA + "SHORTMSG.DAT": (SHORTMSG_SIZE, [3]),
    DATA + "MAREAS.DAT": (AREA_SIZE, [42, 83, 271, 331]),
    MSGS + "EMAIL.MSI": (2, []),
    MSGS + "LOCAL.MSI": (2, []),
}
# Message bases: boundaries of their headers and first messages.
JAM_FIRST = JAM_HEADER_INFO_SIZE
BASES = {
    ".JHR": [JAM_FIRST - 1, JAM_FIRST, JAM_FIRST + 8, JAM_FIRST + JAM_MESSAGE_HEADER_SIZE - 1,
             JAM_FIRST + JAM_MESSAGE_HEADER_SIZE, JAM_FIRST + JAM_MESSAGE_HEADER_SIZE + 6],
    ".JDX": [4, 7, 8, 9],
    ".JDT": [],
    ".JLR": [],
    ".SQD": [SQUISH_BASE_HEADER_SIZE - 1, SQUISH_BASE_HEADER_SIZE, SQUISH_BASE_HEADER_SIZE + 14,
             SQUISH_BASE_HEADER_SIZE + SQUISH_FRAME_HEADER_SIZE, SQUISH_BASE_HEADER_SIZE + 28 + 40],
    ".SQI": [4, 11, 12, 13],
    ".SQL": [3, 4, 5],
}


def conference_board(build):
    """The board, with a rule that reads CONFRENC.DAT."""
    def make(board):
        build(board)
        (board.bbs_dir / "KORA.CFG").write_bytes(b"CA,365\r\n")
        (board.data_dir / "CONFRENC.DAT").write_bytes(conference_file({"A": "S0"}))
        return board
    make.__name__ = build.__name__
    return make


def lengths(size, record, extra):
    """0, 1, half a record, a record less and more one byte, the whole file
    less one byte and half, and the extra lengths; below the file's size."""
    wanted = {0, 1, record // 2, record - 1, record + 1, size - 1, size // 2} | set(extra)
    return sorted(n for n in wanted if 0 <= n < size)


class Outcomes:
    def __init__(self, test):
        self.test = test
        self.count = Counter()

    def check(self, result, what):
        t = self.test
        t.assertGreaterEqual(result.exit_code, 0, f"{what}: killed by a signal\n{result.describe()}")
        t.assertFalse(sanitizer_report(result.stderr), f"{what}\n{result.stderr}")
        if result.exit_code != 0:
            t.assertIn(result.exit_code, DOS_ERRORS, f"{what}\n{result.describe()}")
            lines = RUNTIME_LINE.findall(result.output.decode("utf-8", "replace"))
            t.assertEqual([int(c) for c, _ in lines], [result.exit_code], f"{what}\n{result.describe()}")
            t.assertRegex(result.stderr, r"(?m)^kora: ", what)
        self.count[result.exit_code] += 1


class TruncatedFileTest(unittest.TestCase):
    def test_every_file_cut_short(self):
        outcomes = Outcomes(self)
        for build in map(conference_board, (fh.busy_board, fh.squish_board, fh.new_jam_board)):
            case = Case(self, build)
            files = dict(RECORDS)
            for rel in case.before:
                ext = os.path.splitext(rel)[1]
                if ext in BASES:
                    files[rel] = (1, BASES[ext])
            for rel, (record, extra) in files.items():
                if rel not in case.before:
                    continue
                for n in lengths(len(case.before[rel]), record, extra):
                    board = case.fresh()
                    path = board.root / rel
                    path.write_bytes(path.read_bytes()[:n])
                    with self.subTest(board=build.__name__, file=rel, length=n):
                        outcomes.check(fh.run(board, case.argv, case.root / "cut.log"), f"{rel} cut to {n}")
                        if rel in TAIL_KEPT:
                            after = path.read_bytes()
                            self.assertEqual(len(after), n)
                            whole = n - n % record
                            self.assertEqual(after[whole:], case.before[rel][whole:n], "partial record written")
        print(f"\ntruncated files: {sum(outcomes.count.values())} runs, exit codes {dict(outcomes.count)}",
              file=sys.stderr)


class ResizedWhileWalkedTest(unittest.TestCase):
    """Each file the run reads is cut to nothing, cut to half, or grown by a
    record and a half just before the first, a middle and the last read of it."""

    def test_files_shrink_and_grow_under_the_run(self):
        outcomes = Outcomes(self)
        for build in map(conference_board, (fh.busy_board, fh.squish_board, fh.new_jam_board)):
            case = Case(self, build)
            reads = {}
            for c in fh.numbered(case.calls):
                if c.op == "read":
                    reads.setdefault(c.path, []).append(c.n)
            for rel, ns in reads.items():
                size = len(case.before.get(rel, b""))
                record = RECORDS.get(rel, (64, []))[0]
                growth = case.root / "growth.bin"
                growth.write_bytes(bytes(pattern(record + record // 2, 9)))
                for n in sorted({ns[0], ns[len(ns) // 2], ns[-1]}):
                    for change in ({"size": 0}, {"size": size // 2}, {"append": growth}):
                        board = case.fresh()
                        with self.subTest(board=build.__name__, file=rel, at=n, change=str(change)):
                            result = fh.run(board, case.argv, case.root / "resize.log", at=n, action="resize",
                                            target=board.root / rel, **change)
                            outcomes.check(result, f"{rel} changed at call {n}: {change}")
        print(f"\nfiles resized during the run: {sum(outcomes.count.values())} runs, "
              f"exit codes {dict(outcomes.count)}", file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
