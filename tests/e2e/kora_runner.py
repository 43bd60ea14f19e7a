"""Runs the real kora binary, under a pseudo-terminal or through pipes.

Under a pseudo-terminal of 25 rows x 80 columns the output is fed into a pyte
terminal emulator, and the result carries the final screen: the text of every
row and, per cell, the character and its colours in the PC palette (0-15), so
that a test can check what the sysop sees. Keys are sent one at a time, each
when the program has gone quiet and, if given, when the screen shows what the
key answers. Every run has a deadline; a program that outlives it is killed
with its whole process group.
"""

import fcntl
import os
import select
import signal
import struct
import subprocess
import termios
import time
from dataclasses import dataclass, field

import pyte
from pyte.graphics import FG_BG_256

ROWS, COLUMNS = 25, 80

# ANSI colour names (SGR 30-37 order) to PC palette numbers: blue and red swap.
_ANSI_TO_PC = {"black": 0, "red": 4, "green": 2, "brown": 6, "blue": 1, "magenta": 5, "cyan": 3, "white": 7}
_ANSI_ORDER = ["black", "red", "green", "brown", "blue", "magenta", "cyan", "white"]


def kora_bin():
    return os.environ.get("KORA_BIN") or "/work/main/build/kora"


def _pc_colour(name, bright, default):
    if name == "default":
        base = default
    elif name in _ANSI_TO_PC:
        base = _ANSI_TO_PC[name]
    elif name in FG_BG_256[:16]:  # 256-colour form of the 16 basic colours
        i = FG_BG_256.index(name)
        base, bright = _ANSI_TO_PC[_ANSI_ORDER[i % 8]], bright or i >= 8
    else:
        return None  # a colour outside the PC palette
    return base + 8 if bright and base < 8 else base


@dataclass(frozen=True)
class Cell:
    char: str
    fg: int  # PC palette 0-15 (bold or a bright SGR colour counts as bright)
    bg: int  # PC palette 0-7


@dataclass
class ScreenView:
    """A frozen copy of the emulated screen. Columns and rows are 1-based."""
    cells: list          # ROWS lists of COLUMNS Cells
    cursor: tuple        # (column, row), 1-based
    cursor_hidden: bool
    sgr_default: bool    # colours and bold reset at the cursor (what a shell would print in)

    @classmethod
    def of(cls, screen):
        rows = []
        for y in range(ROWS):
            line = screen.buffer[y]
            row = []
            for x in range(COLUMNS):
                c = line[x]
                row.append(Cell(c.data or " ", _pc_colour(c.fg, c.bold, 7), _pc_colour(c.bg, False, 0)))
            rows.append(row)
        a = screen.cursor.attrs
        return cls(rows, (screen.cursor.x + 1, screen.cursor.y + 1), bool(screen.cursor.hidden),
                   a.fg == "default" and a.bg == "default" and not a.bold and not a.reverse)

    def row(self, n):
        return "".join(c.char for c in self.cells[n - 1])

    def text(self, column, row, length):
        return self.row(row)[column - 1:column - 1 + length]

    def cell(self, column, row):
        return self.cells[row - 1][column - 1]

    def find(self, text):
        """(column, row) of the first occurrence of text, or None."""
        for r in range(1, ROWS + 1):
            c = self.row(r).find(text)
            if c >= 0:
                return c + 1, r
        return None

    def dump(self):
        return "\n".join(f"{r:2} |{self.row(r)}|" for r in range(1, ROWS + 1)) + f"\ncursor {self.cursor}"


@dataclass
class Key:
    """A key to send. when: None, a text that must be on the screen, or a
    predicate on the ScreenView. settle: seconds of quiet output required."""
    data: bytes
    when: object = None
    settle: float = 0.25

    def ready(self, view):
        if self.when is None:
            return True
        if isinstance(self.when, str):
            return view.find(self.when) is not None
        return bool(self.when(view))


@dataclass
class Result:
    argv: list
    exit_code: int
    output: bytes
    stderr: str
    screen: ScreenView = None           # tty runs: the final screen
    key_screens: list = field(default_factory=list)  # tty runs: the screen as each key was sent
    keys_sent: int = 0
    termios_restored: bool = None       # tty runs: the terminal mode after the run equals the one before

    def transcript(self):
        return self.output.decode("utf-8")

    def describe(self):
        parts = [f"argv {self.argv} exit {self.exit_code}", f"stderr: {self.stderr!r}"]
        if self.screen is not None:
            parts.append(self.screen.dump())
        else:
            parts.append(f"output: {self.output[:2000]!r}")
        return "\n".join(parts)


class KoraTimeout(AssertionError):
    pass


def base_env(extra=None, tty=True):
    """A clean environment: no board variables leak in from the caller's."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8", "HOME": "/nonexistent"}
    for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TZ"):
        if k in os.environ:
            env[k] = os.environ[k]
    if tty:
        env["TERM"] = "xterm"
    env.update(extra or {})
    return env


def run(argv, env=None, cwd=None, stdin_bytes=None, tty=True, keys=None, timeout=30, winsize=None):
    """winsize: (rows, columns) the pseudo-terminal reports; the emulated
    screen stays 25 x 80."""
    binary = kora_bin()
    if not os.access(binary, os.X_OK):
        raise FileNotFoundError(f"kora binary not found at {binary} (set KORA_BIN)")
    full_env = base_env(env, tty)
    if tty:
        return _run_pty([binary] + list(argv), argv, full_env, cwd, stdin_bytes, keys or [], timeout,
                        winsize or (ROWS, COLUMNS))
    try:
        p = subprocess.run([binary] + list(argv), env=full_env, cwd=cwd, timeout=timeout,
                           input=stdin_bytes, stdin=None if stdin_bytes is not None else subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
    except subprocess.TimeoutExpired as e:
        raise KoraTimeout(f"kora {argv} did not end within {timeout}s; output {e.stdout!r}") from None
    return Result(list(argv), p.returncode, p.stdout, p.stderr.decode("utf-8", "replace"))


class _Screen(pyte.Screen):
    """Answers the terminal's reports (cursor position and the like) as a terminal would."""
    reply = None

    def write_process_input(self, data):
        if self.reply:
            self.reply(data.encode())


def _make_controlling_tty():
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def _run_pty(cmd, argv, env, cwd, stdin_bytes, keys, timeout, winsize):
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", winsize[0], winsize[1], 0, 0))
    mode_before = termios.tcgetattr(slave)
    screen = _Screen(COLUMNS, ROWS)
    screen.reply = lambda b: os.write(master, b)
    stream = pyte.ByteStream(screen)
    output = bytearray()
    err = bytearray()
    proc = subprocess.Popen(cmd, env=env, cwd=cwd, stdin=slave, stdout=slave, stderr=subprocess.PIPE,
                            start_new_session=True, preexec_fn=_make_controlling_tty)
    os.set_blocking(master, False)
    errfd = proc.stderr.fileno()
    os.set_blocking(errfd, False)
    if stdin_bytes:
        os.write(master, stdin_bytes)
    pending = list(keys)
    key_screens = []
    sent = 0
    start = last_output = last_key = time.monotonic()

    def pump(wait):
        nonlocal last_output, errfd
        fds = [master] + ([errfd] if errfd is not None else [])
        readable, _, _ = select.select(fds, [], [], wait)
        got = False
        for fd in readable:
            try:
                chunk = os.read(fd, 65536)
            except (BlockingIOError, OSError):
                continue
            if fd == master and chunk:
                output.extend(chunk)
                stream.feed(chunk)
                last_output = time.monotonic()
                got = True
            elif fd == errfd:
                if not chunk:
                    errfd = None  # end of the error stream
                err.extend(chunk)
        return got

    try:
        while proc.poll() is None:
            pump(0.02)
            now = time.monotonic()
            if now - start > timeout:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
                raise KoraTimeout(f"kora {argv} did not end within {timeout}s; {sent} of {sent + len(pending)}"
                                  f" keys sent\n{ScreenView.of(screen).dump()}")
            if pending:
                k = pending[0]
                if now - last_output >= k.settle and now - last_key >= k.settle:
                    view = ScreenView.of(screen)
                    if k.ready(view):
                        key_screens.append(view)
                        os.write(master, k.data)
                        pending.pop(0)
                        sent += 1
                        last_key = time.monotonic()
        while pump(0.1) or errfd is not None and time.monotonic() - start <= timeout:
            pass  # what the program wrote just before it ended
        mode_after = termios.tcgetattr(slave)
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
        proc.stderr.close()
        os.close(master)
        os.close(slave)
    return Result(list(argv), proc.returncode, bytes(output), err.decode("utf-8", "replace"),
                  ScreenView.of(screen), key_screens, sent, mode_before == mode_after)
