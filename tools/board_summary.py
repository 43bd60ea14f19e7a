#!/usr/bin/env python3
"""Says what a run of KORA changed on a board, by comparing the board with an
untouched copy of it.

    tools/board_summary.py BEFORE AFTER

BEFORE and AFTER are directories holding the same board (for the demo:
sample/ and the copy KORA ran on). Files are recognised by their names, in
any case, wherever they lie below the two directories: the users deleted
(USERS.DAT), index entries detached (USERS.IDX, USERID.IDX), questions
recounted (VOTING.DAT), macro and short-message records wiped, e-mail marked
deleted in JAM (*.JHR) and Squish (*.SQD) bases, selection records (*.MSI)
and Squish last-read records (*.SQL) reset. KORA's own journal of the run
(KORA.JNL in the data directory) is named apart; any other difference, and a
file added or removed, is listed as such.
"""

import os
import struct
import sys
from pathlib import Path

USER_SIZE = 694
STATUS_DELETED = 0x02
VOTING_SIZE = 1174
RECORD_SIZES = {"USERS.DAT": USER_SIZE, "USERID.IDX": 6, "USERS.IDX": 39, "VOTING.DAT": VOTING_SIZE,
                "MACRO.DAT": 968, "SHORTMSG.DAT": 165, ".MSI": 2, ".SQL": 4}
JAM_MSG_DELETED = 0x80000000
FRAME_FREE = 1
JOURNAL = "KORA.JNL"


def files_below(root):
    root = Path(root)
    out = {}
    for dirpath, _, names in os.walk(root):
        for n in names:
            p = Path(dirpath) / n
            out[p.relative_to(root).as_posix()] = p.read_bytes()
    return out


def kind_of(rel):
    name = rel.rsplit("/", 1)[-1].upper()
    if name in RECORD_SIZES:
        return name
    ext = name[name.rfind("."):] if "." in name else ""
    return ext


def changed_records(a, b, size):
    """Numbers of the records that differ, records past the shorter end included."""
    n = max(len(a), len(b)) // size
    return [i for i in range(n) if a[i * size:(i + 1) * size] != b[i * size:(i + 1) * size]]


def u16(data, at):
    return struct.unpack_from("<H", data, at)[0]


def i32(data, at):
    return struct.unpack_from("<i", data, at)[0]


def u32(data, at):
    return struct.unpack_from("<I", data, at)[0]


def cstring(field):
    return field.split(b"\0", 1)[0].decode("cp437")


def text(data, at):
    return data[at + 1:at + 1 + data[at]].decode("cp437")


def sibling(rel, ext):
    """The file of the same base with another extension, in the same case."""
    return rel[:-3] + (ext if rel[-3:].isupper() else ext.lower())


def jam_marked(files_a, files_b, jhr):
    """Messages of a JAM base whose deleted bit this run set, by index number."""
    index = files_b.get(sibling(jhr, "JDX"), b"")
    a, b = files_a[jhr], files_b[jhr]
    out = []
    for n in range(len(index) // 8):
        h = u32(index, n * 8 + 4)
        if 1024 <= h and h + 56 <= min(len(a), len(b)):
            if not u32(a, h + 52) & JAM_MSG_DELETED and u32(b, h + 52) & JAM_MSG_DELETED:
                out.append(n)
    return out


def squish_marked(files_a, files_b, sqd):
    """Messages of a Squish base whose frame this run typed free, by index number."""
    index = files_b.get(sibling(sqd, "SQI"), b"")
    a, b = files_a[sqd], files_b[sqd]
    out = []
    for n in range(len(index) // 12):
        ofs = u32(index, n * 12)
        if ofs + 26 <= min(len(a), len(b)) and u16(a, ofs + 24) != FRAME_FREE and u16(b, ofs + 24) == FRAME_FREE:
            out.append(n)
    return out


def summarize(before, after):
    """What changed between the two board directories, as plain data:
    deletedUsers  [{record, userNumber, handle}] (user number as it was)
    records       {path: [record numbers changed]} for the record files
    votes         [{question, totalBefore, totalAfter}]
    messages      {path of .JHR or .SQD: [message numbers newly marked]}
    journal       [paths of KORA's journal that the run wrote or changed]
    other         [descriptions of every other difference]"""
    a_files, b_files = files_below(before), files_below(after)
    out = {"deletedUsers": [], "records": {}, "votes": [], "messages": {}, "journal": [], "other": [],
           "userCount": 0}
    for rel in sorted(b_files):
        if rel.rsplit("/", 1)[-1].upper() == JOURNAL and a_files.get(rel) != b_files[rel]:
            out["journal"].append(rel)
            a_files.pop(rel, None)
            del b_files[rel]
    for rel in sorted(set(a_files) - set(b_files)):
        out["other"].append(f"{rel} removed")
    for rel in sorted(set(b_files) - set(a_files)):
        out["other"].append(f"{rel} added")
    for rel in sorted(set(a_files) & set(b_files)):
        a, b = a_files[rel], b_files[rel]
        kind = kind_of(rel)
        if kind == "USERS.DAT":
            out["userCount"] = len(a) // USER_SIZE
        if a == b:
            continue
        if kind in RECORD_SIZES:
            size = RECORD_SIZES[kind]
            changed = changed_records(a, b, size)
            if len(a) != len(b):
                out["other"].append(f"{rel} grew or shrank from {len(a)} to {len(b)} bytes")
            out["records"][rel] = changed
            if kind == "USERS.DAT":
                for r in changed:
                    old, new = a[r * size:(r + 1) * size], b[r * size:(r + 1) * size]
                    if len(new) == size and not old[457] & STATUS_DELETED and new[457] & STATUS_DELETED:
                        out["deletedUsers"].append(
                            {"record": r, "userNumber": i32(old, 471), "handle": text(old, 0)})
            if kind == "VOTING.DAT":
                for q in changed:
                    if (q + 1) * size <= min(len(a), len(b)):
                        out["votes"].append({"question": q, "totalBefore": u16(a, q * size + 163),
                                             "totalAfter": u16(b, q * size + 163)})
        elif kind == ".JHR":
            out["messages"][rel] = jam_marked(a_files, b_files, rel)
        elif kind == ".SQD":
            out["messages"][rel] = squish_marked(a_files, b_files, rel)
        else:
            out["other"].append(f"{rel} changed")
    return out


def describe(s):
    """The summary as the demo prints it."""
    lines = []
    users = s["deletedUsers"]
    lines.append(f"Users deleted: {len(users)} of {s['userCount']}")
    for i in range(0, len(users), 2):
        pair = users[i:i + 2]
        lines.append("  " + "".join(f"record {u['record']:3}  user {u['userNumber']:3}  {u['handle']:<24}"
                                    for u in pair).rstrip())

    def name(rel):
        return rel.rsplit("/", 1)[-1]

    rows = []
    for rel, changed in s["records"].items():
        kind = kind_of(rel)
        what = {"USERS.DAT": "user records marked deleted",
                "USERID.IDX": "entries detached (record reference -1)",
                "USERS.IDX": "entries detached (record reference -1)",
                "VOTING.DAT": "questions with votes taken off",
                "MACRO.DAT": "macro records wiped",
                "SHORTMSG.DAT": "short-message records wiped",
                ".MSI": "selection records reset",
                ".SQL": "last-read records reset"}.get(kind, "records changed")
        rows.append((name(rel), f"{len(changed):4} {what}"))
        if kind == "VOTING.DAT":
            rows.extend(("", f"     question {v['question'] + 1}: {v['totalBefore']} votes, now {v['totalAfter']}")
                        for v in s["votes"])
    for rel, marked in s["messages"].items():
        fmt = "JAM" if kind_of(rel) == ".JHR" else "Squish"
        rows.append((name(rel), f"{len(marked):4} messages marked deleted ({fmt} base)"))
    lines.append("")
    lines.append("Records changed:")
    for file, what in rows:
        lines.append(f"  {file:<13}{what}")
    for rel in s["journal"]:
        lines.append(f"  {name(rel):<13}     KORA's journal of this run (not a board file)")
    if s["other"]:
        lines.append("")
        lines.append("Other differences:")
        lines.extend("  " + o for o in s["other"])
    return "\n".join(lines)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    print(describe(summarize(argv[1], argv[2])))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
