"""User data holding escape sequences and control bytes, shown on the /C
confirmation screen, must reach the terminal (or the transcript) only as code
page 437 glyphs: checked on the raw bytes the program sends."""

import re
import unittest

from board_fixture import DAY, JamMessage, User, local_now, temp_board
from kora_runner import Key, run

# The display glyphs of the control range, 7Fh, and the 8-bit controls used
# below (code page 437 shows 9Bh as a cent sign, 90h as E acute, ...).
CONTROL_GLYPHS = ("\u0020\u263A\u263B\u2665\u2666\u2663\u2660\u2022\u25D8\u25CB\u25D9\u2642\u2640\u266A\u266B"
                  "\u263C\u25BA\u25C4\u2195\u203C\u00B6\u00A7\u25AC\u21A8\u2191\u2193\u2192\u2190\u221F\u2194"
                  "\u25B2\u25BC")


def glyphs(raw):
    out = []
    for b in raw:
        out.append(CONTROL_GLYPHS[b] if b < 0x20 else "\u2302" if b == 0x7F else bytes([b]).decode("cp437"))
    return "".join(out)


# Shown fields, each holding what a terminal would obey if it got the bytes raw:
# clear screen, window title, 8-bit CSI and OSC, device status and cursor
# position reports (the terminal would answer them as if typed), reset,
# the alternate screen, a DCS string, and every control byte but the four the
# console itself handles (bell, backspace, line feed, carriage return).
HOSTILE = {
    "handle": b"\x1b[2J\x1b]0;PWN\x1b\\ok",
    "realName": bytes([0, 1, 2, 3, 4, 5, 6, 0x0B, 0x0C] + list(range(0x0E, 0x20))),
    "address": b"\x9b31m\x9b2J\x7f\x1b[5n\x9d",
    "dataPhone": b"\x1bc\x1b[?1049h\x1b[6n",
    "voicePhone": b"\x1bP+q\x1b\\\x90\x9c\x1b[1;1H",
    "birthDate": b"\x1b[6n\x9b6n\x1b",
}
ROWS = {"handle": (15, 11), "realName": (15, 12), "address": (15, 13), "dataPhone": (15, 15),
        "voicePhone": (15, 16)}
# The program's own sequences: cursor position, clear, colours, cursor shown.
OWN_SEQUENCE = re.compile(rb"\x1b\[(?:\d+;\d+H|H|2J|0m|0;\d+;\d+(?:;5)?m|\?25[hl])")


def hostile_board(test):
    board = temp_board(test)
    now = local_now()
    board.users = [
        User(handle="Ann", realName="Ann Ash", userNumber=1, lastOnTime=now - DAY),
        User(userNumber=2, lastOnTime=now - 400 * DAY, sex=b"\x1b", location=b"Loc\x07\x08X",
             **{k: v for k, v in HOSTILE.items()}),
    ]
    # Message names are never shown; they must not leak onto the screen either.
    board.jam = {"EMAIL": [JamMessage(b"\x1b]0;MAIL\x07", b"\x1b[2J"), JamMessage("Ann", "x")]}
    return board.write()


class HostileDataTest(unittest.TestCase):
    def test_terminal_gets_only_glyphs(self):
        board = hostile_board(self)
        result = run(["KORA.CFG", "/C"], env=board.env(), cwd=str(board.bbs_dir),
                     keys=[Key(b"N", "Delete this user?")])
        self.assertEqual(result.exit_code, 0, result.describe())
        raw = result.output
        rest = OWN_SEQUENCE.sub(b"", raw)
        self.assertNotIn(b"\x1b", rest, "an escape the program did not make reached the terminal")
        # What is left is text: UTF-8 with no control character but the line
        # end of the closing line and the one bell the data rang.
        text = rest.decode("utf-8")
        controls = [c for c in text if ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F]
        self.assertLessEqual(set(controls), {"\r", "\n", "\a"}, repr(controls))
        self.assertEqual(controls.count("\a"), 1)

        screen = result.key_screens[0]
        for name, (column, row) in ROWS.items():
            with self.subTest(field=name):
                self.assertEqual(screen.text(column, row, len(HOSTILE[name])), glyphs(HOSTILE[name]))
        self.assertEqual(screen.text(15, 14, 4), "LoX ")  # backspace moved back over the c
        shown = glyphs(b"\x1b, " + HOSTILE["birthDate"])
        self.assertEqual(screen.text(screen.find("Sex/Birthdate: ")[0] + 15, 16, len(shown)), shown)

    def test_transcript_gets_only_glyphs(self):
        board = hostile_board(self)
        result = run(["KORA.CFG", "/C"], env=board.env(), cwd=str(board.bbs_dir), tty=False,
                     stdin_bytes=b"N")
        self.assertEqual(result.exit_code, 0, result.describe())
        text = result.output.decode("utf-8")
        self.assertEqual({c for c in text if ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F}, {"\n"})
        for name, raw in list(HOSTILE.items()) + [("location", b"Loc\x07\x08X")]:
            with self.subTest(field=name):
                self.assertIn(glyphs(raw), text)

    def test_control_bytes_of_a_board_path_are_escaped_on_standard_error(self):
        # The sysop's line names the host path, which comes from CONFIG.MG.
        board = temp_board(self)
        board.data_path = "C:\\BBS\\\x1b]0;PWN\x07\x1b[2J\\"
        board.write()
        result = run(["KORA.CFG"], env=board.env(), cwd=str(board.bbs_dir), tty=False)
        self.assertEqual(result.exit_code, 3, result.describe())
        self.assertIn("/\\x1b]0;PWN\\x07\\x1b[2J/USERS.DAT", result.stderr)
        self.assertEqual([c for c in result.stderr if ord(c) < 0x20], ["\n"])


if __name__ == "__main__":
    unittest.main()
