"""Drives the real xbtf-patch under Xvfb as a person would: xdotool for the
mouse and the keyboard, ImageMagick's import for screenshots, and the
accessibility tree (pyatspi) to read what the window and its boxes show.

Run a test inside `dbus-run-session` so that the accessibility bus exists.
What Program reads and does through accessibility (box messages, shown
texts, a button's press) serves the Wayland pass too (wayland_harness).
"""
import ctypes
import os
import subprocess
import sys
import tempfile
import time

IMPORT = "/usr/bin/import"


class E2EError(AssertionError):
    pass


def stop(process):
    """Ends `process`: asks it to end, and kills it when it has not ended
    after 10 s."""
    process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def check(condition, message):
    if not condition:
        raise E2EError(message)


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
    """A private Xvfb server; DISPLAY is set for child processes."""

    def __init__(self, width=1024, height=768):
        read_fd, write_fd = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
             f"{width}x{height}x24", "-noreset", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        deadline = time.time() + 20
        while not number.endswith(b"\n") and time.time() < deadline:
            chunk = os.read(read_fd, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_fd)
        check(number.strip(), "Xvfb did not start")
        self.name = ":" + number.decode().strip()
        self.x = XConnection(self.name)

    def close(self):
        self.x.close()
        stop(self.server)


class Program:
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
    def xdotool(self, *args, check_rc=True):
        result = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True)
        if check_rc and result.returncode != 0:
            raise E2EError(f"xdotool {' '.join(args)} failed: {result.stderr.strip()}")
        return result.stdout.strip()

    def find_windows(self, name_regex):
        """The visible windows whose names match `name_regex`. xdotool exits
        with 1 and says nothing when it finds none, and also (Debian 12's
        xdotool) when a window it looks at is destroyed during the search,
        mostly with an X error "BadWindow" on standard error: such a search
        is made again. So an empty answer may miss a window that a search
        a moment later finds: callers poll. Any other error fails."""
        for _ in range(50):
            result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name_regex],
                                    env=self.env, capture_output=True, text=True)
            errors = result.stderr.strip()
            if result.returncode == 0 and not errors:
                return result.stdout.split()
            if result.returncode == 1 and not errors and not result.stdout.strip():
                return []
            if "BadWindow" not in errors:
                raise E2EError(f"xdotool search {name_regex!r} failed ({result.returncode}): {errors}")
        raise E2EError(f"xdotool search {name_regex!r}: windows kept going during 50 searches: {errors}")

    def wait_window(self, name_regex, timeout=15.0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.process.poll() is not None:
                raise E2EError(f"program ended ({self.process.returncode}) while waiting "
                               f"for a window named {name_regex!r}: {self.output()}")
            found = self.find_windows(name_regex)
            if found:
                time.sleep(0.15)  # let it paint
                return found[-1]
            time.sleep(0.03)
        raise E2EError(f"no window named {name_regex!r} within {timeout} s")

    def wait_gone(self, window, timeout=10.0):
        """Waits until `window` is unmapped or destroyed, as the X server
        itself answers for that window."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            if not self.display.x.shown(window):
                return
            time.sleep(0.03)
        raise E2EError(f"window {window} still open after {timeout} s")

    def focused_window(self):
        return self.xdotool("getwindowfocus")

    def click(self, window, x, y):
        """Clicks at client coordinates of `window`, as a person would."""
        self.xdotool("mousemove", "--window", window, str(x), str(y), "click", "1")
        time.sleep(0.05)

    def click_control(self, bounds):
        left, top, width, height = bounds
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
        deadline = time.time() + 5
        while self.focused_window() != window and time.time() < deadline:
            time.sleep(0.03)
        check(self.focused_window() == window, f"window {window} has no focus for {what}")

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
        time.sleep(0.15)
        subprocess.run([IMPORT, "-window", "root", path], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return path

    # --- ending --------------------------------------------------------
    def wait_exit(self, timeout=15.0):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise E2EError("program did not end")

    def output(self):
        """What the program printed so far."""
        if self.log is None:
            return ""
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    # --- accessibility -------------------------------------------------
    def accessible_app(self, timeout=30.0):
        import pyatspi
        deadline = time.time() + timeout
        while time.time() < deadline:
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
            time.sleep(0.1)
        raise E2EError("xbtf-patch is not in the accessibility tree")

    def accessible_nodes(self):
        """Every (role name, name, text, visible) under the program, depth first."""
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

    def visible_labels(self):
        return [name for role, name, _, visible, _ in self.accessible_nodes() if role == "label" and visible]

    def wait_labels(self, wanted, what, timeout=15.0):
        """Polls the visible labels until `wanted(labels)` holds (a click
        changes them only once the program has handled it); returns them."""
        deadline = time.time() + timeout
        while True:
            labels = self.visible_labels()
            if wanted(labels):
                return labels
            if time.time() >= deadline:
                raise E2EError(f"{what}: the labels read {labels}")
            time.sleep(0.05)

    def box_message(self, title):
        """The message of the visible box titled `title`, read through accessibility."""
        deadline = time.time() + 15
        while time.time() < deadline:
            nodes = self.accessible_nodes()
            for role, name, text, visible, node in nodes:
                if role in ("alert", "dialog") and name == title and visible:
                    # the first label of the box holds its message
                    for i in range(node.childCount):
                        child = node.getChildAtIndex(i)
                        if child is not None and child.getRoleName() == "label" and child.name:
                            return child.name
            time.sleep(0.1)
        raise E2EError(f"no visible box titled {title!r} in the accessibility tree")

    def wait_box_message(self, title, expected, timeout=15.0):
        """Waits until the visible box titled `title` reads `expected`; a box
        just answered may still be listed for a moment."""
        deadline = time.time() + timeout
        message = None
        while time.time() < deadline:
            message = self.box_message(title)
            if message == expected:
                return
            time.sleep(0.05)
        raise E2EError(f"the box {title!r} reads {message!r}, expected {expected!r}")

    def wait_shown(self, role, value, timeout=15.0):
        """Waits until a visible node of `role` ("label", "push button",
        "text") is named `value` or holds it as its text."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            for node_role, name, text, visible, _ in self.accessible_nodes():
                if node_role == role and visible and value in (name, text):
                    return
            time.sleep(0.05)
        raise E2EError(f"no visible {role} shows {value!r} within {timeout} s")

    def press(self, name):
        """Presses the visible push button named `name` through its
        accessible action, as a screen reader's user does."""
        deadline = time.time() + 15
        while time.time() < deadline:
            for role, button, _, visible, node in self.accessible_nodes():
                if role == "push button" and button == name and visible:
                    node.queryAction().doAction(0)
                    return
            time.sleep(0.05)
        raise E2EError(f"no visible button named {name!r} in the accessibility tree")


def temp_folder(prefix):
    return tempfile.mkdtemp(prefix=prefix)


def run(test_main):
    """Runs test_main(binary, shots_folder) and turns failures into exit code 1."""
    binary = os.path.abspath(sys.argv[1])
    shots = os.path.abspath(sys.argv[2])
    os.makedirs(shots, exist_ok=True)
    try:
        test_main(binary, shots)
    except E2EError as error:
        print(f"FAILED: {error}")
        sys.exit(1)
    print("passed")
