#!/usr/bin/env python3
"""Writes a maximal board for the benchmark and the large-board test.

    make_large_board.py DIR [--email jam|squish] [--users N] [--messages N]
                            [--areas N] [--seed N]

The defaults are the largest board a run meets: 65,536 users of whom about
2,000 match the rule "S0,365" on the day in NOW below, USERS.IDX with both
names of every user, USERID.IDX, 30 voting questions, MACRO.DAT and
SHORTMSG.DAT with a record per user, an e-mail base of 200,000 messages (JAM
or Squish), and 500 areas whose selection files hold a record per user, half
of them Squish areas with a last-read record per user.

The layouts and the filler come from tests/e2e/board_fixture.py; records are
assembled here from cached filler blocks, which keeps a full board to a few
seconds. Run kora on it from DIR/C/BBS with the environment printed by
--print-env (KORA_DRIVE_C, MARIGOLD and KORA_NOW).
"""

import argparse
import calendar
import random
import struct
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e"))
import board_fixture as bf  # noqa: E402

NOW = "2026-06-01 12:00:00"
NOW_SECONDS = calendar.timegm((2026, 6, 1, 12, 0, 0))
RULES = "S0,365\r\n"
QUESTIONS = 30
MATCH_EVERY = 33  # one user in 33 has been away for longer than a year


class Filler:
    """pattern(size, salt) repeats with the salt modulo 251: keep each one."""

    def __init__(self):
        self._cache = {}

    def __call__(self, size, salt):
        key = (size, salt % 251)
        block = self._cache.get(key)
        if block is None:
            block = self._cache[key] = bytes(bf.pattern(size, salt))
        return bytearray(block)


def text_field(buf, offset, value):
    raw = value.encode("cp437")
    buf[offset] = len(raw)
    buf[offset + 1:offset + 1 + len(raw)] = raw


def handle_of(r):
    return f"Caller {r:05d}"


def real_name_of(r):
    return f"Person Number {r}"


def user_records(fill, users, rng):
    """Records of USERS.DAT, and the vote counts they carry per question."""
    out = bytearray()
    counts = [[0] * 15 for _ in range(QUESTIONS)]
    for r in range(users):
        b = fill(bf.USER_SIZE, 40 + r)
        text_field(b, 0, handle_of(r))
        text_field(b, 37, real_name_of(r))
        away_days = 400 + r % 50 if r % MATCH_EVERY == 7 else r % 300
        struct.pack_into("<i", b, 210, NOW_SECONDS - away_days * bf.DAY - r % 3600)
        status = 0
        if r % 997 == 7:
            status = bf.STATUS_LOCKED_OUT  # stays: locked-out users are kept
        b[456:458] = bytes((0, status))
        b[459] = 10 + r % 90
        b[460:463] = bytes(3)
        struct.pack_into("<i", b, 471, r + 1)
        struct.pack_into("<I", b, 478, 0)
        votes = bytearray(30)
        for q in range(QUESTIONS):
            if rng.random() < 0.3:
                answer = rng.randint(1, 14)
                votes[q] = answer
                counts[q][answer] += 1
        b[664:694] = votes
        out += b
    return bytes(out), counts


def name_index(fill, users):
    out = bytearray()
    i = 0
    for r in range(users):
        for name in (handle_of(r), real_name_of(r)):
            b = fill(bf.NAME_INDEX_SIZE, 80 + i)
            text_field(b, 0, name)
            struct.pack_into("<h", b, 37, r if r < 32768 else r - 65536)
            out += b
            i += 1
    return bytes(out)


def id_index(users):
    return b"".join(struct.pack("<ih", r + 1, r if r < 32768 else r - 65536) for r in range(users))


def voting(counts):
    out = bytearray()
    for q in range(QUESTIONS):
        total = min(sum(counts[q]), 0xFFFF)
        out += bf.voting_record(total=total, counts={v: min(counts[q][v], 0xFFFF) for v in range(1, 15)},
                                salt=q)
    return bytes(out)


def owner_file(fill, size, users):
    out = bytearray()
    for r in range(users):
        b = fill(size, 200 + r)
        struct.pack_into("<i", b, 0, r + 1)
        out += b
    return bytes(out)


def mail_names(rng, users, messages):
    """(sender, receiver) per message: mostly users who stay, some who go."""
    pairs = []
    for _ in range(messages):
        a, b = rng.randrange(users), rng.randrange(users)
        pick = rng.random()
        sender = real_name_of(a) if pick < 0.5 else handle_of(a)
        receiver = handle_of(b) if pick < 0.5 else real_name_of(b).upper()
        pairs.append((sender, receiver))
    return pairs


def jam_files(fill, pairs):
    info = fill(bf.JAM_HEADER_INFO_SIZE, 300)
    info[0:4] = b"JAM\0"
    struct.pack_into("<IIIII", info, 4, 1000000, 7, len(pairs), 0xFFFFFFFF, 1)
    jhr = bytearray(info)
    jdx = bytearray()
    jdt = bytearray()
    for n, (sender, receiver) in enumerate(pairs):
        s, r = sender.encode("cp437"), receiver.encode("cp437")
        subs = struct.pack("<HHI", 2, 0, len(s)) + s + struct.pack("<HHI", 3, 0, len(r)) + r
        text = b"Hello.\r"
        h = fill(bf.JAM_MESSAGE_HEADER_SIZE, 320 + n)
        h[0:4] = b"JAM\0"
        struct.pack_into("<HHI", h, 4, 1, 0, len(subs))
        struct.pack_into("<I", h, 52, 0)
        struct.pack_into("<II", h, 60, len(jdt), len(text))
        jdx += struct.pack("<II", bf.name_crc(r.lower()), len(jhr))
        jhr += h
        jhr += subs
        jdt += text
    return {".JHR": bytes(jhr), ".JDX": bytes(jdx), ".JDT": bytes(jdt), ".JLR": b""}


def squish_name(fill, value, salt):
    raw = value.encode("cp437")
    return raw + b"\0" + fill(35 - len(raw), salt)


def squish_files(fill, pairs, lastread=b""):
    header = fill(bf.SQUISH_BASE_HEADER_SIZE, 400)
    struct.pack_into("<H", header, 0, bf.SQUISH_BASE_HEADER_SIZE)
    struct.pack_into("<H", header, 130, bf.SQUISH_FRAME_HEADER_SIZE)
    sqd = bytearray(header)
    sqi = bytearray()
    text = b"Hello.\r"
    body = bf.SQUISH_MESSAGE_HEADER_SIZE + len(text)
    for n, (sender, receiver) in enumerate(pairs):
        ofs = len(sqd)
        frame = fill(bf.SQUISH_FRAME_HEADER_SIZE, 420 + n)
        struct.pack_into("<I", frame, 0, bf.SQUISH_FRAME_ID)
        struct.pack_into("<II", frame, 12, body, body)
        struct.pack_into("<H", frame, 24, 0)
        msg = fill(bf.SQUISH_MESSAGE_HEADER_SIZE, 440 + n)
        msg[4:40] = squish_name(fill, sender, len(sender))
        msg[40:76] = squish_name(fill, receiver, len(receiver))
        sqd += frame
        sqd += msg
        sqd += text
        sqi += struct.pack("<III", ofs, n + 1, bf.name_crc(receiver.encode("cp437").lower()))
    struct.pack_into("<I", sqd, 120, len(sqd))
    return {".SQD": bytes(sqd), ".SQI": bytes(sqi), ".SQL": lastread}


def area_record(fill, name, base_type, selection_default, salt):
    b = fill(bf.AREA_SIZE, 240 + salt)
    text_field(b, 41, "C:\\BBS\\MSGS\\")
    text_field(b, 82, name)
    b[270] = base_type
    b[330] = selection_default
    return bytes(b)


def write(root, email="jam", users=65536, messages=200000, areas=500, seed=1):
    fill = Filler()
    rng = random.Random(seed)
    board = bf.Board(root)
    for d in (board.data_dir, board.msgs_dir):
        d.mkdir(parents=True, exist_ok=True)
    put = bf.Board._put
    put(board.bbs_dir / "CONFIG.MG", bf.config_record(board.data_path, board.message_path))
    put(board.bbs_dir / "KORA.CFG", RULES.encode())
    records, counts = user_records(fill, users, rng)
    put(board.data_dir / "USERS.DAT", records)
    put(board.data_dir / "USERS.IDX", name_index(fill, users))
    put(board.data_dir / "USERID.IDX", id_index(users))
    put(board.data_dir / "VOTING.DAT", voting(counts))
    put(board.data_dir / "CONFRENC.DAT", bf.conference_file())
    put(board.data_dir / "MACRO.DAT", owner_file(fill, bf.MACRO_SIZE, users))
    put(board.data_dir / "SHORTMSG.DAT", owner_file(fill, bf.SHORTMSG_SIZE, users))

    email_type = 2 if email == "squish" else 1
    area_bytes = bytearray()
    selection = b"".join(struct.pack("<H", 0x0101 if r % 5 else 0) for r in range(users))
    lastread = b"".join(struct.pack("<I", r % 1000) for r in range(users))
    empty_squish = squish_files(fill, [], lastread)
    for i in range(areas):
        name = "EMAIL" if i == 0 else f"AREA{i:04d}"
        # Half the areas are Squish; the e-mail area has the chosen kind.
        base_type = email_type if i == 0 else (2 if i % 2 == (email_type % 2) else 1)
        area_bytes += area_record(fill, name, base_type, 1 + i % 2, i)
        put(board.msgs_dir / f"{name}.MSI", selection)
        if i == 0:
            continue
        if base_type == 2:
            for ext, data in empty_squish.items():
                put(board.msgs_dir / f"{name}{ext}", data)
    put(board.data_dir / "MAREAS.DAT", bytes(area_bytes))

    pairs = mail_names(rng, users, messages)
    files = jam_files(fill, pairs) if email_type == 1 else squish_files(fill, pairs, lastread)
    for ext, data in files.items():
        put(board.msgs_dir / f"EMAIL{ext}", data)
    return board, pairs


def leaving_users(users):
    """Record numbers of the users the rule deletes, in record order."""
    return [r for r in range(users) if r % MATCH_EVERY == 7 and r % 997 != 7][:2000]


def run_env(root):
    board = bf.Board(root)
    return dict(board.env(), KORA_NOW=NOW)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("dir")
    p.add_argument("--email", choices=("jam", "squish"), default="jam")
    p.add_argument("--users", type=int, default=65536)
    p.add_argument("--messages", type=int, default=200000)
    p.add_argument("--areas", type=int, default=500)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--print-env", action="store_true", help="print the run's environment as NAME=VALUE lines")
    a = p.parse_args()
    if not 1 <= a.users <= 65536 or a.areas < 1 or a.messages < 0:
        p.error("users 1..65536, at least one area, messages >= 0")
    write(a.dir, a.email, a.users, a.messages, a.areas, a.seed)
    if a.print_env:
        for k, v in run_env(a.dir).items():
            print(f"{k}={v}")


if __name__ == "__main__":
    main()
