"""The repair passes of the real program, checked on the whole board at once:
after a run every file must equal the board before the run with exactly the
repairs applied (index entries detached, owner records zeroed, e-mail marked,
selection and last-read records reset) and not one byte more."""

import struct
import unittest

from board_fixture import (DATA, DAY, ID_INDEX_SIZE, JAM_MSG_DELETED, MACRO_SIZE, MSGS,
                           NAME_INDEX_SIZE, SHORTMSG_SIZE, SQUISH_FRAME_ID, USER_SIZE, Area,
                           JamMessage, SquishMessage, User, deleted_record, diff, jam_attribute,
                           jam_counters, jam_header_offsets, local_now, squish_frame_offsets,
                           temp_board)
from kora_runner import run
from kora_screens import PASS_HEADERS, PASS_ORDER

DELETED = {1: 2, 3: 4, 5: 6}  # record -> user number of the users the rule S0,365 deletes


def six_users():
    now = local_now()
    active, gone = now - 10 * DAY, now - 400 * DAY
    return [
        User(handle="Ann", realName="Ann Ash", userNumber=1, lastOnTime=active),
        User(handle="Ben", realName="Ben Black", userNumber=2, lastOnTime=gone),
        User(handle="Cat", realName="Cat Crow", userNumber=3, lastOnTime=active),
        User(handle="dan", realName="Dan Dark", userNumber=4, lastOnTime=gone),
        User(handle="Eve", realName="Eve Elm", userNumber=5, lastOnTime=active),
        User(handle="Fay", realName="Fay Field", userNumber=6, lastOnTime=gone),
    ]


# (sender, receiver, marked): names are compared upper-cased, by name only
MAIL = [
    ("Ann", "Ben", True),          # to a deleted handle
    ("Eve", "Ann", False),
    ("DAN DARK", "Eve", True),     # from a deleted real name in other letters
    ("Fay", "dan", True),          # between two deleted users
    ("Cat", "fay field", True),
    ("Eve", "Cat", False),
]
JAM_EXTRA = [
    (JamMessage(subfields=[]), False),                                          # no names at all
    (JamMessage(subfields=[(2, 0, "Eve"), (3, 5, "Ben"), (3, 0, "Ann")]), True),  # first receiver, hiId ignored
    (JamMessage(subfields=[(2, 0, "Eve"), (3, 0, "Ann"), (3, 0, "Ben")]), False),
    (JamMessage(subfields=[(5, 0, "Q" * 300), (2, 0, "Ben"), (3, 0, "Ann")]), True),  # behind long data
    (JamMessage("Eve", "Ann", attribute=0x80000001), False),
    (JamMessage("Ben", "Ann", attribute=0x80000000), True),  # already deleted: no counter changes
]
SQUISH_EXTRA = [
    (SquishMessage("Eve", b"B" * 36), False),                       # 36 bytes without a zero
    (SquishMessage("Ben", "Ann", frameId=0x12345678), True),        # written back with the frame id
    (SquishMessage("", "Ann"), False),
]


def repair_board(test, email_type):
    """Area 0 is the e-mail base (JAM 1 or Squish 2), area 1 a base of the
    other kind, area 2 a JAM area with neither base files nor a selection file."""
    board = temp_board(test)
    board.users = six_users()
    board.rules = "S0,365\r\n"
    users = board.users
    board.name_index = [(n, r) for r, u in enumerate(users) for n in (u.handle, u.realName)] + [
        ("BEN BLACK", 1), ("Stranger", 9), ("DAN", 4)]
    board.id_index = [(u.userNumber, r) for r, u in enumerate(users)] + [(4, 8), (9, 9)]
    board.macros = [1, 2, 3, 4, 2, 0]
    board.short_messages = [6, 5, 4]
    other = "LOCAL"
    board.areas = [Area("EMAIL", baseType=email_type, selectionDefault=1),
                   Area(other, baseType=3 - email_type, selectionDefault=0),
                   Area("NOMSI", baseType=1)]
    board.selections = {"EMAIL": [0x0A0B, 0x0C0D, 0x0E0F, 0x1011, 0x1213],
                        other: [0x2122, 0x2324, 0x2526, 0x2728, b"\x29"]}  # odd last byte
    jam = [JamMessage(s, r) for s, r, _ in MAIL] + [m for m, _ in JAM_EXTRA]
    squish = [SquishMessage(s, r) for s, r, _ in MAIL] + [m for m, _ in SQUISH_EXTRA]
    if email_type == 1:
        board.jam = {"EMAIL": jam, other: [JamMessage("Ben", "Fay")]}
        board.squish = {other: ([SquishMessage("Ben", "Fay")], [7, 8, 9])}
    else:
        board.jam = {other: [JamMessage("Ben", "Fay")]}
        board.squish = {"EMAIL": (squish, [7, 8, 9])}
    return board.write()


def put(snap, path, offset, data):
    b = bytearray(snap[path])
    b[offset:offset + len(data)] = data
    snap[path] = bytes(b)


def expected_board(before, board, email_type, switches):
    """The board after the run, built from the board before it."""
    snap = dict(before)
    users = board.users
    for r in DELETED:
        put(snap, DATA + "USERS.DAT", r * USER_SIZE, deleted_record(before[DATA + "USERS.DAT"][
            r * USER_SIZE:(r + 1) * USER_SIZE]))
    gone_names = {n.upper() for r in DELETED for n in (users[r].handle, users[r].realName)}
    for i, (name, _) in enumerate(board.name_index):
        if name.upper() in gone_names:
            put(snap, DATA + "USERS.IDX", i * NAME_INDEX_SIZE + 37, b"\xff\xff")
    for i, (number, _) in enumerate(board.id_index):
        if number in DELETED.values():
            put(snap, DATA + "USERID.IDX", i * ID_INDEX_SIZE + 4, b"\xff\xff")
    for i, owner in enumerate(board.macros):
        if owner in DELETED.values():
            put(snap, DATA + "MACRO.DAT", i * MACRO_SIZE, bytes(MACRO_SIZE))
    if "/S" not in switches:
        for i, owner in enumerate(board.short_messages):
            if owner in DELETED.values():
                put(snap, DATA + "SHORTMSG.DAT", i * SHORTMSG_SIZE, bytes(SHORTMSG_SIZE))
    if "/E" not in switches:
        marked = [m for _, _, m in MAIL] + [m for _, m in (JAM_EXTRA if email_type == 1 else SQUISH_EXTRA)]
        if email_type == 1:
            # a message that becomes deleted also counts in the header block:
            # modCounter up by one, activeMsgs down by one
            jhr = MSGS + "EMAIL.JHR"
            mod, active = jam_counters(snap[jhr])
            for ofs, m in zip(jam_header_offsets(before[MSGS + "EMAIL.JDX"]), marked):
                attr = jam_attribute(snap[jhr], ofs)
                if m and not attr & JAM_MSG_DELETED:
                    put(snap, jhr, ofs + 52, struct.pack("<I", attr | JAM_MSG_DELETED))
                    mod, active = mod + 1, max(active - 1, 0)
            put(snap, jhr, 8, struct.pack("<II", mod, active))
        else:
            for ofs, m in zip(squish_frame_offsets(before[MSGS + "EMAIL.SQI"]), marked):
                if m:
                    put(snap, MSGS + "EMAIL.SQD", ofs, struct.pack("<I", SQUISH_FRAME_ID))
                    put(snap, MSGS + "EMAIL.SQD", ofs + 24, struct.pack("<H", 1))
    if "/M" not in switches:
        for name, value in (("EMAIL", b"\0\0"), ("LOCAL", b"\1\1")):
            size = len(before[MSGS + name + ".MSI"]) // 2
            for u in sorted(DELETED.values()):
                if u <= size:
                    put(snap, MSGS + name + ".MSI", (u - 1) * 2, value)
        sql = MSGS + ("LOCAL" if email_type == 1 else "EMAIL") + ".SQL"
        for u in sorted(DELETED.values()):
            if u - 1 <= len(snap[sql]) // 4:
                put(snap, sql, (u - 1) * 4, b"\xff" * 4)
    return snap


class RepairTest(unittest.TestCase):
    SWITCHES = [[], ["/E"], ["/S"], ["/M"], ["/E", "/S", "/M"]]

    def test_every_file_after_the_run(self):
        for email_type in (1, 2):
            for switches in self.SWITCHES:
                with self.subTest(email="JAM" if email_type == 1 else "Squish", switches=switches):
                    board = repair_board(self, email_type)
                    before = board.snapshot()
                    r = run(["kora.cfg"] + switches, env=board.env(), cwd=board.bbs_dir, tty=False)
                    self.assertEqual(r.exit_code, 0, r.describe())
                    self.assertIn("3 users deleted.", r.transcript().splitlines(), r.transcript())
                    changes = diff(expected_board(before, board, email_type, switches), board.snapshot())
                    self.assertTrue(changes.empty(), "differences from the expected board:\n" + str(changes))

                    skipped = {"/E": "email", "/S": "shortmsg", "/M": "selections"}
                    lines = r.transcript().splitlines()
                    shown = [k for k in PASS_ORDER if any(PASS_HEADERS[k] in line for line in lines)]
                    self.assertEqual(shown, [k for k in PASS_ORDER if k not in {skipped[s] for s in switches}])

    def test_missing_owner_files_are_skipped_silently(self):
        """Without MACRO.DAT (and, in a second case, without SHORTMSG.DAT as
        well) the run neither shows those passes nor creates the files; every
        other file gets its repairs as on a complete board."""
        for missing in (["MACRO.DAT"], ["MACRO.DAT", "SHORTMSG.DAT"]):
            with self.subTest(missing=missing):
                board = repair_board(self, 1)
                for name in missing:
                    (board.data_dir / name).unlink()
                before = board.snapshot()
                r = run(["kora.cfg"], env=board.env(), cwd=board.bbs_dir, tty=False)
                self.assertEqual(r.exit_code, 0, r.describe())
                board.macros = []
                if "SHORTMSG.DAT" in missing:
                    board.short_messages = []
                changes = diff(expected_board(before, board, 1, []), board.snapshot())
                self.assertTrue(changes.empty(), "differences from the expected board:\n" + str(changes))
                lines = r.transcript().splitlines()
                shown = [k for k in PASS_ORDER if any(PASS_HEADERS[k] in line for line in lines)]
                absent = {"macros"} | ({"shortmsg"} if "SHORTMSG.DAT" in missing else set())
                self.assertEqual(shown, [k for k in PASS_ORDER if k not in absent])

    def test_missing_base_files_are_created(self):
        """An e-mail base and a Squish area whose files do not exist: the
        files are created and the JAM header block written; the last-read
        file stays empty, since the records 1, 3 and 5 of the deleted users
        all lie more than one record past its end."""
        board = repair_board(self, 1)
        board.jam = {}
        board.squish = {}
        for ext in (".JHR", ".JDX", ".JDT", ".JLR", ".SQD", ".SQI", ".SQL"):
            for name in ("EMAIL", "LOCAL"):
                path = board.msgs_dir / (name + ext)
                if path.exists():
                    path.unlink()
        before = board.snapshot()
        r = run(["kora.cfg"], env=board.env(), cwd=board.bbs_dir, tty=False)
        self.assertEqual(r.exit_code, 0, r.describe())
        added = set(board.snapshot()) - set(before)
        # No other base in the directory: the extensions the Linux tools use.
        self.assertEqual(added, {MSGS + "EMAIL" + e for e in (".jhr", ".jdx", ".jdt", ".jlr")}
                         | {MSGS + "LOCAL" + e for e in (".sqd", ".sqi", ".sql")})
        jhr = board.file(MSGS + "EMAIL.jhr")
        self.assertEqual(len(jhr), 1024)
        self.assertEqual(jhr[:4], b"JAM\0")
        self.assertEqual(struct.unpack_from("<I", jhr, 16)[0], 0xFFFFFFFF)
        self.assertLess(abs(struct.unpack_from("<i", jhr, 4)[0] - local_now()), 120, "dateCreated")
        self.assertEqual(struct.unpack_from("<I", jhr, 20)[0], 1, "baseMsgNum")
        self.assertEqual(jhr[8:16] + jhr[24:], bytes(8 + 1000))
        for e in (".jdx", ".jdt", ".jlr", ".sqi"):
            name = "LOCAL" if e == ".sqi" else "EMAIL"
            self.assertEqual(board.file(MSGS + name + e), b"", e)
        # the selection pass does not read the Squish base header
        self.assertEqual(board.file(MSGS + "LOCAL.sqd"), b"")
        self.assertEqual(board.file(MSGS + "LOCAL.sql"), b"")


if __name__ == "__main__":
    unittest.main()
