"""A user at a keyboard, outside the program: an X display of its own
(Xvfb), optionally a window manager (openbox), and xdotool to press keys.
Nothing here clicks or moves the pointer: a window is found by its name and
size, and keys go to whichever window has the keyboard's focus.

Every wait polls for what it waits for with a generous limit: CI runs all
suites side by side on two cores."""
import os
import subprocess
import threading
import time

LIMIT = 120  # seconds, for anything a busy machine may delay


class Failed(Exception):
    pass


def wait_for(predicate, what, seconds=LIMIT):
    end = time.monotonic() + seconds
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise Failed(f"{what} did not happen within {seconds} s")
        time.sleep(0.05)


def start_display(work):
    """Starts Xvfb on a free display and returns (process, ':N')."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "xvfb.log"), "w"))
    os.close(write)
    number = b""
    with os.fdopen(read, "rb") as pipe:
        while not number.endswith(b"\n"):
            chunk = pipe.read(1)
            if not chunk:
                raise Failed("Xvfb ended before it told its display")
            number += chunk
    return xvfb, ":" + number.decode().strip()


def start_window_manager(work, env):
    """openbox, which gives each new window the focus as a desktop does;
    returns once it manages the display."""
    ready = os.path.join(work, "wm-ready")
    wm = subprocess.Popen(["openbox", "--sm-disable", "--startup", "touch " + ready], env=env,
                          stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "openbox.log"), "w"))
    wait_for(lambda: os.path.exists(ready) or wm.poll() is not None, "openbox's start")
    if wm.poll() is not None:
        raise Failed("openbox ended at its start")
    return wm


class Keyboard:
    def __init__(self, env):
        self.env = env

    def _xdotool(self, *args):
        run = subprocess.run(["xdotool", *args], env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             text=True, timeout=60)
        return run.stdout.strip() if run.returncode == 0 else None

    def focused(self):
        """(id, name, width, height) of the window with the keyboard's focus."""
        window = self._xdotool("getwindowfocus")
        if not window or not window.isdigit() or int(window) <= 1:
            return None
        name = self._xdotool("getwindowname", window)
        width, height = self.geometry(window)
        return window, name or "", width, height

    def windows(self, name):
        found = self._xdotool("search", "--onlyvisible", "--name", name) or ""
        return found.split()

    def geometry(self, window):
        shell = self._xdotool("getwindowgeometry", "--shell", window) or ""
        size = dict(line.split("=", 1) for line in shell.splitlines() if "=" in line)
        return int(size.get("WIDTH", 0)), int(size.get("HEIGHT", 0))

    def focus(self, window):
        """The keyboard's focus set on a window, as the system would set it:
        no click, no pointer."""
        print(f"[keys] focus {window}", flush=True)
        self._xdotool("windowfocus", "--sync", window)

    def press(self, *keys):
        print("[keys] " + " ".join(keys), flush=True)
        self._xdotool("key", "--clearmodifiers", "--delay", "60", *keys)

    def type(self, text):
        print("[keys] type " + text, flush=True)
        self._xdotool("type", "--clearmodifiers", "--delay", "40", text)


class Output:
    """A program's standard output, line by line, read on a thread."""

    def __init__(self, process):
        self.lines = []
        self._lock = threading.Lock()
        self._thread = threading.Thread(target=self._read, args=(process,), daemon=True)
        self._thread.start()

    def _read(self, process):
        for line in process.stdout:
            with self._lock:
                self.lines.append(line.rstrip("\n"))

    def snapshot(self):
        with self._lock:
            return list(self.lines)

    def index_of(self, line, start=0):
        lines = self.snapshot()
        for i in range(start, len(lines)):
            if lines[i] == line or (line.endswith("*") and lines[i].startswith(line[:-1])):
                return i
        return None

    def wait_line(self, line, start=0, seconds=LIMIT):
        """Index of the first line from `start` that is `line` (or starts
        with it, for one ending in '*')."""
        found = wait_for(lambda: (lambda i: None if i is None else i + 1)(self.index_of(line, start)),
                         f"the line {line!r}", seconds)
        return found - 1

    def join(self):
        self._thread.join(30)
