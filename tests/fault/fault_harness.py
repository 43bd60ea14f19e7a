"""Runs kora under the test-only interposed layer fail_shim.c (LD_PRELOAD),
which numbers the program's file calls on the board, logs them with every byte
written, and makes one of them fail (or raises SIGINT there, or resizes a file).

A board's expected state at any call is the board before the run with the
creates and writes that the clean run completed before that call replayed on
it, so a run that fails there must leave exactly that."""

import errno
import hashlib
import os
import subprocess
import sys
import tempfile
from dataclasses import dataclass
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "e2e"))

from board_fixture import (DAY, Area, JamMessage, SquishMessage, User,  # noqa: E402
                           voting_record)
import kora_runner  # noqa: E402

SOURCE = HERE / "fail_shim.c"
SHORT_WRITE = 0  # KORA_FAULT_ERRNO 0 on a write: half the bytes, then a full disk

# A fixed moment for every run, so the clean run and the failing runs make
# the same calls in the same order.
NOW = "2024-06-01 12:00:00"
NOW_UNIX = 1717243200


def shim_library():
    """The shim, built once per source version into the temporary directory."""
    digest = hashlib.sha1(SOURCE.read_bytes()).hexdigest()[:12]
    lib = Path(tempfile.gettempdir()) / f"kora-fail-shim-{os.getuid()}-{digest}.so"
    if not lib.exists():
        tmp = lib.with_suffix(f".{os.getpid()}.tmp")
        subprocess.run(["gcc", "-shared", "-fPIC", "-O1", "-o", str(tmp), str(SOURCE), "-ldl"], check=True)
        os.replace(tmp, lib)
    return str(lib)


@dataclass
class Call:
    n: int          # 0 for lock calls, which are not numbered
    op: str         # open create size read write close lock unlock
    path: str       # relative to the board's root
    offset: int
    length: int
    result: int     # return value, or -errno
    data: bytes     # bytes written (writes that succeeded in part or whole)


def parse_log(path):
    calls = []
    if not os.path.exists(path):
        return calls
    # Only whole lines: the run may be writing the last one.
    for line in Path(path).read_text().split("\n")[:-1]:
        f = line.split(" ")
        data = bytes.fromhex(f[6]) if len(f) > 6 else b""
        calls.append(Call(int(f[0]), f[1], f[2], int(f[3]), int(f[4]), int(f[5]), data))
    return calls


def numbered(calls):
    return [c for c in calls if c.n > 0]


def replay(before, calls, upto, failed_log=()):
    """The board snapshot after the creates and writes of the clean run's calls
    numbered below upto, plus what the failing run's log shows the call upto
    itself put on the disk (the first half of a short write)."""
    state = dict(before)
    done = [c for c in calls if 0 < c.n < upto] + [c for c in failed_log if c.n == upto]
    for c in done:
        if c.result < 0:
            continue
        if c.op == "create":
            state[c.path] = b""
        elif c.op == "write" and c.data:
            old = bytearray(state.get(c.path, b""))
            if len(old) < c.offset:
                old += bytes(c.offset - len(old))
            old[c.offset:c.offset + len(c.data)] = c.data
            state[c.path] = bytes(old)
    return state


def run(board, argv, log, tty=False, keys=None, timeout=60, **fault):
    """kora on the board under the shim. fault: at, errno, action, target, size,
    append, delay_us (KORA_FAULT_* variables)."""
    env = board.env(KORA_NOW=NOW, LD_PRELOAD=shim_library(), KORA_FAULT_DIR=str(board.root),
                    KORA_FAULT_LOG=str(log))
    # A sanitizer build checks that its runtime comes first; the shim must.
    asan = os.environ.get("ASAN_OPTIONS", "")
    env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "verify_asan_link_order=0"
    for k, v in fault.items():
        if v is not None:
            env["KORA_FAULT_" + k.upper()] = str(v)
    if os.path.exists(log):
        os.unlink(log)
    return kora_runner.run(argv, env=env, cwd=str(board.bbs_dir), tty=tty, keys=keys, timeout=timeout)


# What the program reports for a host error on each kind of call.
def dos_error(op, err):
    if op in ("open", "create"):
        return {errno.ENOENT: 2, errno.EACCES: 5, errno.EROFS: 5, errno.EMFILE: 4}.get(err, 5)
    if op in ("size", "read"):
        return {errno.EACCES: 5}.get(err, 100)
    if op == "write":
        return {errno.EACCES: 5, errno.EROFS: 5}.get(err, 101)
    return 101  # close


MAIL = [("Ann", "Ben"), ("Eve", "Ann"), ("Dan Dark", "Eve"), ("Cat", "Fay")]


def busy_board(board, email_type=1, users=None):
    """A board on which every pass has work: three of six users go (two of
    them voted), the e-mail base has mail to and from them, the other area
    is of the other kind, Squish last-read records exist, and macros and short
    messages belong to kept and deleted users alike. With a JAM e-mail base
    both areas have selection files; with a Squish one the second area's
    selection file is missing."""
    active, gone = NOW_UNIX - 10 * DAY, NOW_UNIX - 400 * DAY
    board.users = users or [
        User(handle="Ann", realName="Ann Ash", userNumber=1, lastOnTime=active),
        User(handle="Ben", realName="Ben Black", userNumber=2, lastOnTime=gone, votes={0: 2}),
        User(handle="Cat", realName="Cat Crow", userNumber=3, lastOnTime=active, votes={0: 1}),
        User(handle="Dan", realName="Dan Dark", userNumber=4, lastOnTime=gone, votes={0: 1, 1: 3}),
        User(handle="Eve", realName="Eve Elm", userNumber=5, lastOnTime=active),
        User(handle="Fay", realName="Fay Field", userNumber=6, lastOnTime=gone),
    ]
    board.rules = "S0,365\r\n"
    board.votes = [voting_record(total=3, counts={1: 2, 2: 1}), voting_record(total=1, counts={3: 1}, salt=1)]
    board.conferences = {}
    board.macros = [1, 2, 3, 4]
    board.short_messages = [6, 5, 4]
    board.areas = [Area("EMAIL", baseType=email_type, selectionDefault=1),
                   Area("LOCAL", baseType=3 - email_type, selectionDefault=0)]
    board.selections = {"EMAIL": [0x0A0B, 0x0C0D, 0x0E0F, 0x1011, 0x1213, 0x1415]}
    if email_type == 1:
        board.selections["LOCAL"] = [0x2122, 0x2324, 0x2526, 0x2728]
        board.jam = {"EMAIL": [JamMessage(s, r) for s, r in MAIL]}
        board.squish = {"LOCAL": ([SquishMessage("Ben", "Ann")], [7, 8, 9, 10, 11, 12])}
    else:
        board.jam = {"LOCAL": [JamMessage("Ben", "Ann")]}
        board.squish = {"EMAIL": ([SquishMessage(s, r) for s, r in MAIL], [7, 8, 9, 10, 11, 12])}
    return board.write()


def straddle_board(board, email_type=1):
    """A board whose deleted users (numbers 12, 11, 0 and 2, in record order)
    straddle the end of ten-record selection and last-read files: one run
    skips 12, appends 11's last-read record and leaves 0 alone. USERS.IDX
    holds Lee's name twice and USERID.IDX his number twice; macros and short
    messages of user number 0 and of deleted users lie between the others.
    The e-mail base (JAM, or Squish with `email_type` 2) has mail to and from
    them, and the Squish area has the ten last-read records."""
    active, gone = NOW_UNIX - 10 * DAY, NOW_UNIX - 400 * DAY
    users = [
        User(handle="Ann", realName="Ann Ash", userNumber=1, lastOnTime=active),
        User(handle="Lee", realName="Lee Lark", userNumber=12, lastOnTime=gone, votes={0: 2}),
        User(handle="Kim", realName="Kim Kite", userNumber=11, lastOnTime=gone),
        User(handle="Zed", realName="Zed Zinc", userNumber=0, lastOnTime=gone),
        User(handle="Eve", realName="Eve Elm", userNumber=5, lastOnTime=active),
        User(handle="Ben", realName="Ben Black", userNumber=2, lastOnTime=gone, votes={0: 1}),
    ]
    busy_board(board, email_type=email_type, users=users)
    board.name_index = [(n, r) for r, u in enumerate(users) for n in (u.handle, u.realName)] + [("Lee", 1)]
    board.id_index = [(u.userNumber, r) for r, u in enumerate(users)] + [(12, 1)]
    board.macros = [1, 12, 0, 11, 0]
    board.short_messages = [12, 5, 0, 2]
    board.selections = {"EMAIL": list(range(0x0101, 0x010B)), "LOCAL": list(range(0x0201, 0x020B))}
    mail = [("Lee", "Ann"), ("Ann", "Kim"), ("Zed", "Lee"), ("Eve", "Ann"), ("Ben", "Zed")]
    if email_type == 1:
        board.jam = {"EMAIL": [JamMessage(s, r) for s, r in mail]}
        board.squish = {"LOCAL": ([SquishMessage("Ben", "Ann")], list(range(1, 11)))}
    else:
        board.squish = {"EMAIL": ([SquishMessage(s, r) for s, r in mail], list(range(1, 11)))}
        board.jam = {"LOCAL": [JamMessage("Ben", "Ann")]}
    return board.write()


def straddle_squish_board(board):
    """straddle_board with a Squish e-mail base."""
    return straddle_board(board, email_type=2)


def squish_board(board):
    """busy_board with a Squish e-mail base whose last-read file is missing,
    so the run creates it."""
    busy_board(board, email_type=2)
    (board.msgs_dir / "EMAIL.SQL").unlink()
    return board


def new_jam_board(board):
    """busy_board whose JAM e-mail base does not exist yet: the run creates it."""
    busy_board(board)
    for ext in (".JHR", ".JDX", ".JDT", ".JLR"):
        (board.msgs_dir / ("EMAIL" + ext)).unlink()
    return board
