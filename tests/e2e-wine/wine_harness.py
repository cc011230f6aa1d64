"""Runs Windows programs under Wine in a private prefix and a private Xvfb,
drives them with xdotool as a person would, reads what they show through the
probe (probe.exe, which reads the window tree as accessibility tools do) and
takes screenshots.

Run as root, every Wine process runs as the user "nobody" (prefix and HOME
owned by nobody): Wine run by root opens read-only files for writing, which
Windows never does.

A prefix is 64-bit (wine64; a 32-bit program in it runs through WOW64, as on
64-bit Windows) or 32-bit (WINEARCH=win32 with Debian's 32-bit loader, as on
32-bit Windows). Wine's own error messages ("err:" lines; WINEDEBUG=fixme-all)
go with each program's output into a log of its own, which a failed scenario
shows. A start that Wine itself failed before the program ran (one of
WINE_START_FAILURES in its output) is made once more, and says so; a failure
of the program itself is never retried. An import of the program that Wine
lacks is the program's failure: waiting for its window fails at once and
names that import (program_import_failure).

What every end-to-end pass shares (the error type, waiting until a
deadline, Xvfb, xdotool and its window search, screenshots) comes from
tests/e2e/harness.py: the scripts that import this module put tests/e2e on
their import path.
"""
import itertools
import json
import os
import pwd
import re
import shutil
import subprocess
import tempfile
import time

import harness
from harness import E2EError, check, wait_until

WINE32 = "/usr/lib/wine/wine"  # Debian's 32-bit loader (wine32:i386)

# What Wine itself prints when it could not start a program, before the
# program's own code ran: its loader, or start.exe that the loader falls back
# to when it could not load the program directly. Not among them: the
# loader's "err:module:import_dll" and "err:module:LdrInitializeThunk" lines,
# which name an import that the prefix's Windows lacks (the program's fault)
# or a LoadLibrary that failed (which the program may well survive).
WINE_START_FAILURES = (
    "Application could not be started",
    "ShellExecuteEx failed",
    "wine: could not load",
    "wine: failed to start",
    "wine: could not exec",
    "wine: cannot find",
)

# The loader's lines for a program whose imports it could not resolve at its
# start: one line per library it could not load (and who needed it), then
# the line that gives the program up, all from the program's first thread
# (the number before "err:"). A function missing from a library that loaded
# is found only when the program calls it.
_IMPORTS_FAILED = re.compile(r'(?:([0-9a-f]+):)?err:module:LdrInitializeThunk Importing dlls for L"(.*?)" failed')
_LIBRARY_FAILED = re.compile(
    r'(?:([0-9a-f]+):)?err:module:import_dll (?:Library|Loading library) (\S+) \(which is needed by L"(.*?)"\)')
_UNIMPLEMENTED_CALL = re.compile(r"wine: Call from \S+ to unimplemented function ([^\s,]+)")


_log_numbers = itertools.count(1)  # log files of one run, over all its Wine sessions


def find_wine():
    for candidate in (shutil.which("wine64"), "/usr/lib/wine/wine64",
                      "/usr/lib/x86_64-linux-gnu/wine/wine64", shutil.which("wine")):
        if candidate and os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            return candidate
    raise E2EError("wine64 is missing (scripts/setup installs it)")


def wine_start_failure(output):
    """The line of `output` in which Wine says that it could not start a
    program, or None; also None when `output` shows a missing import of the
    program (program_import_failure), which another start would not cure."""
    if program_import_failure(output) is not None:
        return None
    for line in output.replace("\r", "").split("\n"):
        if any(marker in line for marker in WINE_START_FAILURES):
            return line.strip()
    return None


def _windows_name(path):
    """The file name of a Windows path as Wine's messages quote it (its
    backslashes doubled)."""
    return re.split(r"[\\/]+", path)[-1]


def program_import_failure(output):
    """What `output` says a program imports and Wine lacks, as one sentence,
    or None: each library that the loader could not load before it gave the
    program up at its start (and what needed it), or a function the program
    called that a library it loaded lacks. A library that the loader could
    not load while the program ran (LoadLibrary) is no such failure: the
    program goes on, and its line stays in the log."""
    libraries = {}  # thread -> the libraries it could not load, in order
    for line in output.replace("\r", "").split("\n"):
        failed = _LIBRARY_FAILED.search(line)
        if failed:
            libraries.setdefault(failed.group(1), []).append(
                f"{failed.group(2)} (needed by {_windows_name(failed.group(3))})")
            continue
        given_up = _IMPORTS_FAILED.search(line)
        if given_up:
            named = ", ".join(libraries.get(given_up.group(1), [])) or "none named"
            return (f"the program's import is missing: Wine did not start {_windows_name(given_up.group(2))}, "
                    f"it lacks the library {named}")
        called = _UNIMPLEMENTED_CALL.search(line)
        if called:
            return f"the program's import is missing: it called {called.group(1)}, which Wine lacks"
    return None


def find_wine32():
    if os.path.isfile(WINE32) and os.access(WINE32, os.X_OK):
        return WINE32
    raise E2EError(f"Debian's 32-bit Wine is missing ({WINE32}; scripts/setup windows installs wine32:i386 "
                   "where the kernel runs 32-bit programs)")


def find_wineserver(wine):
    """The server of the loader `wine`: the 64-bit one where it is there,
    which serves 64-bit and 32-bit prefixes (Debian's wineserver script
    prefers it as well), else the 32-bit one."""
    folder = os.path.dirname(wine)
    for candidate in (os.path.join(folder, "wineserver64"), os.path.join(folder, "wineserver32"),
                      os.path.join(folder, "wineserver"), shutil.which("wineserver")):
        if candidate and os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            return candidate
    raise E2EError(f"no wineserver next to {wine}")


class Wine:
    """A private Wine prefix under `area` with one wineserver kept alive.

    area/prefix  the prefix (made once, kept between runs)
    area/home    HOME of the Wine processes
    area/bin     the programs, copied where the Wine user can reach them
    area/run     one working folder per scenario; Wine commands without one
                 of their own run in area/run
    area/logs    the output of each program started, Wine's messages included

    `arch` is "win64" (a 64-bit prefix, wine64) or "win32" (a 32-bit prefix,
    the 32-bit loader). A prefix made for the other one is made anew.
    """

    def __init__(self, area, arch="win64"):
        check(arch in ("win64", "win32"), f"unknown prefix architecture {arch!r}")
        self.arch = arch
        self.wine = find_wine() if arch == "win64" else find_wine32()
        self.wineserver = find_wineserver(self.wine)
        self.as_root = os.geteuid() == 0
        self.user = "nobody" if self.as_root else pwd.getpwuid(os.geteuid()).pw_name
        self.area = area = os.path.abspath(area)  # Wine wants absolute paths
        self.temporary = False
        if self.as_root and not self._runner_can_reach(area):
            # nobody cannot get into the build folder: work in a temporary
            # folder instead, removed again by stop()
            self.area = tempfile.mkdtemp(prefix="xbtf-e2e-wine-")
            self.temporary = True
        subs = ("home", "bin", "run", "logs")
        for sub in subs:
            os.makedirs(os.path.join(self.area, sub), exist_ok=True)
        prefix = os.path.join(self.area, "prefix")
        if os.path.isdir(prefix) and (pwd.getpwuid(os.stat(prefix).st_uid).pw_name != self.user
                                      or prefix_arch(prefix) not in (None, arch)):
            shutil.rmtree(prefix)  # Wine refuses a prefix of another user or of the other architecture
        os.makedirs(prefix, exist_ok=True)
        if self.as_root:
            for folder in (self.area, prefix, *(os.path.join(self.area, sub) for sub in subs)):
                shutil.chown(folder, "nobody", "nogroup")
        self.env = {
            "PATH": "/usr/bin:/bin",
            "HOME": os.path.join(self.area, "home"),
            "LANG": "C.UTF-8",
            "WINEPREFIX": prefix,
            "WINEARCH": arch,
            "WINESERVER": self.wineserver,
            # Wine's "err:" lines stay (they say why a start failed), its
            # many "fixme:" lines go.
            "WINEDEBUG": "fixme-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
        }
        self.prefix = prefix
        self.server_started = False
        self.logs = []  # (what, path) of each program started since take_logs()

    # --- processes of the Wine user ---------------------------------------
    def _runner_can_reach(self, folder):
        """Makes `folder` the Wine user's; true when that user can write there
        (every folder above it lets others pass through)."""
        os.makedirs(folder, exist_ok=True)
        shutil.chown(folder, "nobody", "nogroup")
        return subprocess.run(self.command(["test", "-w", folder]), capture_output=True).returncode == 0

    def command(self, args):
        prefix = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] if self.as_root else []
        return prefix + list(args)

    def give(self, path):
        """Hands `path` (and what is under it) to the Wine user."""
        if not self.as_root:
            return
        subprocess.run(["chown", "-R", "nobody:nogroup", path], check=True)

    def run(self, args, cwd=None, timeout=120):
        """Runs a Wine command to its end, in `cwd` (default area/run, a
        folder the Wine user can open). Its output goes through a file, not
        a pipe: Wine's background services (alive as long as the server)
        would hold a pipe open. A run that Wine itself failed to start is
        made once more, printed. Returns (exit code, output)."""
        env = dict(self.env)
        for attempt in (1, 2):
            with tempfile.TemporaryFile() as output:
                code = subprocess.run(self.command(args), env=env, cwd=cwd or self.run_folder(),
                                      timeout=timeout, stdin=subprocess.DEVNULL, stdout=output,
                                      stderr=subprocess.STDOUT).returncode
                output.seek(0)
                text = output.read().decode(errors="replace")
            reason = wine_start_failure(text) if code != 0 else None
            if reason is None or attempt == 2:
                return code, text
            print(f"  wine failed to start {' '.join(os.path.basename(a) for a in args[1:3])} ({reason}); "
                  "starting it once more", flush=True)

    def run_folder(self):
        return os.path.join(self.area, "run")

    def log_file(self, what):
        """A new log file in area/logs for the output of `what`; recorded for
        take_logs()."""
        safe = "".join(c if c.isalnum() or c in "-_." else "-" for c in what)
        path = os.path.join(self.area, "logs", f"{next(_log_numbers):04d}-{safe}.log")
        self.logs.append((what, path))
        return path

    def take_logs(self):
        """The (what, path) of every program started since the last call."""
        logs, self.logs = self.logs, []
        return logs

    def popen(self, args, cwd=None, **kwargs):
        env = dict(self.env)
        return subprocess.Popen(self.command(args), env=env, cwd=cwd or self.run_folder(), **kwargs)

    def popen_logged(self, args, what, cwd=None, **kwargs):
        """popen() with standard error (Wine's messages) in a log file of
        its own (see take_logs())."""
        with open(self.log_file(what), "wb") as log:
            return self.popen(args, cwd=cwd, stderr=log, **kwargs)

    # --- prefix --------------------------------------------------------------
    def start(self, display):
        """Starts the wineserver for the run on `display` and makes the prefix
        when needed. Every Wine process of the session uses that display:
        Wine's desktop process, started with the first program, keeps the
        display it was started with."""
        self.env["DISPLAY"] = display.name
        # A server left by an interrupted run of this prefix goes first.
        subprocess.run(self.command([self.wineserver, "-k"]), env=self.env, timeout=60,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # It goes into the background by itself: no pipes for it to hold
        # open. A server that is still ending makes it fail for a moment.
        wait_until(lambda: subprocess.run(self.command([self.wineserver, "-p"]), env=self.env, timeout=60,
                                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL).returncode == 0,
                   "wineserver did not start", timeout=10, interval=0.2)
        self.server_started = True
        if not os.path.isfile(os.path.join(self.prefix, "system.reg")):
            code, output = self.run([self.wine, "wineboot", "--init"], timeout=300)
            check(code == 0, "Wine could not create its prefix: " + output[-2000:])
        # Without a window manager, managed windows wait about 2 s whenever
        # one is hidden; unmanaged ones close at once.
        self.reg_add(r"HKCU\Software\Wine\X11 Driver", "Managed", "REG_SZ", "N")
        self.set_dpi(96)
        self.install_fonts()

    def reg_add(self, key, name, kind, data):
        code, output = self.run([self.wine, "reg", "add", key, "/v", name, "/t", kind, "/d", str(data), "/f"])
        check(code == 0, f"reg add {key} {name} failed: {output}")

    def set_dpi(self, dpi):
        """The DPI that the next Wine process starts with."""
        self.reg_add(r"HKCU\Control Panel\Desktop", "LogPixels", "REG_DWORD", dpi)

    def install_fonts(self):
        """Debian's fonts-wine (the real "MS Sans Serif" and "Tahoma") into the
        prefix's Fonts folder, where every Wine program finds them."""
        source = "/usr/share/wine/fonts"
        check(os.path.isdir(source), "fonts-wine is missing (scripts/setup installs it)")
        target = os.path.join(self.prefix, "drive_c", "windows", "Fonts")
        os.makedirs(target, exist_ok=True)
        for name in os.listdir(source):
            destination = os.path.join(target, name)
            if not os.path.exists(destination):
                shutil.copyfile(os.path.join(source, name), destination)
        self.give(target)

    def install(self, path, name=None):
        """Copies a program into area/bin; returns its path there."""
        destination = os.path.join(self.area, "bin", name or os.path.basename(path))
        shutil.copyfile(path, destination)
        os.chmod(destination, 0o755)
        self.give(destination)
        return destination

    def folder(self, name):
        """A fresh, empty working folder for one scenario."""
        path = os.path.join(self.area, "run", name)
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
        self.give(path)
        return path

    def stop(self):
        if self.server_started:
            subprocess.run(self.command([self.wineserver, "-k"]), env=self.env, timeout=60,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            self.server_started = False
        if self.temporary:
            shutil.rmtree(self.area, ignore_errors=True)
            self.temporary = False


def prefix_arch(prefix):
    """"win32" or "win64" as the prefix's registry says, None when it has
    none yet."""
    try:
        with open(os.path.join(prefix, "system.reg"), errors="replace") as registry:
            for line in registry:
                if line.startswith("#arch="):
                    return line.strip()[len("#arch="):]
                if not line.startswith(("#", "WINE REGISTRY", ";;")) and line.strip():
                    break
    except FileNotFoundError:
        pass
    return None


class Probe:
    """probe.exe kept running: one command per line, one JSON line back."""

    def __init__(self, wine, probe_exe):
        self.process = wine.popen_logged([wine.wine, probe_exe], "probe",
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def ask(self, command):
        self.process.stdin.write((command + "\n").encode())
        self.process.stdin.flush()
        line = self.process.stdout.readline()
        check(line, f"the probe ended (command {command!r})")
        return json.loads(line.decode("utf-8"))

    def windows(self):
        return self.ask("list")["windows"]

    def wait_title(self, title, ms):
        return self.ask(f"wait {int(ms)} {title}")

    def focus(self):
        return self.ask("focus")

    def post(self, hwnd, what):
        """Posts to the window from outside, as another program does:
        "close" (WM_CLOSE), "quit <code>" (WM_QUIT to its thread),
        "endsession" (WM_QUERYENDSESSION, then WM_ENDSESSION)."""
        answer = self.ask(f"post {hwnd} {what}")
        check(answer.get("posted"), f"post {what} to {hwnd} failed: {answer!r}")
        return answer

    def mark(self, button):
        """Waits until the thread of `button` (a push button's hwnd) has
        handled every message posted to it so far (the probe's "mark")."""
        answer = self.ask(f"mark {button}")
        check(answer.get("marked"), f"the thread of button {button} did not handle its posted messages: "
                                    f"{answer.get('error', answer)!r}")
        return answer

    def close(self):
        try:
            self.process.stdin.write(b"quit\n")
            self.process.stdin.flush()
            self.process.wait(10)
        except (OSError, subprocess.TimeoutExpired):
            self.process.kill()
            self.process.wait()


class Program(harness.Started):
    """A Windows program started under Wine in `folder`; its standard output
    and error, with Wine's messages, go to a log file of its own (a pipe
    that no one reads would stop it once full)."""

    EXIT_TIMEOUT = 20.0

    def __init__(self, wine, exe, folder):
        self.log = wine.log_file(os.path.basename(exe) + "-in-" + os.path.basename(folder))
        with open(self.log, "wb") as log:
            self.process = wine.popen([wine.wine, exe], cwd=folder,
                                      stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)

    def output(self):
        """What the program and Wine printed so far."""
        with open(self.log, "rb") as log:
            return log.read().decode(errors="replace").replace("\r", "")

    def start_failure(self):
        """Wine's own reason when the program has ended before it ran, or
        None (still running, or ended without such a message, or with a
        missing import of its own)."""
        if self.running():
            return None
        return wine_start_failure(self.output())

    def import_failure(self):
        """program_import_failure() of what was printed so far, or None."""
        return program_import_failure(self.output())


class Screen:
    """What a person sees and does: the window tree through the probe,
    the mouse and the keyboard through xdotool, screenshots."""

    def __init__(self, display, probe, shots):
        self.display = display
        self.probe = probe
        self.shots = shots

    # --- reading -------------------------------------------------------------
    def top_level(self, title, visible=True):
        """The top-level windows titled exactly `title`."""
        return [w for w in self.probe.windows()
                if w["parent"] == 0 and w["text"] == title and (w["visible"] or not visible)]

    def wait_window(self, title, timeout=20.0, program=None):
        """Waits for a visible top-level window titled `title` that answers
        (its texts can be read) and returns it with its children. With a
        `program`, fails as soon as its output shows a missing import (the
        message names it) or it has ended."""
        def answering():
            if program is not None:
                ended = not program.running()  # before the output: then it is complete
                missing = program.import_failure()
                if missing is not None:
                    raise E2EError(missing)
                if ended:
                    raise E2EError(f"the program ended ({program.process.returncode}) while waiting for "
                                   f"a window titled {title!r}")
            tree = self.probe.windows()
            for w in tree:
                if w["parent"] == 0 and w["text"] == title and w["visible"]:
                    kids = descendants(tree, w["hwnd"])
                    if not any(k["timeout"] for k in kids):
                        return w, kids
            return None

        return wait_until(answering, f"no window titled {title!r} within {timeout} s", timeout)

    def wait_gone(self, hwnd, timeout=10.0):
        wait_until(lambda: not any(w["hwnd"] == hwnd and w["visible"] for w in self.probe.windows()),
                   f"window {hwnd} still shown after {timeout} s", timeout)

    def children(self, hwnd):
        return descendants(self.probe.windows(), hwnd)

    # --- acting --------------------------------------------------------------
    def click(self, window):
        """Clicks the middle of `window` (an entry of the probe's listing)."""
        x = (window["rect"][0] + window["rect"][2]) // 2
        y = (window["rect"][1] + window["rect"][3]) // 2
        where = dict(line.split("=", 1) for line in
                     self.display.xdotool("getmouselocation", "--shell").splitlines() if "=" in line)
        if (int(where["X"]), int(where["Y"])) != (x, y):
            # --sync waits for the pointer to arrive; it never returns when
            # the pointer is there already
            self.display.xdotool("mousemove", "--sync", str(x), str(y))
        self.display.xdotool("click", "1")
        time.sleep(0.05)

    def x_window(self, title, timeout=10.0):
        """The X window of the visible top-level window titled `title`
        (harness.wait_window: searched again until `timeout`)."""
        return harness.wait_window(self.display.env(), harness.exact_name(title), timeout)

    def focus_window(self, title):
        xid = self.x_window(title)
        self.display.xdotool("windowfocus", "--sync", xid)
        return xid

    def type_into(self, title, text):
        self.focus_window(title)
        self.display.xdotool("type", "--delay", "20", "--", text)

    def key_into(self, title, key):
        """A key pressed in the window titled `title` after giving it the X
        focus (without a window manager the focus stays on the root window).
        Alt+F4 this way arrives as the system's close command."""
        self.focus_window(title)
        self.display.xdotool("key", key)

    def screenshot(self, name):
        return self.display.screenshot(os.path.join(self.shots, name + ".png"), settle=0.2)


def descendants(tree, hwnd):
    """Every window under `hwnd` in the listing `tree`."""
    found, wanted = [], {hwnd}
    for w in tree:
        if w["parent"] in wanted:
            found.append(w)
            wanted.add(w["hwnd"])
    return found
