"""What the program's fixed screens look like to the sysop, and checks for them.

A segment is (column, row, text, fg, bg) with 1-based column and row and PC
palette colours. A blank's foreground cannot be seen, so only its background
is compared.
"""

TITLE = "KORA v1.00 - Marigold User Maintenance Utility"

PASS_HEADERS = {
    "search": "Processing: Searching for inactive users",
    "deletion": "Processing: Deleting inactive users / adjusting voting results",
    "userid": "Processing: Adjusting USERID.IDX",
    "usersidx": "Processing: Adjusting USERS.IDX",
    "macros": "Processing: Fixing user macros (MACRO.DAT)",
    "email": "Processing: Deleting e-mail to/from deleted users",
    "shortmsg": "Processing: Fixing short messages (SHORTMSG.DAT)",
    "selections": "Processing: Fixing user area selections (*.MSI) and lastread pointers",
}
PASS_ORDER = ["search", "deletion", "userid", "usersidx", "macros", "email", "shortmsg", "selections"]

ERROR_PREFIX = "\u25a0 ERROR   - "  # character 254, then the label

# The banner of rows 1-5. Columns 3-79 of rows 3 and 4 hold notice lines of the
# program's own wording; only their colours and the frame are fixed.
BANNER = [
    (1, 1, "\u2584" * 79, 9, 0), (80, 1, "\u2584", 1, 0),
    (1, 2, "\u2593 ", 9, 1), (3, 2, TITLE + " " * 31, 15, 1), (80, 2, "\u2588", 8, 0),
    (1, 3, "\u2592 ", 9, 1), (80, 3, "\u2588", 8, 0),
    (1, 4, "\u2591 ", 9, 1), (80, 4, "\u2588", 8, 0),
    (1, 5, "\u2580", 1, 0), (2, 5, "\u2580" * 79, 8, 0),
]
NOTICE_ROWS = {3: 9, 4: 7}  # row -> foreground of its notice text (background blue)

# Rows 6-15 of the usage picture; every cell not listed is a blank on black.
USAGE_BODY = [
    (1, 6, "\u25a0", 9, 0), (3, 6, "Syntax  -", 11, 0), (13, 6, "KORA.EXE <configfile> [option(s)]", 3, 0),
    (1, 7, "\u25a0", 9, 0), (3, 7, "Options -", 11, 0),
    (3, 9, "/P:<path>", 15, 0), (13, 9, "Specify path to CONFIG.MG", 7, 0),
    (43, 9, "/E", 15, 0), (46, 9, "DON'T adjust e-mail messages", 7, 0),
    (3, 10, "/C", 15, 0), (13, 10, "Confirm deletions", 7, 0),
    (43, 10, "/M", 15, 0), (46, 10, "DON'T adjust *.MSI files", 7, 0),
    (3, 11, "/OD", 15, 0), (13, 11, "Override no-deletion AC flag", 7, 0),
    (43, 11, "/V", 15, 0), (46, 11, "DON'T adjust voting results", 7, 0),
    (3, 12, "/OL", 15, 0), (13, 12, "Override locked-out status", 7, 0),
    (43, 12, "/S", 15, 0), (46, 12, "DON'T adjust short messages", 7, 0),
    (1, 14, "\u25a0", 9, 0), (3, 14, "Notes   -", 11, 0),
    (13, 14, "See KORA.DOC or sample KORA.CFG for information on the format", 3, 0),
    (13, 15, "of the configuration file.", 3, 0),
]


def _blank(ch):
    # character 255 of the usage picture is a no-break space on a UTF-8 terminal
    return ch in (" ", "\u00a0")


def check_segments(test, view, segments):
    for column, row, text, fg, bg in segments:
        shown = view.text(column, row, len(text))
        test.assertEqual(shown.replace("\u00a0", " "), text,
                         f"text at column {column}, row {row}\n{view.dump()}")
        for i, ch in enumerate(text):
            cell = view.cell(column + i, row)
            test.assertEqual(cell.bg, bg, f"background of {ch!r} at column {column + i}, row {row}")
            if not _blank(ch):
                test.assertEqual(cell.fg, fg, f"foreground of {ch!r} at column {column + i}, row {row}")


def check_blank_rows(test, view, rows, bg=0):
    for row in rows:
        test.assertTrue(all(_blank(c.char) for c in view.cells[row - 1]),
                        f"row {row} should be blank\n{view.dump()}")
        test.assertEqual({c.bg for c in view.cells[row - 1]}, {bg}, f"background of row {row}")


def check_banner(test, view):
    check_segments(test, view, BANNER)
    for row, fg in NOTICE_ROWS.items():
        for column in range(3, 80):
            cell = view.cell(column, row)
            test.assertEqual(cell.bg, 1, f"background at column {column}, row {row}")
            if not _blank(cell.char):
                test.assertEqual(cell.fg, fg, f"notice text colour at column {column}, row {row}")
        test.assertTrue(view.text(3, row, 77).strip(), f"notice line of row {row} is empty")


def check_usage_picture(test, view):
    """Rows 1-15 as the usage picture shows them."""
    check_banner(test, view)
    check_segments(test, view, USAGE_BODY)
    expected = {r: [" "] * 80 for r in range(6, 16)}
    for column, row, text, _, _ in USAGE_BODY:
        expected[row][column - 1:column - 1 + len(text)] = list(text)
    for row, chars in expected.items():
        test.assertEqual(view.row(row).replace("\u00a0", " "), "".join(chars), f"row {row}\n{view.dump()}")
        test.assertEqual({c.bg for c in view.cells[row - 1]}, {0}, f"background of row {row}")


def check_error_line(test, view, message, row=17):
    """The fatal message at column 1 of its row, in the colours of its pipe codes."""
    test.assertEqual(view.row(row).rstrip(), ERROR_PREFIX + message, view.dump())
    check_segments(test, view, [(1, row, "\u25a0", 9, 0), (3, row, "ERROR   - ", 11, 0),
                                (13, row, message, 3, 0)])


def check_terminal_left_clean(test, result, last_row):
    """After the run: cursor at column 1 below the last row drawn, colours
    reset, cursor shown, terminal mode as before."""
    view = result.screen
    test.assertEqual(view.cursor[0], 1, f"cursor not at the start of a line: {view.cursor}")
    test.assertGreater(view.cursor[1], last_row, f"cursor not below row {last_row}: {view.cursor}")
    test.assertTrue(view.sgr_default, "colours not reset at the end")
    test.assertFalse(view.cursor_hidden, "cursor left hidden")
    test.assertTrue(result.termios_restored, "terminal mode not restored")
