#!/usr/bin/env python3
"""Writes the sample board in sample/ and what a run of KORA must do to it.

The board is the one a small coastal BBS of 1998 might have: a few hundred
users, both user indexes, a voting booth, conferences with access conditions,
macros and short messages, a JAM e-mail base, a Squish echo area, JAM areas
with selection files, and the rule file KORA.CFG. Everything comes from one
seeded random generator and dates counted back from one fixed moment, NOW, so
the files are the same on every machine and every day; a run is made
reproducible by handing KORA that moment (KORA_NOW), not by moving the dates.

The files are written with the end-to-end tests' fixture writer, which builds
every record from the published byte layouts and shares no code with KORA.
What the run must change is worked out here from the rules' meaning, written
below as plain predicates beside each rule, and from the board's own data; it
goes into sample/expected-outcome.json, which the sample board's test checks
the program against.

    tools/make_sample_board.py [--out DIR]     (default: the repository's sample/)
"""

import argparse
import calendar
import json
import random
import re
import shutil
import struct
import sys
from dataclasses import dataclass
from pathlib import Path

TOP = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(TOP / "tests" / "e2e"))
import board_fixture as bf  # noqa: E402

NOW_TEXT = "1998-11-14 03:30:00"  # a Saturday night, when the nightly run starts
NOW = calendar.timegm((1998, 11, 14, 3, 30, 0, 0, 0, 0))
DAY = bf.DAY
SEED = 19981114
USER_COUNT = 300

DATA = "C/BBS/DATA/"
MSGS = "C/BBS/MSGS/"
OUTCOME = "expected-outcome.json"

# ------------------------------------------------------------------ the rules

RULE_FILE = """\
; KORA.CFG - deletion rules of the Harbour Lights BBS (the sample board)
;
; One rule a line:  <access condition>,<days>
; A user is deleted when the condition holds for him and his last call lies
; more than <days> days before the run. Any rule that matches deletes; the
; rules are tried from the top. Spaces are ignored and letters may be of
; either case. A line whose first character is ";" is a comment; a comment
; after a rule on the same line spoils the rule, so comments stand alone.
; Users with the no-deletion AC flag (R4) and locked-out users stay, unless
; KORA is run with /OD or /OL.
;
; Conditions: S<n> security level at least n, L<n> at least n calls,
; M<d> at least d messages posted, A<n> at least n years old, C<c> has
; access to conference c (its condition stands in CONFRENC.DAT),
; "&" and, "|" or, "!" and not; tests side by side are joined by "and".

; New users (level below 20) who never called a second time: 30 days.
!S20 ! L2, 30

; Callers under 13 years of age, whatever their level: 30 days.
!A13, 30

; Every other user below level 20, not yet validated: 90 days.
!S20, 90

; Members (level 20 to 99) who have never posted a message: 180 days.
S20 !S100 !M1, 180

; Members without access to the Boat Builders conference: a year.
S20 !S100 !CB, 365

; Boat Builders (conference B: level 30 and flag B) pay dues: two years.
CB !S100, 730

; Staff, level 100 and up: three years.
S100, 1095
"""

CONFERENCES = {  # conference character -> access condition
    "@": "",          # main conference
    "A": "",          # General
    "B": "S30EB",     # Boat Builders: level 30 and flag B
    "C": "S100",      # Staff
    "D": "A18",       # The Galley (adults)
}


def age(u):
    """Age as the board's A test counts it: born 19YY, one less before the birthday."""
    year, month, day = 1998, 11, 14
    born_month, born_day, born_year = (int(p) for p in u.birthDate.split("/"))
    a = year - (1900 + born_year)
    if month != born_month:
        if month < born_month:
            a -= 1
    elif day < born_day:
        a -= 1
    return a


def conference_b(u):
    return u.securityLevel >= 30 and "B" in u.flags1


# The rules of RULE_FILE, in its order, each with what its condition means.
RULES = [
    ("!S20!L2", 30, lambda u: u.securityLevel < 20 and u.timesCalled < 2),
    ("!A13", 30, lambda u: age(u) < 13),
    ("!S20", 90, lambda u: u.securityLevel < 20),
    ("S20!S100!M1", 180, lambda u: 20 <= u.securityLevel < 100 and u.mCount < 1),
    ("S20!S100!CB", 365, lambda u: 20 <= u.securityLevel < 100 and not conference_b(u)),
    ("CB!S100", 730, lambda u: conference_b(u) and u.securityLevel < 100),
    ("S100", 1095, lambda u: u.securityLevel >= 100),
]


def deciding_rule(u):
    """1-based number of the rule that deletes u in this run, or None."""
    if u.statusFlags & (bf.STATUS_DELETED | bf.STATUS_LOCKED_OUT) or bf.AC_NO_DELETION in u.acFlags:
        return None
    for j, (_, days, holds) in enumerate(RULES, 1):
        if holds(u) and NOW - u.lastOnTime > days * DAY:
            return j
    return None


# ------------------------------------------------------------------ people

MALE = """James John Robert Michael William David Richard Joseph Thomas Charles Christopher Daniel
Matthew Anthony Mark Donald Steven Paul Andrew Joshua Kenneth Kevin Brian George Timothy Ronald
Edward Jason Jeffrey Ryan Jacob Gary Nicholas Eric Jonathan Stephen Larry Justin Scott Brandon
Benjamin Samuel Gregory Frank Raymond Patrick Jack Dennis Jerry Tyler Aaron Henry Douglas Peter
Adam Nathan Walter Kyle Harold Carl Jeremy Keith Roger Gerald Arthur Terry Sean Lawrence Albert
Bruce Wayne Eugene Randy Louis Russell Vincent Philip Bobby Johnny Bradley""".split()
FEMALE = """Mary Patricia Jennifer Linda Elizabeth Barbara Susan Jessica Sarah Karen Lisa Nancy Betty
Sandra Margaret Ashley Kimberly Emily Donna Michelle Carol Amanda Melissa Deborah Stephanie Dorothy
Rebecca Sharon Laura Cynthia Amy Kathleen Angela Shirley Brenda Anna Pamela Nicole Samantha
Katherine Christine Helen Debra Rachel Carolyn Janet Maria Catherine Heather Diane Julie Joyce
Victoria Ruth Virginia Lauren Kelly Christina Joan Evelyn Judith Andrea Megan Cheryl Martha Teresa
Gloria Janice Ann Kathryn Frances Jean Alice Judy Julia Grace Denise Marilyn Beverly""".split()
SURNAMES = """Smith Johnson Williams Brown Jones Garcia Miller Davis Rodriguez Martinez Lopez Gonzalez
Wilson Anderson Thomas Taylor Moore Jackson Martin Lee Perez Thompson White Harris Sanchez Clark
Lewis Robinson Walker Young Allen King Wright Scott Torres Nguyen Hill Flores Green Adams Nelson
Baker Hall Rivera Campbell Mitchell Carter Roberts Phillips Evans Turner Parker Edwards Collins
Stewart Morris Murphy Cook Rogers Morgan Cooper Peterson Bailey Reed Kelly Howard Cox Ward
Richardson Watson Brooks Wood Bennett Gray Hughes Price Sanders Myers Long Ross Foster Pike
Doucette Pelletier Thibodeau Gagnon Cyr Levesque Haskell Dyer Snow Coffin Starbuck Crockett""".split()
PLACES = [("Portland, ME", "207"), ("Bath, ME", "207"), ("Rockland, ME", "207"), ("Camden, ME", "207"),
          ("Belfast, ME", "207"), ("Boothbay Harbor, ME", "207"), ("Kittery, ME", "207"),
          ("Portsmouth, NH", "603"), ("Gloucester, MA", "978"), ("Salem, MA", "978"),
          ("Marblehead, MA", "781"), ("Newburyport, MA", "978"), ("Plymouth, MA", "508"),
          ("New Bedford, MA", "508"), ("Newport, RI", "401"), ("Mystic, CT", "860"),
          ("New London, CT", "860"), ("Stonington, CT", "860")]
STREETS = """Harbor Water Front Main Ocean Wharf Bay Shore Elm Maple Chestnut Union High School Church
Lighthouse Anchor Dock Mill Pleasant""".split()
STREET_KINDS = ["St", "Rd", "Ave", "Ln", "Way", "Dr"]
HANDLE_FIRST = """Salty Rusty Lucky Silent Crimson Midnight Stormy Foggy Iron Golden Wandering Lone Northern
Mad Jolly Grey Swift Old Hidden Wild Electric Cosmic Neon Digital Phantom Captain Admiral Skipper
Ancient Blue Bilge Dark Lazy Sea Tide""".split()
HANDLE_SECOND = """Dog Gull Mariner Anchor Pilot Rigger Navigator Lobsterman Harpoon Compass Lighthouse Squall
Barnacle Buoy Keel Helmsman Wolf Hacker Modem Byte Wizard Ranger Knight Drifter Voyager Sailor
Fisherman Trawler Schooner Bosun Deckhand Shark Kraken Marlin""".split()


@dataclass
class Person:
    user: bf.User
    note: str = ""   # why the user is on the board, for the showcase users


class People:
    """Users with names unique over handles and real names alike (any case),
    so that matching by name finds exactly the deleted users' traces."""

    def __init__(self, rng):
        self.rng = rng
        self.taken = set()

    def free(self, name):
        return len(name) <= 35 and name.upper() not in self.taken

    def take(self, *names):
        for n in names:
            self.taken.add(n.upper())

    def real_name(self, sex):
        while True:
            first = self.rng.choice(FEMALE if sex == "F" else MALE)
            name = f"{first} {self.rng.choice(SURNAMES)}"
            if self.free(name):
                return name

    def handle(self, real):
        while True:
            roll = self.rng.random()
            if roll < 0.2 and self.free(real):
                return real  # many callers used their own name
            if roll < 0.3:
                h = f"{self.rng.choice(HANDLE_FIRST)} {self.rng.choice(HANDLE_SECOND)} {self.rng.randint(2, 9)}"
            else:
                h = f"{self.rng.choice(HANDLE_FIRST)} {self.rng.choice(HANDLE_SECOND)}"
            if self.free(h) and h.upper() != real.upper():
                return h

    def make(self, number, level, away_days, calls, posts, sex=None, born=None, flags1="", ac=(),
             status=0, handle=None, last_on=None):
        rng = self.rng
        sex = sex or rng.choice("MMMF")
        real = self.real_name(sex)
        handle = handle or self.handle(real)
        self.take(real, handle)
        place, area = rng.choice(PLACES)
        if born is None:
            born = (rng.randint(1, 12), rng.randint(1, 28), rng.randint(23, 82))
        deleted = status & bf.STATUS_DELETED
        seconds = rng.randint(0, DAY - 1)
        return bf.User(
            handle=handle, realName=real,
            address=f"{rng.randint(1, 480)} {rng.choice(STREETS)} {rng.choice(STREET_KINDS)}",
            location=place,
            voicePhone=f"{area}-555-{rng.randint(100, 9999):04d}",
            dataPhone=f"{area}-555-{rng.randint(100, 9999):04d}",
            lastOnTime=NOW - away_days * DAY - seconds if last_on is None else last_on,
            birthDate="%02d/%02d/%02d" % born, sex=sex,
            modeCode=rng.choice([0, 1, 1, 1, 2, 3]), optionBits=rng.choice([0, 0x04, 0x10, 0x14, 0x20]),
            statusFlags=status, securityLevel=level, acFlags=tuple(ac), flags1=flags1,
            flags2=rng.choice(["", "", "A", "AC"]),
            userNumber=0 if deleted else number, deleteMarker=-1 if deleted else 0,
            mCount=posts, pCount=rng.randint(0, 40) if level >= 20 else 0,
            timesCalled=calls, tCount=rng.randint(0, 300))


def days_away(rng):
    roll = rng.random()
    if roll < 0.45:
        return rng.randint(0, 29)
    if roll < 0.70:
        return rng.randint(30, 119)
    if roll < 0.85:
        return rng.randint(120, 399)
    if roll < 0.95:
        return rng.randint(400, 899)
    return rng.randint(900, 1600)


def ordinary_user(people, number):
    rng = people.rng
    level = rng.choices([10, 20, 30, 50, 100], weights=[25, 42, 22, 8, 3])[0]
    if level == 10:
        calls = rng.choice([1, 1, 2, 3, 4, 6])
        posts = rng.choice([0, 0, 0, 1, 2])
    else:
        calls = rng.randint(3, 1500)
        posts = 0 if rng.random() < 0.3 else rng.randint(1, 600)
    flags1 = "B" if level >= 30 and rng.random() < 0.45 else ""
    if level >= 20 and rng.random() < 0.1:
        flags1 += "F"  # FidoNet echo access; no rule reads it
    born = None
    if level == 10 and rng.random() < 0.12:
        born = (rng.randint(1, 12), rng.randint(1, 28), rng.randint(85, 88))  # a child
    status, ac = 0, []
    roll = rng.random()
    if roll < 0.04:
        status = bf.STATUS_DELETED  # deleted by an earlier run
    elif roll < 0.06:
        status = bf.STATUS_LOCKED_OUT
    elif roll < 0.09:
        ac.append("4")
    return people.make(number, level, days_away(rng), calls, posts, born=born, flags1=flags1, ac=ac,
                       status=status)


def showcase_users(people):
    """Users placed by hand at the edges of the rules; record numbers from 0."""
    m = people.make
    return [
        Person(m(1, 255, 0, 4210, 1800, sex="M", born=(3, 2, 51), flags1="BF", ac=("L", "*", "4"),
                 handle="Harbour Master"),
               "the sysop: level 255, no-deletion flag, called today"),
        Person(m(2, 100, 200, 900, 310, born=(7, 9, 62)), "co-sysop away 200 days: staff keep 3 years"),
        Person(m(3, 100, 1100, 700, 95, born=(5, 30, 58)), "former co-sysop away 1100 days: deleted"),
        Person(m(4, 20, 365, 40, 12, last_on=NOW - 365 * DAY), "away exactly 365 days: not longer, stays"),
        Person(m(5, 20, 365, 40, 12, last_on=NOW - 365 * DAY - 1), "away 365 days and one second: deleted"),
        Person(m(6, 20, 45, 25, 3, born=(11, 14, 85)), "13 today by KORA_NOW: stays"),
        Person(m(7, 20, 45, 25, 3, born=(11, 15, 85)), "13 tomorrow, away 45 days: deleted"),
        Person(m(8, 30, 400, 300, 55, flags1="B"), "Boat Builder away 400 days: stays (730)"),
        Person(m(9, 30, 800, 300, 55, flags1="B"), "Boat Builder away 800 days: deleted"),
        Person(m(10, 20, 400, 300, 55, flags1="B"), "flag B but level 20, no conference: deleted"),
        Person(m(11, 20, 1200, 60, 4, ac=("4",)), "no-deletion flag, away 1200 days: stays"),
        Person(m(12, 20, 1200, 60, 4, status=bf.STATUS_LOCKED_OUT), "locked out, away 1200 days: stays"),
        Person(m(13, 10, 31, 1, 0), "new user, one call, away 31 days: deleted"),
        Person(m(14, 10, 31, 2, 0), "new user, two calls, away 31 days: stays (90)"),
        Person(m(15, 20, 181, 9, 0), "member who never posted, away 181 days: deleted"),
    ]


def make_users(rng):
    people = People(rng)
    persons = showcase_users(people)
    while len(persons) < USER_COUNT:
        persons.append(Person(ordinary_user(people, len(persons) + 1)))
    return [p.user for p in persons], [p.note for p in persons]


# ------------------------------------------------------------------ files

QUESTIONS = [  # (in use, answers)
    (True, 4),   # best month to haul out
    (True, 2),   # carry the FidoNet sailing echo?
    (False, 3),  # retired question, its counts left as they were
    (True, 5),   # favourite door game
    (True, 2),   # move the board to 33.6k modems?
    (True, 3),   # the next meeting place
]


def cast_votes(rng, users):
    for u in users:
        for q, (in_use, answers) in enumerate(QUESTIONS):
            if rng.random() < (0.45 if in_use else 0.15):
                u.votes[q] = rng.randint(1, answers)


def vote_counts(users, counted):
    """question -> (total, {answer: count}) over the users counted."""
    out = []
    for q, (_, answers) in enumerate(QUESTIONS):
        counts = {v: 0 for v in range(1, answers + 1)}
        for u in users:
            if counted(u) and q in u.votes:
                counts[u.votes[q]] += 1
        out.append((sum(counts.values()), counts))
    return out


SUBJECTS = ["Re: mooring in the spring", "Bilge pump for sale", "Meeting Thursday", "Your upload",
            "Lobster bake", "Thanks for the chart", "Door game scores", "Sail repair",
            "Password trouble", "Trade you a GPS", "Long time no see", "The new modem",
            "Race results", "Winter storage", "Coffee at the wharf"]
LINES = ["See you at the yacht club on Thursday.", "The pump still works, just needs a new impeller.",
         "I left the charts with the harbour master.", "Call me when you are back in port.",
         "The board was down Tuesday night, the modem hung again.", "Thanks, the upload came through fine.",
         "Fog all weekend, we never left the mooring.", "Bring the tide tables if you find them."]


def jam_messages(rng, users, count, private=True):
    """Messages between live users picked at random, leaving users among them."""
    live = [u for u in users if not u.statusFlags & bf.STATUS_DELETED]
    out = []
    for _ in range(count):
        sender = rng.choice(live)
        receiver = rng.choice(live)
        while receiver is sender:
            receiver = rng.choice(live)
        out.append(jam_message(rng, sender.handle, receiver.handle, private))
    return out


def jam_message(rng, sender, receiver, private=True, attribute=0):
    subject = rng.choice(SUBJECTS)
    text = "\r".join(rng.sample(LINES, 2)).encode("cp437") + b"\r"
    attribute |= 0x05 if private else 0x01  # local, and private for e-mail
    return bf.JamMessage(sender, receiver, attribute=attribute, text=text,
                         subfields=[(2, 0, sender), (3, 0, receiver), (6, 0, subject)])


def email_messages(rng, users, gone):
    """The e-mail base: ordinary traffic, then the cases the purge must get right."""
    first, second = gone[:2]
    live_stays = next(u for r, u in enumerate(users) if r not in gone and u.statusFlags == 0)
    earlier = next(u for u in users if u.statusFlags & bf.STATUS_DELETED)
    messages = jam_messages(rng, users, 70)
    messages += [
        jam_message(rng, users[first].handle, users[second].handle),       # between two leaving users
        jam_message(rng, users[first].handle, users[first].handle),        # to himself
        jam_message(rng, live_stays.handle, users[second].handle.lower()),  # name in small letters
        jam_message(rng, live_stays.handle, users[second].realName),       # by real name
        jam_message(rng, users[second].handle, live_stays.handle, attribute=bf.JAM_MSG_DELETED),
        jam_message(rng, earlier.handle, live_stays.handle),               # from a user deleted before
    ]
    return messages


def jam_files(messages, salt, created):
    files = bf.jam_base(messages, salt)
    jhr = bytearray(files[".JHR"])
    active = sum(1 for m in messages if not m.attribute & bf.JAM_MSG_DELETED)
    struct.pack_into("<III", jhr, 4, created, 40 + salt, active)  # dateCreated, modCounter, activeMsgs
    files[".JHR"] = bytes(jhr)
    return files


def squish_messages(rng, users, gone, count):
    live = [u for u in users if not u.statusFlags & bf.STATUS_DELETED]
    leaving = [users[r] for r in gone]
    out = []
    for _ in range(count):
        sender = rng.choice(leaving if rng.random() < 0.3 else live)
        receiver = "All" if rng.random() < 0.6 else rng.choice(leaving + live).handle
        out.append(bf.SquishMessage(sender.handle, receiver, text=rng.choice(LINES).encode("cp437") + b"\0"))
    return out


AREAS = [  # (base name, type, selectionDefault, selection records or None)
    ("EMAIL", 1, 1, USER_COUNT),
    ("GENERAL", 1, 1, USER_COUNT),
    ("SAILING", 2, 0, USER_COUNT),
    ("FORSALE", 1, 2, 250),   # opened when the board had 250 users
    ("SYSOP", 1, 1, None),    # staff only: no selection file
]
SELECTION_VALUES = [b"\x01\x01", b"\x01\x01", b"\x00\x00", b"\x01\x00", b"\x00\x01"]


def owner_of(record):
    return struct.unpack_from("<i", record, 0)[0]


def owner_file(size, owners, rng, wiped):
    """Records of the given owners, with all-zero records of earlier
    deletions put in among them."""
    recs = [bf.owner_record(size, u, i) for i, u in enumerate(owners)]
    for _ in range(wiped):
        recs.insert(rng.randint(0, len(recs)), bytes(size))
    return recs


def build(out):
    rng = random.Random(SEED)
    users, notes = make_users(rng)
    cast_votes(rng, users)
    fate = [deciding_rule(u) for u in users]
    for note, j in zip(notes, fate):
        # A showcase user must meet the fate his note promises.
        assert not note or note.endswith("deleted") == (j is not None), note
    gone = [r for r, j in enumerate(fate) if j is not None]
    gone_numbers = {users[r].userNumber for r in gone}
    gone_names = {n.upper() for r in gone for n in (users[r].handle, users[r].realName)}

    files = {}  # relative path -> bytes
    expect = {}  # relative path -> what changes

    files["C/BBS/CONFIG.MG"] = bf.config_record(
        "C:\\BBS\\DATA\\", "C:\\BBS\\MSGS\\", [min(100, level // 4) for level in range(256)])
    files["C/BBS/KORA.CFG"] = RULE_FILE.replace("\n", "\r\n").encode("cp437")

    user_recs = [u.record(i) for i, u in enumerate(users)]
    files[DATA + "USERS.DAT"] = b"".join(user_recs)
    expect[DATA + "USERS.DAT"] = {"recordSize": bf.USER_SIZE, "records": gone}

    ids = [(u.userNumber, -1 if u.statusFlags & bf.STATUS_DELETED else r) for r, u in enumerate(users)]
    files[DATA + "USERID.IDX"] = b"".join(bf.id_index_entry(n, r) for n, r in ids)
    expect[DATA + "USERID.IDX"] = {"recordSize": bf.ID_INDEX_SIZE,
                                   "records": [i for i, (n, r) in enumerate(ids) if n in gone_numbers and r != -1]}

    names = []
    for r, u in enumerate(users):
        recno = -1 if u.statusFlags & bf.STATUS_DELETED else r
        names.append((u.handle.upper(), recno))
        if u.realName.upper() != u.handle.upper():
            names.append((u.realName.upper(), recno))
    names.sort()
    files[DATA + "USERS.IDX"] = b"".join(bf.name_index_entry(n, r, i) for i, (n, r) in enumerate(names))
    expect[DATA + "USERS.IDX"] = {"recordSize": bf.NAME_INDEX_SIZE,
                                  "records": [i for i, (n, r) in enumerate(names) if n in gone_names and r != -1]}

    live = lambda u: not u.statusFlags & bf.STATUS_DELETED  # noqa: E731
    before = vote_counts(users, live)
    staying = {id(u) for r, u in enumerate(users) if live(u) and r not in gone}
    after = vote_counts(users, lambda u: id(u) in staying)
    files[DATA + "VOTING.DAT"] = b"".join(
        bf.voting_record(in_use, total, counts, salt=q)
        for q, ((in_use, _), (total, counts)) in enumerate(zip(QUESTIONS, before)))
    changed_q = [q for q, (in_use, _) in enumerate(QUESTIONS) if in_use and before[q] != after[q]]
    expect[DATA + "VOTING.DAT"] = {
        "recordSize": bf.VOTING_SIZE, "records": changed_q,
        "counts": {str(q): {"total": after[q][0], "answers": {str(v): c for v, c in after[q][1].items()}}
                   for q in changed_q}}

    files[DATA + "CONFRENC.DAT"] = bf.conference_file(CONFERENCES)

    live_numbers = [u.userNumber for u in users if live(u)]
    macro_owners = [n for n in live_numbers if rng.random() < 0.35]
    rng.shuffle(macro_owners)
    macros = owner_file(bf.MACRO_SIZE, macro_owners, rng, 4)
    files[DATA + "MACRO.DAT"] = b"".join(macros)
    expect[DATA + "MACRO.DAT"] = {"recordSize": bf.MACRO_SIZE, "records": [
        i for i, rec in enumerate(macros) if owner_of(rec) in gone_numbers]}

    shorts = owner_file(bf.SHORTMSG_SIZE, [rng.choice(live_numbers) for _ in range(90)], rng, 3)
    files[DATA + "SHORTMSG.DAT"] = b"".join(shorts)
    expect[DATA + "SHORTMSG.DAT"] = {"recordSize": bf.SHORTMSG_SIZE, "records": [
        i for i, rec in enumerate(shorts) if owner_of(rec) in gone_numbers]}

    files[DATA + "MAREAS.DAT"] = b"".join(
        bf.Area(name, "C:\\BBS\\MSGS\\", kind, default).record(i)
        for i, (name, kind, default, _) in enumerate(AREAS))

    for name, kind, default, size in AREAS:
        if size is None:
            continue
        values = [rng.choice(SELECTION_VALUES) for _ in range(size)]
        files[MSGS + name + ".MSI"] = bf.selection_file(values)
        reset = b"\x00\x00" if default == 1 else b"\x01\x01"
        expect[MSGS + name + ".MSI"] = {"recordSize": 2, "records": sorted(
            n - 1 for n in gone_numbers if 1 <= n <= size and values[n - 1] != reset), "value": reset.hex()}

    created = calendar.timegm((1994, 3, 1, 12, 0, 0, 0, 0, 0))
    email = email_messages(rng, users, gone)
    bases = {"EMAIL": email,
             "GENERAL": jam_messages(rng, users, 15, private=False),
             "FORSALE": jam_messages(rng, users, 10, private=False),
             "SYSOP": jam_messages(rng, users, 6, private=False)}
    for salt, (name, messages) in enumerate(bases.items()):
        for ext, data in jam_files(messages, salt, created).items():
            files[MSGS + name + ext] = data
    marked = [i for i, m in enumerate(email)
              if not m.attribute & bf.JAM_MSG_DELETED
              and (m.sender.upper() in gone_names or m.receiver.upper() in gone_names)]
    expect[MSGS + "EMAIL.JHR"] = {"messages": marked}

    sailing = squish_messages(rng, users, gone, 45)
    lastread = [rng.randint(0, len(sailing)) for _ in range(USER_COUNT)]
    for ext, data in bf.squish_base(sailing, lastread).items():
        files[MSGS + "SAILING" + ext] = data
    expect[MSGS + "SAILING.SQL"] = {"recordSize": 4, "records": sorted(
        n - 1 for n in gone_numbers if n - 1 < len(lastread) and lastread[n - 1] != 0xFFFFFFFF),
        "value": "ffffffff"}

    outcome = {
        "now": NOW_TEXT,
        "ruleFile": "KORA.CFG",
        "users": len(users),
        "deleted": [{"record": r, "userNumber": users[r].userNumber, "handle": users[r].handle,
                     "rule": fate[r]} for r in gone],
        "showcase": [{"record": r, "note": n, "deleted": fate[r] is not None}
                     for r, n in enumerate(notes) if n],
        "changes": {p: e for p, e in sorted(expect.items()) if e.get("records", e.get("messages"))},
    }
    write_tree(out, files, outcome)
    return outcome


def write_tree(out, files, outcome):
    out = Path(out)
    shutil.rmtree(out / "C", ignore_errors=True)
    for rel, data in files.items():
        path = out / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    text = json.dumps(outcome, indent=1, sort_keys=True)
    # Lists of numbers on one line each, so the file reads as a table.
    text = re.sub(r"\[([\d,\s]+)\]", lambda m: "[" + ", ".join(m.group(1).split()).replace(",,", ",") + "]", text)
    (out / OUTCOME).write_text(text + "\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--out", default=str(TOP / "sample"), help="where to write the board (default: sample/)")
    args = ap.parse_args()
    outcome = build(args.out)
    per_rule = [sum(1 for d in outcome["deleted"] if d["rule"] == j) for j in range(1, len(RULES) + 1)]
    print(f"{outcome['users']} users, {len(outcome['deleted'])} to be deleted "
          f"(by rule: {', '.join(map(str, per_rule))}); written to {args.out}")


if __name__ == "__main__":
    main()
