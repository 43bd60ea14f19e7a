"""A run on a generated board, large enough that every walking pass reads
through several read-ahead windows, checked byte for byte against what the
board's layouts say the run must leave, worked out here from the files as
generated (never with the program's own code)."""

import struct
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
import make_large_board as mlb  # noqa: E402
from board_fixture import DATA, MSGS, Board, deleted_record  # noqa: E402
from kora_runner import run  # noqa: E402

USERS, MESSAGES, AREAS = 1500, 4000, 6


def expected_files(before, email, pairs):
    want = dict(before)
    gone = mlb.leaving_users(USERS)
    numbers = {r + 1 for r in gone}

    def edit(rel, offset, data):
        b = bytearray(want[rel])
        b[offset:offset + len(data)] = data
        want[rel] = bytes(b)

    for r in gone:
        at = r * 694
        record = want[DATA + "USERS.DAT"][at:at + 694]
        edit(DATA + "USERS.DAT", at, deleted_record(record))
        for q, v in enumerate(record[664:694]):
            if v:
                rec = q * 1174
                vote = bytearray(want[DATA + "VOTING.DAT"][rec:rec + 1174])
                total, count = struct.unpack_from("<H", vote, 163)[0], struct.unpack_from("<H", vote, 290 + 63 * v)[0]
                struct.pack_into("<H", vote, 163, total - 1)
                struct.pack_into("<H", vote, 290 + 63 * v, count - 1)
                edit(DATA + "VOTING.DAT", rec, vote)
        for i in (2 * r, 2 * r + 1):
            edit(DATA + "USERS.IDX", i * 39 + 37, b"\xff\xff")
        edit(DATA + "USERID.IDX", r * 6 + 4, b"\xff\xff")
        edit(DATA + "MACRO.DAT", r * 968, bytes(968))
        edit(DATA + "SHORTMSG.DAT", r * 165, bytes(165))

    names = {n.upper() for r in gone for n in (mlb.handle_of(r), mlb.real_name_of(r))}
    marked = [n for n, (s, t) in enumerate(pairs) if s.upper() in names or t.upper() in names]
    if email == "jam":
        jdx = want[MSGS + "EMAIL.JDX"]
        for n in marked:
            h = struct.unpack_from("<I", jdx, n * 8 + 4)[0]
            attr = struct.unpack_from("<I", want[MSGS + "EMAIL.JHR"], h + 52)[0]
            edit(MSGS + "EMAIL.JHR", h + 52, struct.pack("<I", attr | 0x80000000))
        mod, active = struct.unpack_from("<II", want[MSGS + "EMAIL.JHR"], 8)
        edit(MSGS + "EMAIL.JHR", 8, struct.pack("<II", mod + len(marked), active - len(marked)))
    else:
        sqi = want[MSGS + "EMAIL.SQI"]
        for n in marked:
            ofs = struct.unpack_from("<I", sqi, n * 12)[0]
            edit(MSGS + "EMAIL.SQD", ofs + 24, b"\x01\x00")

    areas = want[DATA + "MAREAS.DAT"]
    for i in range(len(areas) // 380):
        area = areas[i * 380:(i + 1) * 380]
        name = area[83:83 + area[82]].decode()
        value = b"\x00\x00" if area[330] == 1 else b"\x01\x01"
        for u in numbers:
            edit(MSGS + f"{name}.MSI", (u - 1) * 2, value)
        if area[270] == 2:
            for u in numbers:
                edit(MSGS + f"{name}.SQL", (u - 1) * 4, b"\xff\xff\xff\xff")
    return want


class LargeBoardTest(unittest.TestCase):
    def test_every_file_as_the_layouts_say(self):
        for email in ("jam", "squish"):
            with self.subTest(email=email), tempfile.TemporaryDirectory(prefix="kora-large-") as root:
                board, pairs = mlb.write(root, email, USERS, MESSAGES, AREAS)
                before = board.snapshot()
                r = run(["KORA.CFG"], env=mlb.run_env(root), cwd=board.bbs_dir, tty=False)
                self.assertEqual(r.exit_code, 0, r.describe())
                gone = len(mlb.leaving_users(USERS))
                self.assertIn(f"{gone} users deleted.", r.transcript())
                after = board.snapshot()
                want = expected_files(before, email, pairs)
                self.assertEqual(sorted(after), sorted(want))
                for rel in sorted(want):
                    if after[rel] != want[rel]:
                        a, w = after[rel], want[rel]
                        first = next((i for i in range(min(len(a), len(w))) if a[i] != w[i]), min(len(a), len(w)))
                        self.fail(f"{rel} differs first at offset {first} (lengths {len(a)}, {len(w)})")
                # The same rules again change nothing.
                again = run(["KORA.CFG"], env=mlb.run_env(root), cwd=board.bbs_dir, tty=False)
                self.assertEqual(again.exit_code, 0, again.describe())
                self.assertEqual(Board(root).snapshot(), after)


if __name__ == "__main__":
    unittest.main()
