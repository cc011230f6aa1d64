"""What the end-to-end passes share, and the X11 pass's own driving.

Shared by the X11 pass (tests/e2e/*_test.py), the Wayland pass
(wayland_harness.py), the Wine pass (tests/e2e-wine/wine_harness.py) and
the package's desktop and launcher tests (the scripts outside this folder
put it on their import path): the error type and check(); wait_until(),
the one loop that polls until a deadline; stop() for a helper process;
Started for a program under test; a private Xvfb (Display) with xdotool,
the window search that retries xdotool's destroyed-window race, and
screenshots; the main window's layout (LAYOUT, the rows of
tests/app/form1_layout.inc). The saves of every pass: save_builder.py.

The X11 pass drives the real xbtf-patch under Xvfb as a person would:
xdotool for the mouse and the keyboard, ImageMagick's import for
screenshots, and the accessibility tree (pyatspi) to read what the window
and its boxes show. Run a test inside `dbus-run-session` so that the
accessibility bus exists. What Program reads and does through
accessibility (box messages, shown texts, a button's press) serves the
Wayland pass too.
"""
import collections
import ctypes
import os
import re
import subprocess
import sys
import tempfile
import time

IMPORT = "/usr/bin/import"
LAYOUT_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app", "form1_layout.inc")


class E2EError(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise E2EError(message)


def wait_until(read, failure, timeout=15.0, done=bool, interval=0.03):
    """Calls `read` until `done` holds for what it returned, and returns
    that; at least once, then every `interval` s up to `timeout` s. Past the
    deadline, raises E2EError(failure), or E2EError(failure(last)) when
    `failure` is callable, with the last value read. What `read` raises
    goes through at once."""
    deadline = time.monotonic() + timeout
    while True:
        value = read()
        if done(value):
            return value
        if time.monotonic() >= deadline:
            raise E2EError(failure(value) if callable(failure) else failure)
        time.sleep(interval)


def stop(process):
    """Ends `process`: asks it to end, and kills it when it has not ended
    after 10 s."""
    process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class Started:
    """A program that a test started: `process` (a Popen) runs it."""

    process = None
    EXIT_TIMEOUT = 15.0

    def running(self):
        return self.process.poll() is None

    def wait_exit(self, timeout=None):
        """Its exit code once it has ended; killed and failed when it has
        not ended within `timeout` s (default EXIT_TIMEOUT)."""
        timeout = self.EXIT_TIMEOUT if timeout is None else timeout
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise E2EError(f"the program did not end within {timeout} s")

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


# --- the main window's layout ------------------------------------------------
Control = collections.namedtuple("Control", "left top width height caption tab_order")
_LAYOUT_ROW = re.compile(r'^\{"(\w+)", (\d+), (\d+), (\d+), (\d+), "([^"\\]*)", (-?\d+)\},$')


def read_layout(path=LAYOUT_FILE):
    """name -> Control (client coordinates at 96 dpi) for each row of
    `path`, in its order; a line that is neither a comment nor such a row
    fails."""
    layout = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("//"):
                continue
            row = _LAYOUT_ROW.match(line)
            check(row, f"{path}:{number}: not a row of the layout: {line!r}")
            name, left, top, width, height, caption, tab_order = row.groups()
            layout[name] = Control(int(left), int(top), int(width), int(height), caption, int(tab_order))
    return layout


LAYOUT = read_layout()


# --- X: the server, xdotool, the window search, screenshots --------------------
def xdotool(env, *args):
    """Runs xdotool with `args` in `env`; its output, stripped. Fails on an
    exit code other than 0."""
    result = subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True)
    if result.returncode != 0:
        raise E2EError(f"xdotool {' '.join(args)} failed: {result.stderr.strip()}")
    return result.stdout.strip()


def exact_name(title):
    """The xdotool name pattern that matches exactly `title`."""
    return "^" + "".join("\\" + c if c in ".^$*+?()[]{}|\\" else c for c in title) + "$"


def find_windows(env, name_regex, timeout=10.0):
    """The visible windows whose names match `name_regex`, as xdotool lists
    them. xdotool exits with 1 and says nothing when it finds none, and also
    (Debian 12's xdotool) when a window it looks at is destroyed during the
    search, mostly with an X error "BadWindow" on standard error: such a
    search that found nothing is made again, until `timeout` s; one that
    found windows returns them. So an answer may miss a window that a
    search a moment later finds: callers poll (wait_window). Any other
    error fails at once."""
    def search():
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name_regex],
                                env=env, capture_output=True, text=True)
        errors, found = result.stderr.strip(), result.stdout.split()
        if result.returncode == 1 and not errors and not found:
            return [], errors
        check(not errors or "BadWindow" in errors,
              f"xdotool search {name_regex!r} failed ({result.returncode}): {errors}")
        if result.returncode == 0 and found:
            return found, errors  # windows it found are there, whatever else went during the search
        check("BadWindow" in errors, f"xdotool search {name_regex!r} failed ({result.returncode}): {errors}")
        return None, errors

    return wait_until(search, lambda last: f"xdotool search {name_regex!r}: windows were destroyed during "
                      f"every search for {timeout} s: {last[1]}",
                      timeout=timeout, done=lambda answer: answer[0] is not None, interval=0.01)[0]


def wait_window(env, name_regex, timeout=15.0, before=None):
    """The last of the visible windows whose names match `name_regex`, once a
    search finds one (find_windows), searched every 0.03 s up to `timeout`
    s. `before`, when given, is called before each search: it raises when
    the window can no longer come (its program has ended)."""
    def search():
        if before is not None:
            before()
        return find_windows(env, name_regex, timeout)

    return wait_until(search, f"no window named {name_regex!r} within {timeout} s", timeout=timeout)[-1]


# The X server's answer for a window, read through libX11: its map state
# (XGetWindowAttributes), or the error that the request got.
_IS_VIEWABLE = 2     # map_state: mapped, and every window above it too
_BAD_WINDOW = 3      # error_code: no such window (destroyed)


class _WindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class _ErrorEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("display", ctypes.c_void_p), ("resourceid", ctypes.c_ulong),
                ("serial", ctypes.c_ulong), ("error_code", ctypes.c_ubyte), ("request_code", ctypes.c_ubyte),
                ("minor_code", ctypes.c_ubyte)]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(_ErrorEvent))
_x_errors = []  # error codes that libX11 reported since the last request


@_ERROR_HANDLER
def _record_x_error(_display, event):
    _x_errors.append(event.contents.error_code)
    return 0


class XConnection:
    """The test's own connection to the X server, for what xdotool cannot
    tell for sure: whether one window is still shown."""

    def __init__(self, name):
        self.lib = ctypes.CDLL("libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                                  ctypes.POINTER(_WindowAttributes)]
        self.lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.lib.XSetErrorHandler.argtypes = [_ERROR_HANDLER]
        self.lib.XSetErrorHandler.restype = ctypes.c_void_p
        self.lib.XSetErrorHandler(_record_x_error)  # instead of libX11's, which ends the process
        self.display = self.lib.XOpenDisplay(name.encode())
        check(self.display, f"cannot connect to the X server {name}")

    def shown(self, window):
        """True while `window` (an X window id) is mapped and viewable; false
        once it is unmapped or destroyed. Any other X error fails."""
        _x_errors.clear()
        attributes = _WindowAttributes()
        status = self.lib.XGetWindowAttributes(self.display, int(window), ctypes.byref(attributes))
        errors = list(_x_errors)
        if errors == [_BAD_WINDOW] and not status:
            return False
        check(status and not errors, f"X errors {errors} reading window {window}")
        return attributes.map_state == _IS_VIEWABLE

    def close(self):
        if self.display:
            self.lib.XCloseDisplay(self.display)
            self.display = None


class Display:
    """A private Xvfb server of width x height (-noreset: it keeps running
    when its last client leaves); `name` is its display name, `env()` the
    environment of its X clients."""

    def __init__(self, width=1024, height=768):
        self.width, self.height = width, height
        read_fd, write_fd = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
             f"{width}x{height}x24", "-noreset", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read_fd, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_fd)
        check(number.strip(), "Xvfb did not start")
        self.name = ":" + number.decode().strip()
        self._x = None

    @property
    def x(self):
        """The test's own connection to the server (XConnection), made on
        first use."""
        if self._x is None:
            self._x = XConnection(self.name)
        return self._x

    def env(self):
        return {**os.environ, "DISPLAY": self.name}

    def xdotool(self, *args):
        return xdotool(self.env(), *args)

    def screenshot(self, path, settle=0.15):
        """The whole screen into `path` (PNG), after `settle` s in which the
        last change is painted; returns `path`."""
        time.sleep(settle)
        subprocess.run([IMPORT, "-window", "root", path], env=self.env(), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return path

    def close(self):
        if self._x is not None:
            self._x.close()
        stop(self.server)


class Program(Started):
    """xbtf-patch started in `folder` on `display`. Its standard output and
    error go to a file (a pipe that no one reads while it runs would stop it
    once full)."""

    MAIN_TITLE = "^X-BTF V1.0/1/2/3de +File: X0.SAV$"

    def __init__(self, binary, folder, display, scale=1, extra_env=None):
        self.setup(display, scale, extra_env)
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen([binary], cwd=folder, env=self.env,
                                        stdout=self.log, stderr=subprocess.STDOUT)
        self.main = self.wait_window(self.MAIN_TITLE)

    def setup(self, display, scale=1, extra_env=None):
        """The display, the scale and the environment the program runs in."""
        self.display = display
        self.scale = scale
        self.log = None  # the file that gets the program's output, when it has one
        self.env = dict(os.environ)
        runtime = tempfile.mkdtemp(prefix="xdg-")
        os.chmod(runtime, 0o700)
        self.env.update({
            "DISPLAY": display.name,
            "XDG_RUNTIME_DIR": runtime,
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
        })
        self.env.pop("QT_QPA_PLATFORM", None)
        if scale != 1:
            self.env["QT_SCALE_FACTOR"] = str(scale)
        self.env.update(extra_env or {})

    # --- windows -------------------------------------------------------
    def xdotool(self, *args):
        return xdotool(self.env, *args)

    def find_windows(self, name_regex):
        """find_windows() on the program's display."""
        return find_windows(self.env, name_regex)

    def alive(self, waiting_for):
        """Fails, with what it printed, when the program has ended."""
        if self.process.poll() is not None:
            raise E2EError(f"program ended ({self.process.returncode}) while waiting for {waiting_for}: "
                           f"{self.output()}")

    def wait_window(self, name_regex, timeout=15.0):
        """The last visible window whose name matches, once shown and
        painted; fails at once when the program ends."""
        found = wait_window(self.env, name_regex, timeout,
                            before=lambda: self.alive(f"a window named {name_regex!r}"))
        time.sleep(0.15)  # let it paint
        return found

    def wait_gone(self, window, timeout=10.0):
        """Waits until `window` is unmapped or destroyed, as the X server
        itself answers for that window."""
        wait_until(lambda: not self.display.x.shown(window), f"window {window} still open after {timeout} s",
                   timeout)

    def focused_window(self):
        return self.xdotool("getwindowfocus")

    def click(self, window, x, y):
        """Clicks at client coordinates of `window`, as a person would."""
        self.xdotool("mousemove", "--window", window, str(x), str(y), "click", "1")
        time.sleep(0.05)

    def click_control(self, control):
        """Clicks the middle of a control of the main window: its name in
        LAYOUT, or its (left, top, width, height) at 96 dpi."""
        left, top, width, height = (LAYOUT[control] if isinstance(control, str) else control)[:4]
        self.click(self.main, int((left + width / 2) * self.scale),
                   int((top + height / 2) * self.scale))

    def geometry(self, window):
        """(x, y, width, height) of `window` on the screen."""
        out = self.xdotool("getwindowgeometry", "--shell", window)
        values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def wait_focus(self, window, what):
        """Waits until `window` has the keyboard focus: keys go to whatever
        window has it."""
        wait_until(lambda: self.focused_window() == window, f"window {window} has no focus for {what}", 5)

    def key(self, name, window):
        """Presses a key in `window` once it has the focus."""
        self.wait_focus(window, f"key {name}")
        self.xdotool("key", name)
        time.sleep(0.05)

    def type(self, text, window):
        """Types `text` into `window` once it has the focus."""
        self.wait_focus(window, f"typing {text!r}")
        self.xdotool("type", "--delay", "10", "--", text)

    def screenshot(self, path):
        return self.display.screenshot(path)

    # --- ending --------------------------------------------------------
    def end(self):
        """Clicks "End" (Button11); the program must end with exit code 0."""
        self.click_control("Button11")
        code = self.wait_exit()
        check(code == 0, f'"End" ended the program with exit code {code}: {self.output()}')

    def output(self):
        """What the program printed so far."""
        if self.log is None:
            return ""
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    # --- accessibility -------------------------------------------------
    def accessible_app(self, timeout=30.0):
        import pyatspi

        def this_program():
            desktop = pyatspi.Registry.getDesktop(0)
            for index in range(desktop.childCount):
                app = desktop.getChildAtIndex(index)
                if app is None or app.name != "xbtf-patch":
                    continue
                try:
                    pid = app.get_process_id()
                except Exception:
                    continue  # a program that has ended and is still listed
                if pid == self.process.pid:  # this run's program
                    return app
            return None

        return wait_until(this_program, "xbtf-patch is not in the accessibility tree", timeout, interval=0.1)

    def accessible_nodes(self):
        """Every (role name, name, text, visible, node) under the program,
        depth first."""
        import pyatspi
        nodes = []

        def walk(node, depth):
            if node is None or depth > 12:
                return
            try:
                role = node.getRoleName()
                name = node.name or ""
                text = ""
                try:
                    t = node.queryText()
                    text = t.getText(0, t.characterCount)
                except Exception:
                    pass
                try:
                    ext = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                    visible = ext.width > 0 and ext.height > 0
                except Exception:
                    visible = True
                nodes.append((role, name, text, visible, node))
                for i in range(node.childCount):
                    walk(node.getChildAtIndex(i), depth + 1)
            except Exception:
                return

        walk(self.accessible_app(), 0)
        return nodes

    def wait_node(self, wanted, failure, timeout=15.0, interval=0.05):
        """The node of the first (role, name, text, visible, node) under the
        program for which `wanted` holds, once there is one."""
        def find():
            return next((entry[4] for entry in self.accessible_nodes() if wanted(*entry[:4])), None)

        return wait_until(find, failure, timeout, done=lambda node: node is not None, interval=interval)

    def visible_labels(self):
        return [name for role, name, _, visible, _ in self.accessible_nodes() if role == "label" and visible]

    def wait_labels(self, wanted, what, timeout=15.0):
        """Polls the visible labels until `wanted(labels)` holds (a click
        changes them only once the program has handled it); returns them."""
        return wait_until(self.visible_labels, lambda labels: f"{what}: the labels read {labels}", timeout,
                          done=wanted, interval=0.05)

    def box_message(self, title):
        """The message of the visible box titled `title` (its first label),
        read through accessibility."""
        def read():
            for role, name, _, visible, node in self.accessible_nodes():
                if role in ("alert", "dialog") and name == title and visible:
                    for i in range(node.childCount):
                        child = node.getChildAtIndex(i)
                        if child is not None and child.getRoleName() == "label" and child.name:
                            return child.name
            return None

        return wait_until(read, f"no visible box titled {title!r} in the accessibility tree", interval=0.1)

    def wait_box_message(self, title, expected, timeout=15.0):
        """Waits until the visible box titled `title` reads `expected`; a box
        just answered may still be listed for a moment."""
        wait_until(lambda: self.box_message(title),
                   lambda message: f"the box {title!r} reads {message!r}, expected {expected!r}", timeout,
                   done=lambda message: message == expected, interval=0.05)

    def wait_shown(self, role, value, timeout=15.0):
        """Waits until a visible node of `role` ("label", "push button",
        "text") is named `value` or holds it as its text."""
        self.wait_node(lambda node_role, name, text, visible: node_role == role and visible and value in (name, text),
                       f"no visible {role} shows {value!r} within {timeout} s", timeout)

    def press(self, name):
        """Presses the visible push button named `name` through its
        accessible action, as a screen reader's user does."""
        self.wait_node(lambda role, button, _, visible: role == "push button" and button == name and visible,
                       f"no visible button named {name!r} in the accessibility tree").queryAction().doAction(0)


def temp_folder(prefix):
    return tempfile.mkdtemp(prefix=prefix)


def run(test_main):
    """Runs test_main(what, shots_folder) with the script's two arguments as
    absolute paths (what it tests: a program, a package; the folder for its
    screenshots, made if missing); prints "passed", or "FAILED: " and the
    failure and exits with 1."""
    tested = os.path.abspath(sys.argv[1])
    shots = os.path.abspath(sys.argv[2])
    os.makedirs(shots, exist_ok=True)
    try:
        test_main(tested, shots)
    except E2EError as error:
        print(f"FAILED: {error}")
        sys.exit(1)
    print("passed")
