"""Builds small boards on disk for the end-to-end tests.

Every file is written from the published byte layouts with struct, little-endian,
and never with the program's own record code, so a layout mistake in the program
shows up as a difference here. Bytes the program does not own are filled with a
recognisable, position-dependent, non-zero pattern, so that a record rebuilt from
its fields instead of being written back whole shows up in the snapshot diff.

Layout of a board (the way a DOS board sits on drive C:):

    <root>/C/            drive C: (KORA_DRIVE_C)
    <root>/C/BBS/        CONFIG.MG and the rule file KORA.CFG   (C:\\BBS\\)
    <root>/C/BBS/DATA/   the data files                         (C:\\BBS\\DATA\\)
    <root>/C/BBS/MSGS/   message bases and selection files      (C:\\BBS\\MSGS\\)
"""

import binascii
import calendar
import os
import struct
import time
from dataclasses import dataclass, field
from pathlib import Path

CONFIG_SIZE = 7076
USER_SIZE = 694
NAME_INDEX_SIZE = 39
ID_INDEX_SIZE = 6
VOTING_SIZE = 1174
CONFERENCE_ENTRY_SIZE = 103
CONFERENCE_ENTRIES = 27
MACRO_SIZE = 968
SHORTMSG_SIZE = 165
AREA_SIZE = 380
JAM_HEADER_INFO_SIZE = 1024
JAM_MESSAGE_HEADER_SIZE = 76
SQUISH_BASE_HEADER_SIZE = 256
SQUISH_FRAME_HEADER_SIZE = 28
SQUISH_MESSAGE_HEADER_SIZE = 238
SQUISH_FRAME_ID = 0xAFAE4453

STATUS_LOCKED_OUT = 0x01
STATUS_DELETED = 0x02
JAM_MSG_DELETED = 0x80000000
DAY = 86400

# Characters of the AC flag members 0..17 (member 2 has none).
AC_MEMBER_CHARS = "LC" + "\0" + "A*ENPKMG1234567"
AC_NO_DELETION = "4"


def pattern(size, salt=0):
    """Non-zero filler, different at every offset and for every salt; never FFh."""
    return bytearray(((i + salt * 101) * 37 + 0x41) % 251 + 1 for i in range(size))


def encode(text):
    return text if isinstance(text, (bytes, bytearray)) else text.encode("cp437")


def name_crc(name):
    """CRC-32 with start FFFFFFFFh and no final inversion, of the name as given."""
    return ~binascii.crc32(encode(name)) & 0xFFFFFFFF


def local_now():
    """The host's local clock as the program counts it: local seconds since 1970."""
    return calendar.timegm(time.localtime())


class Block:
    """A fixed-size record under construction: pattern first, fields on top."""

    def __init__(self, size, salt=0):
        self.data = pattern(size, salt)

    def text(self, offset, capacity, value):
        raw = encode(value)
        if len(raw) > capacity:
            raise ValueError(f"{value!r} longer than {capacity}")
        self.data[offset] = len(raw)
        self.data[offset + 1:offset + 1 + len(raw)] = raw
        return self

    def raw(self, offset, value):
        self.data[offset:offset + len(value)] = value
        return self

    def pack(self, offset, fmt, *values):
        struct.pack_into("<" + fmt, self.data, offset, *values)
        return self

    def bytes(self):
        return bytes(self.data)


def flag_letters(letters, first_code=64):
    """Four bytes holding the letters with codes 64..95, code c at bit c%8 of byte c//8-8."""
    out = bytearray(4)
    for ch in letters:
        c = ord(ch) - first_code
        if not 0 <= c < 32:
            raise ValueError(ch)
        out[c // 8] |= 1 << (c % 8)
    return bytes(out)


def ac_flag_bytes(members):
    """Three bytes of AC flags; members by number (0..23) or by character."""
    out = bytearray(3)
    for m in members:
        k = m if isinstance(m, int) else AC_MEMBER_CHARS.index(m)
        out[k // 8] |= 1 << (k % 8)
    return bytes(out)


# ---------------------------------------------------------------- CONFIG.MG

def config_record(data_path, message_path="", min_ratio=None, salt=1):
    b = Block(CONFIG_SIZE, salt)
    b.text(2, 255, data_path)
    b.text(402, 255, message_path)
    ratios = bytes(min_ratio) if min_ratio is not None else bytes(256)
    b.raw(3167, ratios)
    return b.bytes()


# ---------------------------------------------------------------- USERS.DAT

@dataclass
class User:
    handle: str = ""
    realName: str = ""
    address: str = ""
    location: str = ""
    voicePhone: str = ""
    dataPhone: str = ""
    lastOnTime: int = 0
    birthDate: str = "01/01/70"
    sex: str = "M"
    modeCode: int = 0
    optionBits: int = 0
    statusFlags: int = 0
    securityLevel: int = 10
    acFlags: tuple = ()
    flags1: str = ""
    flags2: str = ""
    userNumber: int = 0
    deleteMarker: int = 0
    mCount: int = 0
    pCount: int = 0
    timesCalled: int = 0
    tCount: int = 0
    votes: dict = field(default_factory=dict)  # question (0-based) -> answer

    def record(self, salt=0):
        b = Block(USER_SIZE, 40 + salt)
        b.text(0, 36, self.handle).text(37, 36, self.realName)
        b.text(74, 30, self.address).text(105, 41, self.location)
        b.text(147, 20, self.voicePhone).text(168, 41, self.dataPhone)
        b.pack(210, "i", self.lastOnTime)
        b.text(232, 8, self.birthDate)
        b.raw(241, encode(self.sex)[:1])
        b.pack(452, "B", self.modeCode)
        b.pack(456, "BB", self.optionBits, self.statusFlags)
        b.pack(459, "B", self.securityLevel)
        b.raw(460, ac_flag_bytes(self.acFlags))
        b.raw(463, flag_letters(self.flags1)).raw(467, flag_letters(self.flags2))
        b.pack(471, "i", self.userNumber)
        b.pack(478, "I", self.deleteMarker & 0xFFFFFFFF)
        b.pack(506, "H", self.mCount)
        b.pack(646, "i", self.pCount)
        b.pack(656, "Hh", self.timesCalled, self.tCount)
        votes = bytearray(30)
        for q, answer in self.votes.items():
            votes[q] = answer
        b.raw(664, votes)
        return b.bytes()


def deleted_record(record):
    """What a user record must look like after the deletion: the deleted bit,
    user number 0 and delete marker -1; every other byte as it was."""
    out = bytearray(record)
    out[457] |= STATUS_DELETED
    out[471:475] = bytes(4)
    out[478:482] = b"\xff" * 4
    return bytes(out)


def user_number_of(record):
    return struct.unpack_from("<i", record, 471)[0]


# ---------------------------------------------------------------- indexes

def name_index_entry(name, record_number, salt=0):
    return Block(NAME_INDEX_SIZE, 80 + salt).text(0, 36, name).pack(37, "h", record_number).bytes()


def id_index_entry(user_number, record_number):
    return struct.pack("<ih", user_number, record_number)


# ---------------------------------------------------------------- VOTING.DAT

def voting_record(in_use=True, total=0, counts=None, salt=0):
    """counts: answer (1..14) -> count."""
    b = Block(VOTING_SIZE, 120 + salt)
    b.pack(0, "B", 1 if in_use else 0)
    b.pack(163, "H", total)
    for v, n in (counts or {}).items():
        b.pack(290 + 63 * v, "H", n)
    return b.bytes()


def voting_counts(record):
    total = struct.unpack_from("<H", record, 163)[0]
    counts = {v: struct.unpack_from("<H", record, 290 + 63 * v)[0] for v in range(1, 15)}
    return total, counts


# ---------------------------------------------------------------- CONFRENC.DAT

def conference_file(conditions=None):
    """conditions: conference character ('@'..'Z') -> access condition."""
    out = bytearray()
    for k in range(CONFERENCE_ENTRIES):
        cond = (conditions or {}).get(chr(64 + k), "")
        out += Block(CONFERENCE_ENTRY_SIZE, 160 + k).text(0, 102, cond).data
    return bytes(out)


# ---------------------------------------------------------------- MACRO.DAT, SHORTMSG.DAT

def owner_record(size, user_number, salt=0):
    return Block(size, 200 + salt).pack(0, "i", user_number).bytes()


# ---------------------------------------------------------------- MAREAS.DAT

@dataclass
class Area:
    baseName: str
    areaPath: str = "C:\\BBS\\MSGS\\"
    baseType: int = 1  # 1 JAM, 2 Squish
    selectionDefault: int = 1

    def record(self, salt=0):
        b = Block(AREA_SIZE, 240 + salt)
        b.text(41, 40, self.areaPath).text(82, 187, self.baseName)
        b.pack(270, "B", self.baseType).pack(330, "B", self.selectionDefault)
        return b.bytes()


def selection_file(values):
    """values: one 2-byte record per user number 1, 2, ... (ints or 2-byte strings)."""
    out = bytearray()
    for v in values:
        out += v if isinstance(v, (bytes, bytearray)) else struct.pack("<H", v)
    return bytes(out)


# ---------------------------------------------------------------- JAM

@dataclass
class JamMessage:
    sender: str = ""
    receiver: str = ""
    attribute: int = 0
    subfields: list = None  # [(loId, hiId, data)]; default: sender (2), receiver (3)
    text: bytes = b""


def jam_base(messages, salt=0):
    """Files of a JAM base: {".JHR": ..., ".JDX": ..., ".JDT": ..., ".JLR": ...}."""
    info = Block(JAM_HEADER_INFO_SIZE, 300 + salt)
    info.raw(0, b"JAM\0").pack(4, "IIIII", 1000000, 7, len(messages), 0xFFFFFFFF, 1)
    jhr = bytearray(info.data)
    jdx = bytearray()
    jdt = bytearray()
    for n, m in enumerate(messages):
        subs = m.subfields
        if subs is None:
            subs = [(2, 0, encode(m.sender)), (3, 0, encode(m.receiver))]
        sub_bytes = b"".join(struct.pack("<HHI", lo, hi, len(d)) + encode(d) for lo, hi, d in subs)
        h = Block(JAM_MESSAGE_HEADER_SIZE, 320 + salt + n)
        h.raw(0, b"JAM\0").pack(4, "HH", 1, 0).pack(8, "I", len(sub_bytes))
        h.pack(52, "I", m.attribute).pack(60, "II", len(jdt), len(m.text))
        jdx += struct.pack("<II", name_crc(encode(m.receiver).lower()), len(jhr))
        jhr += h.data + sub_bytes
        jdt += m.text
    return {".JHR": bytes(jhr), ".JDX": bytes(jdx), ".JDT": bytes(jdt), ".JLR": b""}


def jam_attribute(jhr, offset):
    return struct.unpack_from("<I", jhr, offset + 52)[0]


def jam_counters(jhr):
    """(modCounter, activeMsgs) of the header block."""
    return struct.unpack_from("<II", jhr, 8)


def jam_header_offsets(jdx):
    return [struct.unpack_from("<II", jdx, i)[1] for i in range(0, len(jdx) - 7, 8)]


# ---------------------------------------------------------------- Squish

@dataclass
class SquishMessage:
    sender: object = ""  # text, or exactly 36 raw bytes
    receiver: object = ""
    frameType: int = 0
    text: bytes = b""
    frameId: int = SQUISH_FRAME_ID


def squish_name(value):
    raw = encode(value)
    if len(raw) > 36:
        raise ValueError(value)
    if len(raw) == 36:
        return raw
    # zero-terminated; the pattern behind the terminator must not count
    return raw + b"\0" + bytes(pattern(35 - len(raw), len(raw)))


def squish_base(messages, lastread=(), sz_sqhdr=28, salt=0):
    """Files of a Squish base: {".SQD": ..., ".SQI": ..., ".SQL": ...}."""
    header = Block(SQUISH_BASE_HEADER_SIZE, 400 + salt)
    header.pack(0, "H", SQUISH_BASE_HEADER_SIZE).pack(130, "H", sz_sqhdr)
    sqd = bytearray(header.data)
    sqi = bytearray()
    for n, m in enumerate(messages):
        ofs = len(sqd)
        frame = Block(SQUISH_FRAME_HEADER_SIZE, 420 + salt + n)
        body = SQUISH_MESSAGE_HEADER_SIZE + len(m.text)
        frame.pack(0, "I", m.frameId).pack(12, "II", body, body).pack(24, "H", m.frameType)
        msg = Block(SQUISH_MESSAGE_HEADER_SIZE, 440 + salt + n)
        msg.raw(4, squish_name(m.sender)).raw(40, squish_name(m.receiver))
        # szSqhdr bytes of frame header (the 28 of the layout, cut or extended), then the message header
        extra = pattern(max(0, sz_sqhdr - SQUISH_FRAME_HEADER_SIZE), 460 + salt + n)
        sqd += (frame.data + extra)[:sz_sqhdr]
        sqd += msg.data + m.text
        sqi += struct.pack("<III", ofs, n + 1, name_crc(encode(m.receiver).lower()))
    struct.pack_into("<I", sqd, 120, len(sqd))
    sql = b"".join(struct.pack("<I", v) for v in lastread)
    return {".SQD": bytes(sqd), ".SQI": bytes(sqi), ".SQL": sql}


def squish_frame_offsets(sqi):
    return [struct.unpack_from("<I", sqi, i)[0] for i in range(0, len(sqi) - 11, 12)]


def squish_frame_type(sqd, ofs):
    return struct.unpack_from("<H", sqd, ofs + 24)[0]


# ---------------------------------------------------------------- the board

def snapshot(root, journal=True):
    """Every file under `root`: relative path -> bytes; the run journal only
    when `journal` is true."""
    root = Path(root)
    return {p.relative_to(root).as_posix(): p.read_bytes() for p in sorted(root.rglob("*"))
            if p.is_file() and (journal or p.name != JOURNAL)}


def records(data, size):
    return [bytes(data[i:i + size]) for i in range(0, len(data) - size + 1, size)]


# The run journal is the program's own record of its last run, not a board
# file: snapshots and board comparisons leave it out (test_journal.py checks it).
JOURNAL = "KORA.JNL"


class Board:
    """A board in a temporary directory. Fill the attributes, call write(),
    run the program with env() from bbs_dir, compare snapshot()s."""

    def __init__(self, root):
        self.root = Path(root)
        self.drive_c = self.root / "C"
        self.bbs_dir = self.drive_c / "BBS"
        self.data_dir = self.bbs_dir / "DATA"
        self.msgs_dir = self.bbs_dir / "MSGS"
        self.data_path = "C:\\BBS\\DATA\\"
        self.message_path = "C:\\BBS\\MSGS\\"
        self.min_ratio = None
        self.rules = "S0,365\r\n"
        self.users = []            # User or raw 694-byte records
        self.name_index = None     # [(name, recno)]; None: handle and real name of every user
        self.id_index = None       # [(userNumber, recno)]; None: one per user
        self.votes = [voting_record(total=0)]
        self.conferences = {}      # None: no CONFRENC.DAT
        self.macros = None         # [userNumber] or None: no MACRO.DAT
        self.short_messages = None  # [userNumber] or None: no SHORTMSG.DAT
        self.areas = [Area("EMAIL")]
        self.selections = {}       # base name -> [values]; written as MSGS/<name>.MSI
        self.jam = {"EMAIL": []}   # base name -> [JamMessage]; written under MSGS
        self.squish = {}           # base name -> ([SquishMessage], lastread values)

    def user_records(self):
        return [u.record(i) if isinstance(u, User) else bytes(u) for i, u in enumerate(self.users)]

    def write(self):
        for d in (self.data_dir, self.msgs_dir):
            d.mkdir(parents=True, exist_ok=True)
        self._put(self.bbs_dir / "CONFIG.MG", config_record(self.data_path, self.message_path, self.min_ratio))
        if self.rules is not None:
            self._put(self.bbs_dir / "KORA.CFG", encode(self.rules))
        users = self.user_records()
        self._put(self.data_dir / "USERS.DAT", b"".join(users))
        names = self.name_index
        if names is None:
            names = [(n, r) for r, u in enumerate(self.users) if isinstance(u, User)
                     for n in (u.handle, u.realName)]
        self._put(self.data_dir / "USERS.IDX",
                  b"".join(name_index_entry(n, r, i) for i, (n, r) in enumerate(names)))
        ids = self.id_index
        if ids is None:
            ids = [(user_number_of(rec), r) for r, rec in enumerate(users)]
        self._put(self.data_dir / "USERID.IDX", b"".join(id_index_entry(u, r) for u, r in ids))
        if self.votes is not None:
            self._put(self.data_dir / "VOTING.DAT", b"".join(self.votes))
        if self.conferences is not None:
            self._put(self.data_dir / "CONFRENC.DAT", conference_file(self.conferences))
        if self.macros is not None:
            self._put(self.data_dir / "MACRO.DAT",
                      b"".join(owner_record(MACRO_SIZE, u, i) for i, u in enumerate(self.macros)))
        if self.short_messages is not None:
            self._put(self.data_dir / "SHORTMSG.DAT",
                      b"".join(owner_record(SHORTMSG_SIZE, u, i) for i, u in enumerate(self.short_messages)))
        if self.areas is not None:
            self._put(self.data_dir / "MAREAS.DAT", b"".join(a.record(i) for i, a in enumerate(self.areas)))
        for name, values in self.selections.items():
            self._put(self.msgs_dir / f"{name}.MSI", selection_file(values))
        for i, (name, messages) in enumerate(self.jam.items()):
            for ext, data in jam_base(messages, i).items():
                self._put(self.msgs_dir / f"{name}{ext}", data)
        for i, (name, (messages, lastread)) in enumerate(self.squish.items()):
            for ext, data in squish_base(messages, lastread, salt=i).items():
                self._put(self.msgs_dir / f"{name}{ext}", data)
        return self

    @staticmethod
    def _put(path, data):
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)

    def env(self, **extra):
        """Environment of a run on this board (drive C: mapped, board directory set)."""
        env = {"KORA_DRIVE_C": str(self.drive_c), "MARIGOLD": "C:\\BBS\\"}
        env.update(extra)
        return env

    def snapshot(self, journal=False):
        """Every file under the board's root: relative path -> bytes; the run
        journal only when asked for."""
        return snapshot(self.root, journal)

    def file(self, rel):
        return (self.root / rel).read_bytes()


DATA = "C/BBS/DATA/"
MSGS = "C/BBS/MSGS/"


@dataclass
class Diff:
    added: list
    removed: list
    changed: dict  # path -> sorted offsets that differ (past the shorter end included)

    def empty(self):
        return not (self.added or self.removed or self.changed)

    def __str__(self):
        if self.empty():
            return "no file changed"
        lines = [f"added {p}" for p in self.added] + [f"removed {p}" for p in self.removed]
        for p, offs in self.changed.items():
            shown = ", ".join(map(str, offs[:24])) + (" ..." if len(offs) > 24 else "")
            lines.append(f"changed {p} at {len(offs)} offsets: {shown}")
        return "\n".join(lines)


def diff(before, after):
    before = {p: b for p, b in before.items() if os.path.basename(p) != JOURNAL}
    after = {p: b for p, b in after.items() if os.path.basename(p) != JOURNAL}
    changed = {}
    for p in sorted(set(before) & set(after)):
        a, b = before[p], after[p]
        if a != b:
            n = min(len(a), len(b))
            offs = [i for i in range(n) if a[i] != b[i]] + list(range(n, max(len(a), len(b))))
            changed[p] = offs
    return Diff(sorted(set(after) - set(before)), sorted(set(before) - set(after)), changed)


def temp_board(test):
    """A Board in a fresh temporary directory that is removed after the test."""
    import tempfile
    d = tempfile.TemporaryDirectory(prefix="kora-e2e-")
    test.addCleanup(d.cleanup)
    return Board(d.name)
