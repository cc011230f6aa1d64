"""Drives the real xbtf-patch under Xvfb as a person would: xdotool for the
mouse and the keyboard, ImageMagick's import for screenshots, and the
accessibility tree (pyatspi) to read what the window and its boxes show.

Run a test inside `dbus-run-session` so that the accessibility bus exists.
What Program reads and does through accessibility (box messages, shown
texts, a button's press) serves the Wayland pass too (wayland_harness).
"""
import os
import subprocess
import sys
import tempfile
import time

IMPORT = "/usr/bin/import"


class E2EError(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise E2EError(message)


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

    def close(self):
        self.server.terminate()
        try:
            self.server.wait(10)
        except subprocess.TimeoutExpired:
            self.server.kill()


class Program:
    """xbtf-patch started in `folder` on `display`."""

    MAIN_TITLE = "^X-BTF V1.0/1/2/3de +File: X0.SAV$"

    def __init__(self, binary, folder, display, scale=1, extra_env=None):
        self.setup(display, scale, extra_env)
        self.process = subprocess.Popen([binary], cwd=folder, env=self.env,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.main = self.wait_window(self.MAIN_TITLE)

    def setup(self, display, scale=1, extra_env=None):
        """The display, the scale and the environment the program runs in."""
        self.display = display
        self.scale = scale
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
        out = self.xdotool("search", "--onlyvisible", "--name", name_regex, check_rc=False)
        return [w for w in out.split() if w]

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
        deadline = time.time() + timeout
        while time.time() < deadline:
            result = subprocess.run(["xdotool", "getwindowname", window], env=self.env,
                                    capture_output=True)
            visible = window in self.find_windows(".*")
            if result.returncode != 0 or not visible:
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

    def key(self, name, window):
        """Presses a key in `window`, which must have the focus."""
        deadline = time.time() + 5
        while self.focused_window() != window and time.time() < deadline:
            time.sleep(0.03)
        check(self.focused_window() == window, f"window {window} has no focus for key {name}")
        self.xdotool("key", name)
        time.sleep(0.05)

    def type(self, text):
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
        if self.process.poll() is None:
            return ""
        return self.process.stdout.read().decode(errors="replace")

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
