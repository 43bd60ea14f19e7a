#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

The seeds are well-formed boards built with the end-to-end tests' fixture
writer (from the byte layouts, sharing no code with KORA), each cut into the
input layout its target reads (see the comment at the top of each
fuzz/<target>_fuzz.cc). The fuzzer mutates them into the bad input.

    fuzz/make_seeds.py
"""

import shutil
import struct
import sys
from pathlib import Path

TOP = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(TOP / "tests" / "e2e"))
import board_fixture as bf  # noqa: E402

CORPUS = TOP / "fuzz" / "corpus"


def part(data):
    data = bytes(data)
    assert len(data) < 65536
    return struct.pack("<H", len(data)) + data


USERS = [
    bf.User("Sysop", "Ann Keeper", securityLevel=255, acFlags=("4",), userNumber=1, timesCalled=900,
            mCount=40, birthDate="03/14/61", flags1="AZ", lastOnTime=900000000),
    bf.User("Gull", "Ben Harbour", sex="F", securityLevel=20, userNumber=2, timesCalled=3, tCount=-2,
            flags2="K", modeCode=2, optionBits=0x14, birthDate="12/31/79"),
    bf.User("", "", birthDate="", securityLevel=0, statusFlags=bf.STATUS_DELETED, deleteMarker=-1),
    bf.User("X" * 36, "Y" * 36, address="A" * 30, location="L" * 41, voicePhone="9" * 20,
            dataPhone="8" * 41, birthDate="xx/yy/zz", pCount=-1, userNumber=0x7FFFFFFF),
]

CONFERENCES = {"@": "", "A": "S20", "B": "CA&GF", "C": "(S10|L5)!RA", "D": "CD", "E": "%", "Z": "^"}


def rule_file_seeds():
    many = "".join(f"S{i},{i + 1}\r\n" for i in range(30))
    return {
        "basic": "; purge rules\r\nS0,365\r\nS20&!RA,90\r\n",
        "spaces-case": " s 20 & gf , 30 \r\n(l5|xa) ! ra,1\r\n\x1a S0,1\r\n",
        "bad-lines": ",5\r\nS20,\r\nS20,abc\r\nS20,-4\r\nS20,1,2\r\nS20,65536\r\nS20,70000\r\n",
        "line-ends": "S1,1\nS2,2\r\rS3,3\r\n\nS4,4",
        "long": "S" + "1" * 300 + ",7\r\n" + "C" * 60 + ",9\r\n",
        "full-table": many,
    }


def condition_seeds():
    seeds = {}
    ratios = bytes(range(256))
    conferences = bf.conference_file(CONFERENCES)
    texts = ["S20&GF", "(S10|L5)!RA", "CA|CB|CD", "A21&Y600", "VP|XA|XI|XP|XX", "EAFK!EZ", "M5P10T-3",
             "^", "%", "", "((S20", "CZ&(CA|CE)", "!&|", "S", "Y", "A", "LXYZ", "G"]
    for i, text in enumerate(texts):
        for j, user in enumerate(USERS[:2]):
            clock = bytes([18 + i, 10, 13, 3, 30, 0])
            seeds[f"c{i:02d}-u{j}"] = text.encode() + b"\n" + clock + user.record(j) + ratios + conferences
    return seeds


def jam_seed(messages, refuse=0, mask=0, salt=0, jhr_cut=None):
    files = bf.jam_base(messages, salt)
    jhr = files[".JHR"] if jhr_cut is None else files[".JHR"][:jhr_cut]
    return part(files[".JDX"]) + bytes([refuse, mask]) + jhr


def jam_seeds():
    messages = [
        bf.JamMessage("Ann Keeper", "Ben Harbour"),
        bf.JamMessage("Gull", "Sysop", attribute=bf.JAM_MSG_DELETED),
        bf.JamMessage(subfields=[(7, 0, b"MSGID"), (3, 0, b"Ben Harbour"), (2, 0, b"Z" * 300)]),
        bf.JamMessage(subfields=[]),
    ]
    return {
        "base": jam_seed(messages),
        "mark-all": jam_seed(messages, mask=0xFF),
        "mark-no-lock": jam_seed(messages, refuse=0xFF, mask=0xFF),
        "mark-some-locks": jam_seed(messages, refuse=0x0A, mask=0xFF),
        "empty": jam_seed([]),
        "short-header": jam_seed(messages[:1], mask=1, jhr_cut=600),
        "cut-subfields": jam_seed(messages[2:3], mask=1, jhr_cut=1024 + 76 + 20),
    }


def squish_seed(messages, lastread=(), sz_sqhdr=28, refuse=0, mask=0, sqd_cut=None):
    files = bf.squish_base(messages, lastread, sz_sqhdr)
    sqd = files[".SQD"] if sqd_cut is None else files[".SQD"][:sqd_cut]
    return part(files[".SQI"]) + part(files[".SQL"]) + bytes([refuse, mask]) + sqd


def squish_seeds():
    messages = [
        bf.SquishMessage("Ann Keeper", "Ben Harbour"),
        bf.SquishMessage("G" * 36, "Sysop", frameType=1),
        bf.SquishMessage("", "", text=b"hello"),
    ]
    return {
        "base": squish_seed(messages, lastread=(1, 2, 3)),
        "free-all": squish_seed(messages, lastread=(5,), mask=0xFF),
        "free-no-lock": squish_seed(messages, refuse=0xFF, mask=0xFF),
        "free-some-locks": squish_seed(messages, refuse=0x05, mask=0xFF),
        "short-frames": squish_seed(messages, sz_sqhdr=20, mask=0xFF),
        "long-frames": squish_seed(messages, sz_sqhdr=40, mask=0xFF),
        "empty": squish_seed([]),
        "cut-data": squish_seed(messages, sqd_cut=256 + 28 + 100),
        "no-header": squish_seed(messages[:1], sqd_cut=100),
    }


def squish_chain(receivers):
    """A consistent Squish base: frames chained in order, counted and indexed."""
    sqd, sqi, frames = bytearray(256), bytearray(), []
    for n, to in enumerate(receivers):
        ofs = len(sqd)
        xmsg = bytearray(bf.SQUISH_MESSAGE_HEADER_SIZE)
        xmsg[40:40 + len(to)] = to.encode()
        text = b"hi\r\0"
        length = len(xmsg) + len(text)
        sqd += struct.pack("<IIIIIIHH", bf.SQUISH_FRAME_ID, 0, frames[-1] if frames else 0, length, length, 0, 0, 0)
        sqd += xmsg + text
        if frames:
            struct.pack_into("<I", sqd, frames[-1] + 4, ofs)
        frames.append(ofs)
        sqi += struct.pack("<III", ofs, n + 1, 0)
    struct.pack_into("<HHIIIII", sqd, 0, 256, 0, len(frames), len(frames), 0, 0, len(frames) + 1)
    struct.pack_into("<II", sqd, 104, frames[0] if frames else 0, frames[-1] if frames else 0)
    struct.pack_into("<I", sqd, 120, len(sqd))
    struct.pack_into("<H", sqd, 130, 28)
    return bytes(sqi), bytes(sqd)


def append_seeds():
    jam = bf.jam_base([bf.JamMessage("Ann Keeper", "Ben Harbour"),
                       bf.JamMessage(subfields=[(3, 0, b"Zed"), (7, 0, b"KORA 1.0.0")])])
    sqi, sqd = squish_chain(["Ben Harbour", "Zed"])
    pattern_base = bf.squish_base([bf.SquishMessage("Ann Keeper", "Ben Harbour")])
    return {
        "jam-base": bytes([0, 0]) + part(jam[".JDX"]) + part(jam[".JDT"]) + jam[".JHR"],
        "jam-part-record": bytes([0, 0]) + part(jam[".JDX"] + b"\x01\x02\x03") + part(jam[".JDT"]) + jam[".JHR"],
        "jam-busy": bytes([0, 0xFF]) + part(jam[".JDX"]) + part(jam[".JDT"]) + jam[".JHR"],
        "jam-empty": bytes([0, 0]) + part(b"") + part(b""),
        "squish-chain": bytes([1, 0]) + part(sqi) + sqd,
        "squish-empty": bytes([1, 0]) + part(b""),
        "squish-pattern": bytes([1, 0]) + part(pattern_base[".SQI"]) + pattern_base[".SQD"],
    }


def board_seeds():
    config = bf.config_record("/bbs/DATA/", "/bbs/MSGS/", min_ratio=bytes(range(256)))
    users = b"".join(u.record(i) for i, u in enumerate(USERS))
    names = b"".join(bf.name_index_entry(n, r, r) for r, u in enumerate(USERS) for n in (u.handle, u.realName))
    ids = b"".join(bf.id_index_entry(u.userNumber, r) for r, u in enumerate(USERS))
    areas = [bf.Area("EMAIL", "/bbs/DATA/"), bf.Area("ECHO", "", baseType=2, selectionDefault=0),
             bf.Area("C" * 187, "/bbs/DATA/" + "p" * 30, baseType=7), bf.Area("*.*", "/bbs/DATA/"),
             bf.Area("NOWHERE", "C:\\BBS\\MSGS\\")]
    area_file = b"".join(a.record(i) for i, a in enumerate(areas))
    conferences = bf.conference_file(CONFERENCES)

    def board(flags=0, cfg=config, user_bytes=users, cut=None):
        parts = [cfg, user_bytes, names, ids, area_file, conferences]
        if cut is not None:
            parts = [p[: len(p) - cut] for p in parts]
        return bytes([flags]) + b"".join(part(p) for p in parts)

    return {
        "board": board(),
        "forced-path": board(flags=1, cfg=bf.config_record("C:\\ELSEWHERE\\")),
        "truncated": board(cut=5),
        "partial-users": board(user_bytes=users + b"\x01" * 100),
    }


RUN_FILES = ["DATA/USERS.DAT", "DATA/USERS.IDX", "DATA/USERID.IDX", "DATA/VOTING.DAT", "DATA/MACRO.DAT",
             "DATA/SHORTMSG.DAT", "DATA/MAREAS.DAT", "DATA/CONFRENC.DAT", "MSGS/EMAIL.JDX", "MSGS/EMAIL.JHR",
             "MSGS/ECHO.SQI", "MSGS/ECHO.SQL", "MSGS/ECHO.SQD", "MSGS/EMAIL.MSI", "MSGS/ECHO.MSI"]
NOW = 911014200  # 1998-11-14 03:30:00, the fuzz Env's clock


def run_seed(flags, rules, files, refuse=0):
    out = bytes([flags, refuse]) + part(rules.encode())
    for name in RUN_FILES:
        out += b"\xff\xff" if files.get(name) is None else part(files[name])
    return out


def run_seeds():
    day = bf.DAY
    users = [
        bf.User("Sysop", "Ann Keeper", securityLevel=255, acFlags=("4",), userNumber=1, lastOnTime=NOW - 900 * day,
                votes={0: 1, 1: 2}),
        bf.User("Gull", "Ben Harbour", userNumber=2, lastOnTime=NOW - 400 * day, votes={0: 2}),
        bf.User("Tern", "Cat Shore", userNumber=3, lastOnTime=NOW - 10 * day, statusFlags=bf.STATUS_LOCKED_OUT),
        bf.User("Skua", "Dan Reef", userNumber=4, lastOnTime=NOW - 1000 * day, votes={29: 14}),
    ]
    records = [u.record(i) for i, u in enumerate(users)]
    names = b"".join(bf.name_index_entry(n, r, r) for r, u in enumerate(users) for n in (u.handle, u.realName))
    ids = b"".join(bf.id_index_entry(u.userNumber, r) for r, u in enumerate(users))
    votes = b"".join([bf.voting_record(total=3, counts={1: 1, 2: 2}), bf.voting_record(total=1, counts={2: 1}),
                      bf.voting_record(in_use=False)])
    macros = b"".join(bf.owner_record(bf.MACRO_SIZE, n, n) for n in (1, 2, 4, 9))
    shorts = b"".join(bf.owner_record(bf.SHORTMSG_SIZE, n, n) for n in (4, 3, 2))
    areas = b"".join(a.record(i) for i, a in enumerate([
        bf.Area("EMAIL", "/bbs/MSGS/"), bf.Area("ECHO", "/bbs/MSGS/", baseType=2, selectionDefault=0),
        bf.Area("NEW", "")]))
    jam = bf.jam_base([bf.JamMessage("Ann Keeper", "Ben Harbour"), bf.JamMessage("Gull", "Dan Reef"),
                       bf.JamMessage("Cat Shore", "Sysop")])
    squish = bf.squish_base([bf.SquishMessage("Skua", "Tern"), bf.SquishMessage("Ben Harbour", "Ann Keeper")],
                            lastread=(7, 8, 9, 10))
    files = {
        "DATA/USERS.DAT": b"".join(records), "DATA/USERS.IDX": names, "DATA/USERID.IDX": ids,
        "DATA/VOTING.DAT": votes, "DATA/MACRO.DAT": macros, "DATA/SHORTMSG.DAT": shorts,
        "DATA/MAREAS.DAT": areas, "DATA/CONFRENC.DAT": bf.conference_file(CONFERENCES),
        "MSGS/EMAIL.JDX": jam[".JDX"], "MSGS/EMAIL.JHR": jam[".JHR"],
        "MSGS/ECHO.SQI": squish[".SQI"], "MSGS/ECHO.SQL": squish[".SQL"], "MSGS/ECHO.SQD": squish[".SQD"],
        "MSGS/EMAIL.MSI": bf.selection_file([0x0101, 0, 0x0101, 0x0101]), "MSGS/ECHO.MSI": None,
    }
    sparse = {k: v for k, v in files.items() if k in ("DATA/USERS.DAT", "DATA/USERS.IDX", "DATA/USERID.IDX")}
    return {
        "run": run_seed(0, "S0,365\r\n", files),
        "run-conditions": run_seed(0x18, "CA|S255,100\r\n!RA&GF,30\r\nS20,1\r\n", files),
        "run-no-locks": run_seed(0, "S0,300\r\n", files, refuse=0xFF),
        "run-some-locks": run_seed(0, "S0,300\r\n", files, refuse=0x06),
        "run-skips": run_seed(0x07, "S0,1\r\n", files),
        "run-sparse": run_seed(0, "S0,1\r\n", sparse),
    }


def main():
    targets = {
        "rule_file": {k: v.encode("cp437") for k, v in rule_file_seeds().items()},
        "condition": condition_seeds(),
        "append": append_seeds(),
        "jam": jam_seeds(),
        "squish": squish_seeds(),
        "board": board_seeds(),
        "run": run_seeds(),
    }
    for target, seeds in targets.items():
        out = CORPUS / target
        shutil.rmtree(out, ignore_errors=True)
        out.mkdir(parents=True)
        for name, data in seeds.items():
            (out / name).write_bytes(data)
        print(f"{target}: {len(seeds)} seeds")


if __name__ == "__main__":
    main()
