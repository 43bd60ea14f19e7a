"""Previews and reports a sysop can act on: a preview works on a board it may
only read (a read-only mount, an account without write permission) and
creates nothing but its /R: file; on a terminal the report follows the
screen; every report starts with a header; a .json report parses, agrees
with the text report and stays valid UTF-8 whatever bytes the names hold."""

import datetime
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "fault"))

import fault_harness as fh  # noqa: E402
from board_fixture import DAY, User, temp_board  # noqa: E402
from kora_runner import base_env, kora_bin, run  # noqa: E402
from test_journal import report_body, report_lines, stamps  # noqa: E402

NOBODY = 65534

# The board's glyphs for the control bytes; the rest is Python's cp437.
LOW_GLYPHS = (" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼")


def cp437(data):
    return "".join(LOW_GLYPHS[b] if b < 0x20 else "⌂" if b == 0x7F else bytes([b]).decode("cp437")
                   for b in data)


def board_of(test, make=fh.busy_board):
    board = temp_board(test)
    make(board)
    return board


def kora(board, argv=(), tty=False, root=None):
    env = board.env(KORA_NOW=fh.NOW)
    if root:
        env["KORA_DRIVE_C"] = str(Path(root) / "C")
    return run(["KORA.CFG"] + list(argv), env=env, cwd=str(Path(root or board.root) / "C" / "BBS"),
               tty=tty)


def out_dir(test, mode=0o755):
    d = tempfile.TemporaryDirectory(prefix="kora-report-")
    test.addCleanup(d.cleanup)
    os.chmod(d.name, mode)
    return Path(d.name)


def file_lines(path, root, as_root):
    """A report file's lines with the host root of the board it ran on made
    the same, so reports of one board under two paths compare."""
    return path.read_text(encoding="utf-8").replace(str(root), str(as_root)).splitlines()


class ReadOnlyPreviewTest(unittest.TestCase):
    """A preview reads: it must work where the board cannot be written, give
    the report of the real run and leave every byte, file and timestamp."""

    def check(self, board, preview, report, root):
        self.assertEqual(preview.returncode, 0, preview.stdout + preview.stderr)
        self.assertEqual(preview.stderr, "")
        previewed = file_lines(report, root, board.root)
        self.assertEqual(previewed[0], "Report of a preview: nothing was changed; a run would do this.")
        self.assertEqual(previewed[-1], "End of the preview: nothing was changed.")
        real = kora(board, [f"/R:{report}.real"])
        self.assertEqual(real.exit_code, 0, real.describe())
        ran = file_lines(Path(f"{report}.real"), board.root, board.root)
        self.assertIn("Users deleted: 3", ran)
        self.assertEqual(report_body(previewed), report_body(ran))

    def unchanged(self, board, before, times):
        self.assertEqual(board.snapshot(journal=True), before)
        self.assertEqual(stamps(board), times)

    def test_preview_on_a_read_only_mount(self):
        board = board_of(self)
        before, times = board.snapshot(journal=True), stamps(board)
        mnt = out_dir(self) / "ro"
        mnt.mkdir()
        report = out_dir(self) / "preview.txt"
        # A mount namespace of its own: the mount ends with the process.
        script = ('mount --bind "$1" "$2" && mount -o remount,ro,bind "$2" || exit 97; '
                  'touch "$2/probe" 2>/dev/null && exit 98; cd "$2/C/BBS" && shift 2 && exec "$@"')
        env = base_env(board.env(KORA_NOW=fh.NOW, KORA_DRIVE_C=str(mnt / "C")), tty=False)
        p = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", str(board.root), str(mnt),
                            kora_bin(), "KORA.CFG", "/N", f"/R:{report}"],
                           env=env, capture_output=True, text=True, timeout=60)
        if p.returncode in (97, 98) or "unshare failed" in p.stderr:
            self.skipTest(f"this machine refuses a read-only bind mount: {p.stderr.strip()}")
        self.unchanged(board, before, times)
        self.check(board, p, report, mnt)
        # An undo preview there too.
        p = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", str(board.root), str(mnt),
                            kora_bin(), "KORA.CFG", "/N", "/U"],
                           env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertIn("changes would be undone", p.stdout)

    def test_preview_by_an_account_that_may_only_read(self):
        board = board_of(self)
        # Readable by all, writable by its owner alone.
        for dirpath, dirs, files in os.walk(board.root):
            os.chmod(dirpath, 0o755)
            for f in files:
                os.chmod(os.path.join(dirpath, f), 0o644)
        before, times = board.snapshot(journal=True), stamps(board)
        reports = out_dir(self, 0o777)
        binary = out_dir(self) / "kora"
        shutil.copy2(kora_bin(), binary)
        report = reports / "preview.txt"
        env = base_env(board.env(KORA_NOW=fh.NOW), tty=False)
        cmd = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", str(binary)]
        probe = subprocess.run(cmd[:-1] + ["sh", "-c", f'test -r "{board.root}/C/BBS/CONFIG.MG" && '
                                           f'! test -w "{board.root}/C/BBS/CONFIG.MG"'],
                               capture_output=True, text=True, timeout=30)
        if probe.returncode != 0:
            self.skipTest(f"cannot run as uid {NOBODY} with read access only: {probe.stderr.strip()}")
        p = subprocess.run(cmd + ["KORA.CFG", "/N", f"/R:{report}"], env=env, cwd=str(board.bbs_dir),
                           capture_output=True, text=True, timeout=60)
        self.unchanged(board, before, times)
        self.check(board, p, report, board.root)
        # Without /N the same account cannot run: error 5, the board unchanged.
        p = subprocess.run(cmd + ["KORA.CFG"], env=env, cwd=str(board.bbs_dir), capture_output=True,
                           text=True, timeout=60)
        self.assertEqual(p.returncode, 5, p.stdout + p.stderr)


class TerminalListTest(unittest.TestCase):
    def after_screen(self, result, first):
        text = result.output.decode("utf-8")
        return text[text.rindex(first):].splitlines()

    def test_the_list_after_the_screen_is_the_report(self):
        board = board_of(self)
        target = out_dir(self) / "report.txt"
        for argv, first in ((["/N"], "Report of a preview"), (["/T"], "Report of the run.")):
            with self.subTest(argv=argv):
                r = kora(board, argv + [f"/R:{target}"], tty=True)
                self.assertEqual(r.exit_code, 0, r.describe())
                self.assertTrue(r.termios_restored)
                shown = self.after_screen(r, first)
                self.assertEqual(shown, target.read_text(encoding="utf-8").splitlines())
                self.assertIn("Users deleted: 3", shown)
        # A real run without /T leaves the list to the report file.
        board = board_of(self)
        r = kora(board, [f"/R:{target}"], tty=True)
        self.assertNotIn("Report of the run.", r.output.decode("utf-8"))


class HeaderTest(unittest.TestCase):
    def test_header_names_time_board_rules_and_switches(self):
        board = board_of(self)
        board.rules = "; a comment\r\nS0,365\r\n!S200,30\r\n"
        board.write()
        before = datetime.datetime.now().replace(microsecond=0)
        r = kora(board, ["/E", "-v", "/R:last.txt"])
        after = datetime.datetime.now()
        self.assertEqual(r.exit_code, 0, r.describe())
        lines = report_lines(r)
        self.assertEqual(lines[0], "Report of the run.")
        self.assertRegex(lines[1], r"^Ran at: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d \(host clock\)$")
        ran = datetime.datetime.strptime(lines[1][8:27], "%Y-%m-%d %H:%M:%S")
        self.assertTrue(before <= ran <= after, lines[1])
        self.assertEqual(lines[2:8], [
            f"Now: {fh.NOW} (KORA_NOW)",
            f"Board: C:\\BBS\\ (CONFIG.MG: {board.bbs_dir}/CONFIG.MG)",
            "Rule file: KORA.CFG (KORA.CFG), 2 rules",
            "     1  S0,365                          3 deleted",
            "     2  !S200,30                        0 deleted",
            "Switches: /E /V /R:last.txt",
        ])
        # Only files the run changed: neither the e-mail base (/E) nor the votes (/V).
        count = next(line for line in lines if line.startswith("Files changed: "))
        files = lines[lines.index(count) + 1:]
        self.assertEqual(count, f"Files changed: {len(files)}")
        self.assertIn("USERS.DAT: 3 records changed", "\n".join(files))
        self.assertFalse(any("EMAIL.J" in f or "VOTING" in f for f in files), files)
        self.assertEqual((board.bbs_dir / "last.txt").read_text().splitlines(), lines)

    def test_rule_file_warning_is_in_the_report(self):
        board = board_of(self)
        board.rules = "S0,365\n"
        board.write()
        r = kora(board, ["/N", "/R:r.json"])
        self.assertEqual(r.exit_code, 0, r.describe())
        lines = report_lines(r)
        # The LF line, and that the file then holds no rule at all.
        self.assertIn("Warnings: 2", lines)
        at = lines.index("Warnings: 2")
        warnings = [line.strip() for line in lines[at + 1:at + 3]]
        self.assertIn("LF alone", warnings[0])
        self.assertEqual(warnings[1], "KORA.CFG: no valid rule, so the run deletes nobody")
        for warning in warnings:
            self.assertIn(warning, r.stderr)
        self.assertEqual(json.loads((board.bbs_dir / "r.json").read_text())["warnings"], warnings)


class JsonReportTest(unittest.TestCase):
    HOSTILE = [b"\x1b[2J\x07\x00", b'"quoted" \\ back', b"\xff\xfe\x80\xe9", b"a\nb\rc\x7f", b"|04red"]

    def test_json_agrees_with_the_text_report_and_stays_utf8(self):
        gone = fh.NOW_UNIX - 400 * DAY
        users = [User(handle="Ann", realName="Ann Ash", userNumber=1, lastOnTime=fh.NOW_UNIX - DAY)]
        for i, name in enumerate(self.HOSTILE):
            users.append(User(handle=name, realName=b"R" + name, userNumber=i + 2, lastOnTime=gone))
        board = board_of(self, lambda b: fh.busy_board(b, users=users))
        r = kora(board, ["/N", "/R:REPORT.JSON"])
        self.assertEqual(r.exit_code, 0, r.describe())
        raw = (board.bbs_dir / "REPORT.JSON").read_bytes()
        doc = json.loads(raw.decode("utf-8"))  # strict: any invalid byte fails here

        self.assertEqual(doc["report"], "preview")
        self.assertEqual(doc["now"], fh.NOW)
        self.assertEqual(doc["nowFrom"], "KORA_NOW")
        self.assertEqual(doc["switches"], ["/N", "/R:REPORT.JSON"])
        self.assertEqual(doc["exitCode"], 0)
        self.assertEqual(doc["ruleFile"]["rules"],
                         [{"number": 1, "condition": "S0", "days": 365, "deleted": len(self.HOSTILE)}])

        # The names, decoded glyph by glyph.
        self.assertEqual([u["handle"] for u in doc["deletedUsers"]], [cp437(n) for n in self.HOSTILE])
        self.assertEqual([u["realName"] for u in doc["deletedUsers"]], [cp437(b"R" + n) for n in self.HOSTILE])

        # Every user and count as the text report has them.
        lines = report_lines(r)
        start = lines.index(f"Users deleted: {len(self.HOSTILE)}") + 2
        text_users = lines[start:start + len(self.HOSTILE)]
        self.assertEqual(doc["deletedCount"], len(text_users))
        for line, u in zip(text_users, doc["deletedUsers"]):
            with self.subTest(line=line):
                self.assertEqual(int(line[2:8]), u["record"])
                self.assertEqual(int(line[10:18]), u["userNumber"])
                self.assertEqual(line[20:40].rstrip(), u["handle"][:20].rstrip())
                self.assertEqual(line[42:62].rstrip(), u["realName"][:20].rstrip())
                self.assertEqual(int(line[64:68]), u["rule"])
                self.assertEqual(int(line[70:76]), u["daysInactive"])
                self.assertEqual(line[78:], u["ruleText"])
        files = lines[lines.index(f"Files changed: {len(doc['files'])}") + 1:-1]
        self.assertEqual(len(files), len(doc["files"]))
        for line, f in zip(files, doc["files"]):
            count = f.get("records", f.get("messagesMarked"))
            what = "records changed" if "records" in f else "messages marked"
            self.assertTrue(line.startswith(f"  {f['path']}: {count} {what}"), (line, f))


class StoppedRunReportTest(unittest.TestCase):
    def test_a_run_that_stops_replaces_the_report_with_its_exit_code(self):
        board = board_of(self)
        (board.data_dir / "VOTING.DAT").unlink()  # the deletion pass needs it: error 2
        for name in ("last.json", "last.txt"):
            with self.subTest(report=name):
                target = board.bbs_dir / name
                target.write_text("last night's report\n")
                r = kora(board, [f"/R:{name}"])
                self.assertEqual(r.exit_code, 2, r.describe())
                self.assertIn("Runtime error 002", r.transcript())
                self.assertNotIn("Report of the run.", r.transcript())  # the screen ends with the error
                text = target.read_text(encoding="utf-8")
                if name.endswith(".json"):
                    doc = json.loads(text)
                    self.assertEqual(doc["exitCode"], 2)
                    self.assertRegex(doc["failure"], r"VOTING\.DAT: .*\(error 2 at ")
                    self.assertEqual(doc["now"], fh.NOW)
                else:
                    lines = text.splitlines()
                    self.assertEqual(lines[0], "Report of the run.")
                    self.assertRegex(lines[-1], r"^Stopped with exit code 2: VOTING\.DAT: ")


if __name__ == "__main__":
    unittest.main()
