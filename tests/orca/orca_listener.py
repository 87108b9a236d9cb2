"""What Orca says while the demo's real windows run: Debian's Orca under
Xvfb with a session bus and the accessibility bus of its own, its speech
written to its debug file (what it would say; no speech server is needed).
A test plays its user from what Orca says, with keys (xdotool), and checks
what Orca said. Used by orca-upgrade and orca-bench.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# Generous: a loaded machine runs Orca, Qt and zirsim on two cores.
PATIENCE = 90
# "SPEECH OUTPUT: 'text'{voice}", a voice's name between when not the
# default. A text of several lines (a box's) goes on over the debug file's
# next lines, each indented.
SPOKEN = re.compile(r" - SPEECH OUTPUT: '(.*?)' ?(?:voice=\S+)?\{'", re.S)
CONTINUED = re.compile(r"\n {18}")

# Orca's settings for a run: its defaults, but no speech server sought
# (speech-dispatcher would be started and waited for), and its debug file
# written a line at a time, to be read while it runs.
ORCA_CUSTOMIZATIONS = """\
import orca.debug
import orca.settings
orca.settings.speechServerFactory = "jtkz_no_speech_server"
orca.settings.speechFactoryModules = []
if orca.debug.debugFile:
    orca.debug.debugFile.reconfigure(line_buffering=True)
"""


# Orca as its own program starts it, but blind to other copies of Orca: it
# refuses to start beside another one of the same user (a desktop's, another
# suite's), though this one listens on a session bus of its own.
ORCA_ALONE = """\
import sys
program = "%s"
sys.argv = [program] + sys.argv[1:]
code = compile(open(program).read(), program, "exec")
scope = {"__name__": "jtkz_orca", "__file__": program}
exec(code, scope)
scope["otherOrcas"] = lambda: []
sys.exit(scope["main"]())
"""
ORCA = shutil.which("orca") or "/usr/bin/orca"
ORCA_ALONE %= ORCA


class Failure(Exception):
    pass


def wait_for(what, check, patience=PATIENCE):
    deadline = time.monotonic() + patience
    while True:
        result = check()
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(0.1)


class Run:
    def __init__(self, demo, zirsim, folder):
        self.demo_program = demo
        self.zirsim_program = zirsim
        self.folder = folder
        self.host = os.path.join(folder, "host")
        self.orca_log = os.path.join(folder, "orca.log")
        self.demo_out = os.path.join(folder, "demo.out")
        self.processes = []
        self.env = dict(os.environ)
        home = os.path.join(folder, "home")
        runtime = os.path.join(folder, "runtime")
        for d in (home, runtime, self.host, os.path.join(home, ".local/share/orca")):
            os.makedirs(d, mode=0o700, exist_ok=True)
        with open(os.path.join(home, ".local/share/orca/orca-customizations.py"), "w") as f:
            f.write(ORCA_CUSTOMIZATIONS)
        self.env.update(
            HOME=home,
            XDG_CONFIG_HOME=os.path.join(home, ".config"),
            XDG_DATA_HOME=os.path.join(home, ".local/share"),
            XDG_CACHE_HOME=os.path.join(home, ".cache"),
            XDG_STATE_HOME=os.path.join(home, ".local/state"),
            XDG_RUNTIME_DIR=runtime,
            QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
            QT_QPA_PLATFORM="xcb",
        )
        for name in ("WAYLAND_DISPLAY", "QT_ACCESSIBILITY", "NO_AT_BRIDGE", "ORCA_PLAYING"):
            self.env.pop(name, None)

    def start(self, argv, out=None):
        stream = open(out, "w") if out else subprocess.DEVNULL
        p = subprocess.Popen(argv, env=self.env, stdin=subprocess.DEVNULL, stdout=stream,
                             stderr=subprocess.STDOUT, start_new_session=True)
        self.processes.append(p)
        return p

    def stop_all(self):
        for p in reversed(self.processes):
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for p in reversed(self.processes):
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()

    def start_display(self):
        read, write = os.pipe()
        self.processes.append(subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            env=self.env, pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True))
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            raise Failure("Xvfb did not start")
        self.env["DISPLAY"] = ":" + number

    def a11y_bus_up(self):
        asked = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                "org.a11y.Bus.GetAddress"], env=self.env, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, timeout=PATIENCE)
        return asked.returncode == 0 and b"unix:" in asked.stdout

    def spoken(self):
        try:
            with open(self.orca_log, encoding="utf-8", errors="replace") as f:
                return [CONTINUED.sub("\n", m.group(1)) for m in SPOKEN.finditer(f.read())]
        except FileNotFoundError:
            return []

    def await_spoken(self, what, since=0):
        """Waits until Orca says an utterance containing `what` after the
        first `since`; returns the count of utterances up to and with it."""
        def said():
            lines = self.spoken()
            for i in range(since, len(lines)):
                if what in lines[i]:
                    return i + 1
            return None
        return wait_for("Orca to say " + repr(what), said)

    def key(self, *keys):
        subprocess.run(["xdotool", "key", "--delay", "80", *keys], env=self.env, check=True)

    def type(self, text):
        subprocess.run(["xdotool", "type", "--delay", "60", text], env=self.env, check=True)

    def listen(self):
        """Xvfb, the accessibility bus and Orca, until Orca is on."""
        self.start_display()
        self.start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        wait_for("the accessibility bus", self.a11y_bus_up)
        with open(ORCA) as f:
            interpreter = f.readline()[2:].split()  # Orca's own Python, which has its modules
        self.start([*interpreter, "-c", ORCA_ALONE, "--debug-file", self.orca_log],
                   os.path.join(self.folder, "orca.out"))
        self.await_spoken("Screen reader on.")

    def demo_lines(self):
        try:
            with open(self.demo_out, encoding="utf-8", errors="replace") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []


def in_order(spoken, expected):
    """The expected texts each found in the spoken utterances, in this
    order; returns those not found."""
    missing = []
    at = 0
    for text in expected:
        for i in range(at, len(spoken)):
            if text in spoken[i]:
                # A burst is one utterance: the next text may be in the same one.
                at = i
                spoken = spoken[:i] + [spoken[i][spoken[i].index(text) + len(text):]] + spoken[i + 1:]
                break
        else:
            missing.append(text)
    return missing




def run_listened(usage, play, check):
    """main() of a listening test: DEMO ZIRSIM [--keep DIR]. `play(run)`
    drives the run (raising Failure when it cannot go on); `check(run)`
    returns the problems of what was said. Prints what Orca said."""
    args = sys.argv[1:]
    keep = None
    if "--keep" in args:
        i = args.index("--keep")
        keep = args[i + 1]
        del args[i:i + 2]
    if len(args) != 2:
        print(usage, file=sys.stderr)
        return 2
    if "DBUS_SESSION_BUS_ADDRESS" not in os.environ or os.environ.get("JTKZ_ORCA_BUS") != "own":
        # A session bus of the run's own, gone with it.
        env = dict(os.environ, JTKZ_ORCA_BUS="own")
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env.pop("AT_SPI_BUS_ADDRESS", None)
        return subprocess.call(["dbus-run-session", "--", sys.executable, sys.argv[0], *sys.argv[1:]], env=env)

    folder = tempfile.mkdtemp(prefix="jtkz-orca-")
    run = Run(os.path.abspath(args[0]), os.path.abspath(args[1]), folder)
    problems = []
    try:
        play(run)
    except Failure as e:
        problems.append(str(e))
    finally:
        run.stop_all()
    if problems and not keep:
        keep = folder + "-kept"
    problems += check(run)
    spoken = run.spoken()
    print("Orca said:")
    for s in spoken:
        print("  " + s)
    for p in problems:
        print("FAILED: " + p)
    if keep:
        shutil.rmtree(keep, ignore_errors=True)
        shutil.copytree(folder, keep, ignore=shutil.ignore_patterns("runtime"))
        print("The run's files: " + keep)
    shutil.rmtree(folder, ignore_errors=True)
    print("%d passed, %d failed" % (0 if problems else 1, 1 if problems else 0))
    return 1 if problems else 0
