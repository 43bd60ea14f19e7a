"""What the sysop reads and sets: --help and --version on standard output,
the manual page (renders without warnings, names what the help names, is
installed with the program), and KORA_NOW, which fixes the run's moment or,
when it is no moment, stops the program before it touches the board."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from board_fixture import DAY, User, diff, local_now, temp_board
from kora_runner import kora_bin, run

TOP = Path(os.environ.get("KORA_SOURCE_DIR") or Path(__file__).resolve().parents[2])
MANUAL = TOP / "doc" / "kora.1"
SWITCHES = ["/P:", "/C", "/OD", "/OL", "/E", "/M", "/V", "/S", "/N", "/U", "/T", "/R:", "/L:", "/W:", "--help",
            "--version"]
VARIABLES = ["MARIGOLD", "MG", "BBS", "KORA_DRIVE_", "KORA_NOW", "NO_COLOR", "TERM"]
EXIT_CODES = ["0", "1", "2", "3", "4", "5", "100", "101", "103", "203", "75", "250", "255"]
CLOCK_PROBLEM = "kora: KORA_NOW must be YYYY-MM-DD HH:MM:SS\n"


def project_version():
    return re.search(r"project\(kora VERSION (\S+)", (TOP / "CMakeLists.txt").read_text()).group(1)


def render(page, lang="C.UTF-8"):
    """The manual page as man shows it at 80 columns, and its warnings."""
    if shutil.which("man") is None:
        raise AssertionError("man is not installed (tools/test installs man-db)")
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": lang, "MANWIDTH": "80",
           "MANPAGER": "cat", "PAGER": "cat"}
    p = subprocess.run(["man", "--warnings", "-l", str(page)], env=env, capture_output=True, text=True)
    return p.returncode, p.stdout, p.stderr


class InformationTest(unittest.TestCase):
    def test_help_and_version_on_standard_output(self):
        cases = [
            (["--version"], lambda out: out == f"KORA {project_version()}\n"),
            (["--help"], lambda out: out.startswith("Usage: kora <configfile> [option(s)]\n")
             and all(s in out for s in SWITCHES[:14] + VARIABLES[:4]) and "250" in out),
            (["--help", "/C", "whatever"], lambda out: out.startswith("Usage: kora")),
        ]
        for argv, good in cases:
            for tty in (False, True):
                with self.subTest(argv=argv, tty=tty), tempfile.TemporaryDirectory() as cwd:
                    r = run(argv, env={}, cwd=cwd, tty=tty)
                    self.assertEqual(r.exit_code, 0, r.describe())
                    self.assertEqual(r.stderr, "")
                    out = r.transcript().replace("\r\n", "\n")
                    self.assertTrue(good(out), out)


class ManualPageTest(unittest.TestCase):
    def test_renders_without_warnings(self):
        for lang in ("C.UTF-8", "C"):
            with self.subTest(lang=lang):
                code, out, err = render(MANUAL, lang)
                self.assertEqual((code, err), (0, ""))
                self.assertIn("KORA(1)", out)

    def test_names_every_switch_variable_and_exit_code(self):
        _, out, _ = render(MANUAL)
        text = re.sub(r"\s+", " ", out.replace("\u2010", "-").replace("\u2212", "-"))
        for word in SWITCHES + VARIABLES:
            with self.subTest(word):
                self.assertIn(word, text)
        status = text[text.index("EXIT STATUS"):text.index("NOTES")]
        for code in EXIT_CODES:
            with self.subTest(exit_code=code):
                self.assertRegex(status, rf"(^|[ ,]){code}([ ,]|$)")
        self.assertIn(f"KORA {project_version()}", text)

    def test_readme_names_every_switch_and_exit_code(self):
        text = (TOP / "README.md").read_text()
        for word in SWITCHES:
            with self.subTest(word):
                self.assertIn(word, text)
        codes = text[text.index("## Exit codes"):text.index("## For sysops")]
        for code in EXIT_CODES:
            with self.subTest(exit_code=code):
                self.assertRegex(codes, rf"\| ({code}|[0-9, ]*\b{code}\b[0-9, ]*) \|")

    def test_installed_with_the_program(self):
        build = Path(kora_bin()).resolve().parent
        if not (build / "cmake_install.cmake").exists():
            self.skipTest(f"{build} is no CMake build directory")
        with tempfile.TemporaryDirectory() as prefix:
            p = subprocess.run(["cmake", "--install", str(build), "--prefix", prefix],
                               capture_output=True, text=True)
            self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
            page = Path(prefix) / "share" / "man" / "man1" / "kora.1"
            self.assertTrue(page.exists(), "kora.1 not installed (configure the build again"
                                           " if it was made before doc/kora.1 existed)")
            self.assertEqual(page.read_bytes(), MANUAL.read_bytes())
            self.assertTrue(os.access(Path(prefix) / "bin" / "kora", os.X_OK))
            self.assertEqual(render(page)[0::2], (0, ""))


class ClockOverrideTest(unittest.TestCase):
    """One user whose last call was 1998-01-01 12:00:00, the rule S0,365."""

    def board(self):
        board = temp_board(self)
        last = 883656000  # 1998-01-01 12:00:00
        board.users = [User(handle="Gone Soon", realName="Gus Grey", userNumber=1, lastOnTime=last)]
        board.rules = "S0,365\r\n"
        return board.write()

    def test_the_moment_decides_who_goes(self):
        self.assertGreater(local_now() - 883656000, 400 * DAY)  # the clock is long past it
        cases = [("1998-12-31 23:59:59", 0), ("1999-01-01 12:00:01", 1),
                 ("", 1),  # empty: the clock
                 ]
        for now, deleted in cases:
            with self.subTest(now=now):
                board = self.board()
                r = run(["KORA.CFG"], env=board.env(KORA_NOW=now), cwd=board.bbs_dir, tty=False)
                self.assertEqual(r.exit_code, 0, r.describe())
                self.assertEqual(r.transcript().splitlines()[-1], f"{deleted} users deleted.")

    def test_a_value_that_is_no_moment_stops_before_the_board(self):
        values = ["yesterday", "1998-11-14", "1998-11-14T03:30:00", "1998-02-30 03:30:00",
                  "1969-12-31 23:59:59", " 1998-11-14 03:30:00"]
        for value in values:
            for tty in (False, True):
                with self.subTest(value=value, tty=tty):
                    board = self.board()
                    before = board.snapshot()
                    r = run(["KORA.CFG"], env=board.env(KORA_NOW=value), cwd=board.bbs_dir, tty=tty)
                    self.assertEqual(r.exit_code, 1, r.describe())
                    self.assertEqual(r.stderr, CLOCK_PROBLEM)
                    self.assertEqual(r.output, b"")  # no screen drawn
                    d = diff(before, board.snapshot())
                    self.assertTrue(d.empty(), str(d))


if __name__ == "__main__":
    unittest.main()
