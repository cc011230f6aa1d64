"""Drives the real xbtf-patch on a headless Wayland compositor with no X
server at all: sway with its headless backend and Xwayland disabled, the
program started with QT_QPA_PLATFORM=wayland and without DISPLAY.

What a person does goes through the compositor or the accessibility tree:
keys and typed text through sway's virtual keyboard (wtype), a button's
press through its accessible action; a close request for a window through
sway's own command ("kill", what its close key binding sends). Windows are
found, with their titles, sizes and owners, in sway's tree (its IPC socket);
the boxes' messages are read through accessibility (harness.Program);
screenshots of the whole output come from grim.

sway refuses to run as root: run as root, the pass becomes the user
"nobody" first (drop_root), so that the compositor, the D-Bus session and
the program all run as that user.
"""
import glob
import grp
import json
import os
import pwd
import socket
import struct
import subprocess
import tempfile
import time

import harness
from harness import E2EError, check, wait_until

OUTPUT = "HEADLESS-1"
OUTPUT_SIZE = (1280, 1024)
# Windows float at the size the program gives them instead of being tiled;
# the compositor places them.
SWAY_CONFIG = f"""\
xwayland disable
output {OUTPUT} resolution {OUTPUT_SIZE[0]}x{OUTPUT_SIZE[1]}
for_window [app_id=".*"] floating enable
"""

IPC_COMMAND = 0
IPC_GET_TREE = 4
IPC_GET_OUTPUTS = 3
IPC_GET_INPUTS = 100
# The headless backend has no input device, so the seat offers no keyboard,
# and a client asks for one only when the seat offers it: a wtype that adds
# its virtual keyboard, types and ends is gone before the program could have
# one. A wtype that only waits (for a day) keeps a keyboard on the seat for
# the whole pass.
KEYBOARD_HOLDER = ["wtype", "-s", "86400000"]


def drop_root(give):
    """Run as root: hands the paths in `give` to nobody:nogroup, then
    becomes that user for good (groups cleared). Does nothing for any other
    user."""
    if os.geteuid() != 0:
        return
    user = pwd.getpwnam("nobody")
    group = grp.getgrnam("nogroup")
    for path in give:
        os.chown(path, user.pw_uid, group.gr_gid)
    os.setgroups([])
    os.setgid(group.gr_gid)
    os.setuid(user.pw_uid)
    check(os.getuid() == user.pw_uid and os.geteuid() == user.pw_uid, "could not become nobody")


class SessionBus:
    """A private D-Bus session bus, named in this process's environment
    (DBUS_SESSION_BUS_ADDRESS) for pyatspi and for the programs started
    later; the accessibility bus is started from it on first use."""

    def __init__(self):
        self.daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL)
        address = self.daemon.stdout.readline().decode().strip()
        check(address, "dbus-daemon gave no address")
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address

    def close(self):
        harness.stop(self.daemon)


def _receive(connection, size):
    data = b""
    while len(data) < size:
        chunk = connection.recv(size - len(data))
        if not chunk:
            raise E2EError("sway closed its IPC connection")
        data += chunk
    return data


class Sway:
    """sway on its headless backend (one output, no input devices, the
    pixman renderer, no Xwayland), its runtime folder inside `area`.
    Ready once its IPC socket answers and names its output at the
    configured size."""

    def __init__(self, area, timeout=30.0):
        self.area = area
        self.runtime = os.path.join(area, "runtime")
        os.mkdir(self.runtime, 0o700)
        config = os.path.join(area, "sway.conf")
        with open(config, "w") as f:
            f.write(SWAY_CONFIG)
        self.log_path = os.path.join(area, "sway.log")
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": os.environ["HOME"],
            "XDG_RUNTIME_DIR": self.runtime,
            "WLR_BACKENDS": "headless",
            "WLR_LIBINPUT_NO_DEVICES": "1",
            "WLR_RENDERER": "pixman",
        }
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(["sway", "-c", config], env=env, stdin=subprocess.DEVNULL,
                                            stdout=log, stderr=subprocess.STDOUT)
        self.ipc_path = None
        self.display = None
        self.keyboard = None
        deadline = time.monotonic() + timeout

        def ready():
            if self.process.poll() is not None:
                raise E2EError(f"sway ended ({self.process.returncode}) at its start: {self.log()}")
            return self._ready()

        wait_until(ready, lambda _: f"sway was not ready within {timeout} s: {self.log()}", timeout)
        self.keyboard = subprocess.Popen(KEYBOARD_HOLDER, env=self.env(), stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def keyboard():
            check(self.keyboard.poll() is None, f"wtype ended ({self.keyboard.returncode}) holding no keyboard")
            return any(i.get("type") == "keyboard" for i in self.ipc(IPC_GET_INPUTS))

        wait_until(keyboard, f"sway offered no keyboard within {timeout} s", max(0.0, deadline - time.monotonic()))

    def _ready(self):
        ipc = glob.glob(os.path.join(self.runtime, "sway-ipc.*.sock"))
        sockets = [p for p in glob.glob(os.path.join(self.runtime, "wayland-*")) if not p.endswith(".lock")]
        if not ipc or not sockets:
            return False
        self.ipc_path = ipc[0]
        try:
            outputs = self.ipc(IPC_GET_OUTPUTS)
        except OSError:
            return False
        if not any(o.get("name") == OUTPUT and o.get("active") and
                   (o["current_mode"]["width"], o["current_mode"]["height"]) == OUTPUT_SIZE for o in outputs):
            return False
        self.display = os.path.basename(sockets[0])
        return True

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")[-3000:]

    def env(self):
        """The environment of a Wayland client of this compositor: the
        caller's, without any X display or other Wayland display."""
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_SOCKET", "XAUTHORITY", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        env.update({"XDG_RUNTIME_DIR": self.runtime, "WAYLAND_DISPLAY": self.display})
        return env

    # --- IPC -------------------------------------------------------------------
    def ipc(self, kind, payload=""):
        data = payload.encode()
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
            connection.settimeout(10)
            connection.connect(self.ipc_path)
            connection.sendall(b"i3-ipc" + struct.pack("=II", len(data), kind) + data)
            header = _receive(connection, 14)
            length, _ = struct.unpack("=II", header[6:])
            return json.loads(_receive(connection, length))

    def command(self, text):
        replies = self.ipc(IPC_COMMAND, text)
        check(all(r.get("success") for r in replies), f"sway refused {text!r}: {replies}")

    def windows(self):
        """Every window (a container with a client) in sway's tree."""
        found = []

        def walk(node):
            if node.get("pid"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(self.ipc(IPC_GET_TREE))
        return found

    def screenshot(self, path):
        subprocess.run(["grim", path], env=self.env(), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        return path

    def close(self):
        for process in (self.keyboard, self.process):
            if process is not None:
                harness.stop(process)


class Program(harness.Program):
    """xbtf-patch started in `folder` as a Wayland client of `sway`, its
    output in a log file; `main` is the node in sway's tree of its main
    window, found by its exact `caption`."""

    def __init__(self, binary, folder, sway, caption):
        self.sway = sway
        self.scale = 1
        self.env = sway.env()
        self.env.update({
            "QT_QPA_PLATFORM": "wayland",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
        })
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen([binary], cwd=folder, env=self.env, stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=subprocess.STDOUT)
        self.main = self.wait_window(caption)

    # --- windows -------------------------------------------------------------
    def windows(self):
        """The program's windows in sway's tree."""
        return [w for w in self.sway.windows() if w["pid"] == self.process.pid]

    def window(self, node_id):
        """The program's window with that sway node id, or None."""
        return next((w for w in self.windows() if w["id"] == node_id), None)

    def wait_window(self, title, timeout=30.0):
        """The program's window titled exactly `title` once sway shows it;
        fails at once when the program ends."""
        def shown():
            self.alive(f"a window titled {title!r}")
            return [w for w in self.windows() if w["name"] == title and w.get("visible")]

        return wait_until(shown, f"no window titled {title!r} within {timeout} s", timeout)[-1]

    def wait_gone(self, window, timeout=15.0):
        wait_until(lambda: self.window(window["id"]) is None,
                   f"window {window['name']!r} still open after {timeout} s", timeout)

    def wait_focus(self, window, timeout=10.0):
        def focused():
            now = self.window(window["id"])
            return now is not None and now.get("focused")

        wait_until(focused, f"window {window['name']!r} has no keyboard focus", timeout)

    def key(self, name, window):
        """Presses a key through the compositor's virtual keyboard into
        `window`, once sway gives it the focus."""
        self.wait_focus(window)
        self.wtype("-k", name)

    def type(self, text, window):
        self.wait_focus(window)
        self.wtype("--", text)

    def wtype(self, *args):
        result = subprocess.run(["wtype", *args], env=self.env, capture_output=True, text=True)
        check(result.returncode == 0, f"wtype {' '.join(args)} failed: {result.stderr.strip()}")

    def request_close(self, window):
        """A close request for `window` from the compositor (sway's "kill",
        what its close key binding sends: xdg_toplevel.close)."""
        self.sway.command(f"[con_id={window['id']}] kill")

    def screenshot(self, path):
        time.sleep(0.15)  # a change just read through accessibility is painted with the next frame
        return self.sway.screenshot(path)
