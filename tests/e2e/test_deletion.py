"""The deletion pass of the real program on a board of ten users: who is
deleted with and without the overrides, the bytes of every user record after
the run, the vote counts, /V, the closing count, and /C answered through the
pseudo-terminal and through a pipe."""

import re
import struct
import unittest

from board_fixture import (DATA, DAY, USER_SIZE, VOTING_SIZE, User, deleted_record, diff,
                           local_now, records, temp_board, voting_record)
from kora_runner import Key, run
from kora_screens import check_segments

RULES = "S50,30\r\nS0,365\r\n"
LONG_HANDLE = "judy-with-a-handle-of-36-characters!"
assert len(LONG_HANDLE) == 36


def ten_users():
    """Users by record number; the comment says who goes under the two rules
    S50,30 and S0,365. Times sit an hour inside a day, so the few seconds a run
    takes never change a day count."""
    now = local_now()
    away = lambda days: now - days * DAY - 3600  # noqa: E731
    return [
        # 0: both rules match
        User(handle="Alice", realName="Alice Archer", address="1 Elm Street", location="Springfield",
             voicePhone="555-0101", dataPhone="555-0102", userNumber=0x7F0A00FF, securityLevel=60,
             flags1="AZ", acFlags=("L", "*", "7"), sex="F", birthDate="06/15/70", timesCalled=42,
             lastOnTime=away(400), votes={0: 2, 2: 14, 3: 1}),
        # 1: stays: level 10, away 100 days
        User(handle="Bob", realName="Bob Baker", userNumber=0x11223344, lastOnTime=away(100), votes={0: 1}),
        # 2: rule 1 only
        User(handle="Carol", realName="Carol Cook", userNumber=0x21324354, securityLevel=60, birthDate="",
             timesCalled=7, lastOnTime=away(31)),
        # 3: stays: level 60 but away 29 days
        User(handle="Dave", realName="Dave Dodd", userNumber=0x31425364, securityLevel=60, lastOnTime=away(29)),
        # 4: no-deletion AC flag: only with /OD
        User(handle="Erin", realName="Erin Eddy", userNumber=0x41526374, acFlags=("4",), lastOnTime=away(400),
             votes={0: 2}),
        # 5: locked out: only with /OL
        User(handle="Frank", realName="Frank Fox", userNumber=0x51627384, statusFlags=0x01,
             lastOnTime=away(400)),
        # 6: already deleted: never touched
        User(handle="Grace", realName="Grace Gray", userNumber=0x61728394, statusFlags=0x02,
             lastOnTime=away(400), votes={1: 1}),
        # 7: last call in the future: never inactive
        User(handle="Heidi", realName="Heidi Hart", userNumber=0x718293A4, securityLevel=90,
             lastOnTime=now + 10 * DAY),
        # 8: locked out and no-deletion: only with /OD and /OL
        User(handle="Ivan", realName="Ivan Ives", userNumber=0x01020304, statusFlags=0x01, acFlags=("4",),
             lastOnTime=away(400)),
        # 9: rule 2, handle of 36 characters
        User(handle=LONG_HANDLE, realName="Judy Jones", userNumber=0x0A0B0C0D, lastOnTime=away(1000),
             timesCalled=3, votes={1: 1, 0: 1}),
    ]


VOTES = [
    voting_record(total=5, counts={1: 2, 2: 3}, salt=0),
    voting_record(total=3, counts={1: 3}, salt=1),
    voting_record(total=2, counts={14: 2}, salt=2),
    voting_record(in_use=False, total=9, counts={1: 9}, salt=3),
]


def deletion_board(test):
    board = temp_board(test)
    board.users = ten_users()
    board.rules = RULES
    board.votes = list(VOTES)
    return board.write()


def expected_votes(users, deleted):
    """VOTING.DAT after taking the votes of the deleted users off the counts."""
    data = bytearray(b"".join(VOTES))
    for r in sorted(deleted):
        for q, v in users[r].votes.items():
            base = q * VOTING_SIZE
            if q < len(VOTES) and data[base] != 0:
                for offset in (163, 290 + 63 * v):
                    n = struct.unpack_from("<H", data, base + offset)[0]
                    struct.pack_into("<H", data, base + offset, n - 1)
    return bytes(data)


def closing_count(transcript):
    m = re.search(r"^(\d+) users deleted\.$", transcript, re.M)
    return int(m.group(1)) if m else None


class DeletionTest(unittest.TestCase):
    # switches, records deleted
    CASES = [
        ([], {0, 2, 9}),
        (["/OD"], {0, 2, 4, 9}),
        (["-ol"], {0, 2, 5, 9}),
        (["/od", "/OL"], {0, 2, 4, 5, 8, 9}),
        (["/V"], {0, 2, 9}),
        (["/X", "/CE", "word"], {0, 2, 9}),  # ignored arguments change nothing
    ]

    def check_users(self, board, before, deleted):
        now = records(board.file(DATA + "USERS.DAT"), USER_SIZE)
        was = records(before[DATA + "USERS.DAT"], USER_SIZE)
        self.assertEqual(len(now), len(was))
        for r, (a, b) in enumerate(zip(was, now)):
            want = deleted_record(a) if r in deleted else a
            offsets = [i for i in range(USER_SIZE) if want[i] != b[i]]
            self.assertEqual(offsets, [], f"record {r} ({'deleted' if r in deleted else 'kept'}) "
                                          f"differs at offsets {offsets}")

    def test_who_is_deleted(self):
        for switches, deleted in self.CASES:
            with self.subTest(switches=switches):
                board = deletion_board(self)
                before = board.snapshot()
                r = run(["kora.cfg"] + switches, env=board.env(), cwd=board.bbs_dir, tty=False)
                self.assertEqual(r.exit_code, 0, r.describe())
                self.assertEqual(closing_count(r.transcript()), len(deleted), r.transcript())
                self.check_users(board, before, deleted)
                votes = before[DATA + "VOTING.DAT"] if "/V" in switches else expected_votes(board.users, deleted)
                changes = diff({DATA + "VOTING.DAT": votes}, {DATA + "VOTING.DAT": board.file(DATA + "VOTING.DAT")})
                self.assertTrue(changes.empty(), str(changes))

    def test_second_run_changes_nothing(self):
        board = deletion_board(self)
        r = run(["kora.cfg"], env=board.env(), cwd=board.bbs_dir, tty=False)
        self.assertEqual(r.exit_code, 0, r.describe())
        after_first = board.snapshot()
        r = run(["kora.cfg"], env=board.env(), cwd=board.bbs_dir, tty=False)
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertEqual(closing_count(r.transcript()), 0)
        changes = diff(after_first, board.snapshot())
        self.assertTrue(changes.empty(), str(changes))

    def test_closing_count_on_screen(self):
        board = deletion_board(self)
        r = run(["kora.cfg", "/OD", "/OL"], env=board.env(), cwd=board.bbs_dir)
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertEqual(r.screen.row(7).rstrip(), "Done.", r.screen.dump())
        self.assertEqual(r.screen.row(9).rstrip(), "6 users deleted.", r.screen.dump())
        check_segments(self, r.screen, [(1, 9, "6", 15, 0), (2, 9, " users deleted.", 7, 0)])

    def test_voting_file_required_even_with_v(self):
        board = deletion_board(self)
        (board.data_dir / "VOTING.DAT").unlink()
        before = board.snapshot()
        r = run(["kora.cfg", "/V"], env=board.env(), cwd=board.bbs_dir, tty=False)
        self.assertEqual(r.exit_code, 2, r.describe())
        self.assertRegex(r.transcript(), r"(?m)^Runtime error 002 at \w+\.$")
        self.assertIsNone(closing_count(r.transcript()))
        changes = diff(before, board.snapshot())
        self.assertTrue(changes.empty(), str(changes))


def confirmation_rows(u, days, user_id, flags1, flags2, restric):
    """Rows 11-20 of the confirmation screen for user u, as text."""
    pad = lambda t: t.ljust(31)[:31]  # noqa: E731
    left = [("Handle      : ", u.handle), ("Real name   : ", u.realName), ("Address     : ", u.address),
            ("Location    : ", u.location), ("Data Phone  : ", u.dataPhone), ("Voice Phone : ", u.voicePhone)]
    right = [f"User-ID: {user_id}", f"Security: {u.securityLevel}", f"Flag 1: {flags1}", f"Flag 2: {flags2}",
             f"Restric: {restric}", f"Sex/Birthdate: {u.sex}, {u.birthDate}"]
    rows = {11 + i: (label + pad(value))[:44] + right[i] for i, (label, value) in enumerate(left)}
    rows[17] = ""
    rows[18] = f"Has been inactive for {days} days, and has called {u.timesCalled} times"
    rows[19] = ""
    rows[20] = "Delete this user? [Yes]:"
    return rows


class ConfirmationTest(unittest.TestCase):
    """Rules select Alice (both rules), Carol and Judy. The answers: an ignored
    key, then n for Alice; Y for Carol; Enter for Judy."""

    ANSWERS = [b"x", b"n", b"Y", b"\r"]
    DELETED = {2, 9}

    def check_outcome(self, board, before, r, deleted):
        self.assertEqual(r.exit_code, 0, r.describe())
        users = records(board.file(DATA + "USERS.DAT"), USER_SIZE)
        for i, (a, b) in enumerate(zip(records(before[DATA + "USERS.DAT"], USER_SIZE), users)):
            self.assertEqual(b, deleted_record(a) if i in deleted else a, f"record {i}")
        self.assertEqual(board.file(DATA + "VOTING.DAT"), expected_votes(board.users, deleted))

    def test_answers_at_the_terminal(self):
        board = deletion_board(self)
        before = board.snapshot()
        prompt = "Delete this user? [Yes]:"
        keys = [Key(k, prompt) for k in self.ANSWERS]
        r = run(["kora.cfg", "/C"], env=board.env(), cwd=board.bbs_dir, keys=keys)
        self.assertEqual(r.keys_sent, len(keys), r.describe())
        self.check_outcome(board, before, r, self.DELETED)
        self.assertEqual(r.screen.row(9).rstrip(), "2 users deleted.", r.screen.dump())

        users = board.users
        shown = [
            confirmation_rows(users[0], 400, "0A-00FF", "A------------------------Z", "-" * 26, "L--*-------------7-"),
            confirmation_rows(users[2], 31, "32-4354", "-" * 26, "-" * 26, "-" * 19),
            confirmation_rows(users[9], 1000, "0B-0C0D", "-" * 26, "-" * 26, "-" * 19),
        ]
        # the ignored key leaves Alice's prompt waiting
        for key_index, rows in zip([0, 1, 2, 3], [shown[0], shown[0], shown[1], shown[2]]):
            view = r.key_screens[key_index]
            for row, text in rows.items():
                self.assertEqual(view.row(row).rstrip(), text.rstrip(), f"key {key_index}, row {row}\n{view.dump()}")
            self.assertEqual(view.cursor, (26, 20), f"cursor behind the prompt, key {key_index}")
            header = "Processing: Deleting inactive users / adjusting voting results"
            self.assertEqual(view.row(7).rstrip(), header, f"progress screen under the prompt, key {key_index}")
        view = r.key_screens[0]
        check_segments(self, view, [
            (1, 11, "Handle      : ", 7, 0), (15, 11, "Alice", 15, 0), (45, 11, "User-ID: ", 7, 0),
            (54, 11, "0A-00FF", 15, 0), (45, 15, "Restric: ", 7, 0), (54, 15, "L--*", 15, 0),
            (1, 18, "Has been inactive for ", 3, 0), (23, 18, "400", 11, 0),
            (26, 18, " days, and has called ", 3, 0), (48, 18, "42", 11, 0), (50, 18, " times", 3, 0),
            (1, 20, "Delete this user? [Yes]: ", 12, 0),
        ])
        # the 36-character handle: 30 characters shown, the 31st under "User-ID"
        self.assertEqual(r.key_screens[3].text(15, 11, 31), LONG_HANDLE[:30] + "U")

    def test_answers_through_a_pipe(self):
        # stdin, the deleted records; the end of input answers no
        cases = [(b"xnY\r", self.DELETED), (b"", set()), (b"y", {0})]
        for answers, deleted in cases:
            with self.subTest(answers=answers):
                board = deletion_board(self)
                before = board.snapshot()
                r = run(["kora.cfg", "/C"], env=board.env(), cwd=board.bbs_dir, tty=False, stdin_bytes=answers)
                self.check_outcome(board, before, r, deleted)
                self.assertEqual(closing_count(r.transcript()), len(deleted), r.transcript())


if __name__ == "__main__":
    unittest.main()
