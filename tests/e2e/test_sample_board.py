"""The bundled sample board (sample/): the committed files are what its
generator makes, and a run of the real program with the demo's settings
deletes exactly the users the generator's rules select and changes exactly
the records the generator expects, in the way each file's repair calls for,
and not one byte more. A second run changes nothing, and the demo's summary
reports what the run did."""

import importlib.util
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from board_fixture import (JAM_MSG_DELETED, deleted_record, diff, jam_counters,
                           jam_header_offsets, records, snapshot)
from kora_runner import run

TOP = Path(os.environ.get("KORA_SOURCE_DIR") or Path(__file__).resolve().parents[2])
SAMPLE = TOP / "sample"
OUTCOME = "expected-outcome.json"


def load_tool(name):
    loader_spec = importlib.util.spec_from_file_location(name, TOP / "tools" / f"{name}.py")
    module = importlib.util.module_from_spec(loader_spec)
    loader_spec.loader.exec_module(module)
    return module


def run_like_the_demo(copy, now):
    """The demo's run: from the board directory, drive C: mapped, the sample's moment."""
    env = {"KORA_DRIVE_C": str(copy / "C"), "KORA_NOW": now, "MARIGOLD": "C:\\BBS"}
    return run(["KORA.CFG"], env=env, cwd=copy / "C" / "BBS", tty=False, timeout=300)


# How each file's changed records must read: (old record, new record, expectation) -> problem or None.
def detached(old, new, _):
    return None if new == old[:-2] + b"\xff\xff" else "not detached with record reference -1 alone"


def wiped(old, new, _):
    return None if new == bytes(len(old)) else "not all zero"


def reset(old, new, exp):
    return None if new == bytes.fromhex(exp["value"]) else f"not {exp['value']}"


def marked_deleted(old, new, _):
    return None if new == deleted_record(old) else "not the deleted form of the record read"


def votes_taken_off(old, new, exp, q):
    want = bytearray(old)
    counts = exp["counts"][str(q)]
    struct.pack_into("<H", want, 163, counts["total"])
    for v, c in counts["answers"].items():
        struct.pack_into("<H", want, 290 + 63 * int(v), c)
    return None if new == bytes(want) else f"counts {struct.unpack_from('<H', new, 163)}, want {counts}"


CHECKS = {"USERS.DAT": marked_deleted, "USERID.IDX": detached, "USERS.IDX": detached,
          "MACRO.DAT": wiped, "SHORTMSG.DAT": wiped, ".MSI": reset, ".SQL": reset}


def check_of(path):
    name = path.rsplit("/", 1)[-1]
    return CHECKS.get(name) or CHECKS.get(name[name.rfind("."):])


class SampleBoardTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.expected = json.loads((SAMPLE / OUTCOME).read_text())
        cls.before = snapshot(SAMPLE)
        tmp = tempfile.TemporaryDirectory(prefix="kora-sample-")
        cls.addClassCleanup(tmp.cleanup)
        cls.copy = Path(tmp.name) / "sample"
        shutil.copytree(SAMPLE, cls.copy)
        cls.result = run_like_the_demo(cls.copy, cls.expected["now"])
        cls.after = snapshot(cls.copy)

    def test_committed_sample_is_what_the_generator_makes(self):
        with tempfile.TemporaryDirectory() as out:
            subprocess.run([sys.executable, str(TOP / "tools" / "make_sample_board.py"), "--out", out],
                           check=True, stdout=subprocess.DEVNULL)
            d = diff(self.before, snapshot(out))
        self.assertTrue(d.empty(), f"sample/ differs from tools/make_sample_board.py's output:\n{d}")

    def test_run_ends_normally_with_the_expected_count(self):
        r = self.result
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertEqual(r.stderr, "")
        self.assertEqual(r.transcript().splitlines()[-1], f"{len(self.expected['deleted'])} users deleted.")

    def test_deletes_exactly_the_users_the_rules_select(self):
        users = "C/BBS/DATA/USERS.DAT"
        old, new = records(self.before[users], 694), records(self.after[users], 694)
        self.assertEqual(len(new), len(old))
        changed = [r for r in range(len(old)) if old[r] != new[r]]
        self.assertEqual(changed, [d["record"] for d in self.expected["deleted"]])
        showcase = {s["record"]: s for s in self.expected["showcase"]}
        for r, s in showcase.items():
            with self.subTest(s["note"], record=r):
                self.assertEqual(r in changed, s["deleted"])

    def test_changes_exactly_the_expected_records_and_nothing_else(self):
        changes = self.expected["changes"]
        d = diff(self.before, self.after)
        self.assertEqual((d.added, d.removed), ([], []))
        self.assertEqual(sorted(d.changed), sorted(changes), str(d))
        for path, exp in changes.items():
            if "recordSize" not in exp:
                continue
            with self.subTest(path):
                size = exp["recordSize"]
                old, new = records(self.before[path], size), records(self.after[path], size)
                self.assertEqual(len(self.after[path]), len(self.before[path]))
                changed = [i for i in range(len(old)) if old[i] != new[i]]
                self.assertEqual(changed, exp["records"])
                for i in changed:
                    if path.endswith("VOTING.DAT"):
                        problem = votes_taken_off(old[i], new[i], exp, i)
                    else:
                        problem = check_of(path)(old[i], new[i], exp)
                    self.assertIsNone(problem, f"record {i}")

    def test_email_marked_deleted_with_the_base_counters(self):
        base = "C/BBS/MSGS/EMAIL"
        marked = self.expected["changes"][base + ".JHR"]["messages"]
        old, new = self.before[base + ".JHR"], self.after[base + ".JHR"]
        offsets = jam_header_offsets(self.before[base + ".JDX"])
        want = bytearray(old)
        for n in marked:
            at = offsets[n] + 52
            struct.pack_into("<I", want, at, struct.unpack_from("<I", old, at)[0] | JAM_MSG_DELETED)
        mod, active = jam_counters(old)
        struct.pack_into("<II", want, 8, mod + len(marked), active - len(marked))
        self.assertEqual(new, bytes(want), diff({"JHR": bytes(want)}, {"JHR": new}))

    def test_summary_reports_what_the_run_did(self):
        summary = load_tool("board_summary").summarize(SAMPLE, self.copy)
        self.assertEqual(summary["deletedUsers"],
                         [{k: d[k] for k in ("record", "userNumber", "handle")} for d in self.expected["deleted"]])
        self.assertEqual(summary["userCount"], self.expected["users"])
        changes = self.expected["changes"]
        self.assertEqual(summary["records"], {p: e["records"] for p, e in changes.items() if "records" in e})
        self.assertEqual(summary["messages"], {p: e["messages"] for p, e in changes.items() if "messages" in e})
        self.assertEqual(summary["other"], [])
        self.assertEqual([v["question"] for v in summary["votes"]], changes["C/BBS/DATA/VOTING.DAT"]["records"])

    def test_second_run_changes_nothing(self):
        with tempfile.TemporaryDirectory() as tmp:
            again = Path(tmp) / "sample"
            shutil.copytree(self.copy, again)
            r = run_like_the_demo(again, self.expected["now"])
            self.assertEqual(r.exit_code, 0, r.describe())
            self.assertEqual(r.transcript().splitlines()[-1], "0 users deleted.")
            d = diff(self.after, snapshot(again))
        self.assertTrue(d.empty(), str(d))


if __name__ == "__main__":
    unittest.main()
