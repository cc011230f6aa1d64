"""The Debian package's program, started as a person and a desktop start it.
Run inside dbus-run-session: desktop_test.py DEB SHOTS_FOLDER

1. Unpacked from the package (dpkg-deb -x) and started in a folder under
   Xvfb, the program shows its window and "End" ends it with exit code 0.
2. The package's MIME type names X0.SAV, and its desktop entry is an
   application for that type: what a file manager offers under "Open with".
3. `gio launch` of the unpacked desktop entry on X0.SAV in a folder whose
   name holds shell syntax: the program runs in that folder, the money patch
   changes that save as expected and no other file (an X0.SAV in the home
   folder and one in the folder gio starts from stay as they were), and the
   name ran nothing.
4. `gio launch` without a file: the program runs in the home folder.
5. The launcher refuses a file that is not X0.SAV and starts nothing.
6. The package's launcher with a stand-in program (launcher_test.py): a
   relative launcher path, a folder named "-", "link/../X0.SAV" and hostile
   names start the installed program in exactly the save's folder.
"""
import ctypes
import io
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import harness  # noqa: E402
import launcher_test  # noqa: E402
from harness import check  # noqa: E402
import patch_run_test as money  # noqa: E402
import save_builder  # noqa: E402

PR_SET_CHILD_SUBREAPER = 36
MIME_TYPE = "application/x-xbtf-save"


class Orphan:
    """A program that gio started and left: this process is its subreaper,
    so it can be waited for with its real exit code. The pid is known once
    its window is."""

    def __init__(self):
        self.pid = None
        self.returncode = None
        self.stdout = io.BytesIO()

    def poll(self):
        if self.pid is not None and self.returncode is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.returncode = os.waitstatus_to_exitcode(status)
        return self.returncode

    def wait(self, timeout=None):
        timeout = 60 if timeout is None else timeout
        try:
            return harness.wait_until(self.poll, "", timeout, done=lambda code: code is not None, interval=0.05)
        except harness.E2EError:
            raise subprocess.TimeoutExpired("xbtf-patch", timeout) from None

    def kill(self):
        if self.pid is not None and self.poll() is None:
            os.kill(self.pid, 9)
            self.wait(10)


class Launched(harness.Program):
    """xbtf-patch started by `gio launch DESKTOP [FILE]` from `folder`."""

    def __init__(self, desktop, files, folder, display, extra_env):
        self.setup(display, extra_env=extra_env)
        # The program inherits gio's output: a file, not a pipe that stays open.
        with tempfile.TemporaryFile() as log:
            result = subprocess.run(["gio", "launch", desktop, *files], cwd=folder, env=self.env,
                                    stdout=log, stderr=log, timeout=30)
            log.seek(0)
            check(result.returncode == 0, f"gio launch failed: {log.read().decode(errors='replace')}")
        self.process = Orphan()
        self.main = self.wait_window(self.MAIN_TITLE)
        self.process.pid = int(self.xdotool("getwindowpid", self.main))

    def folder(self):
        return os.readlink(f"/proc/{self.process.pid}/cwd")


def snapshot(top):
    """Every file under `top` with its bytes, but for the hidden folders that
    a desktop program may keep its caches and settings in."""
    files = {}
    for folder, subfolders, names in os.walk(top):
        subfolders[:] = [name for name in subfolders if not name.startswith(".")]
        for name in names:
            path = os.path.join(folder, name)
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    files[os.path.relpath(path, top)] = f.read()
    return files


def main(deb, shots):
    os.makedirs(shots, exist_ok=True)
    libc = ctypes.CDLL(None, use_errno=True)
    check(libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0, "cannot become a subreaper")
    work = tempfile.mkdtemp(prefix="xbtf-desktop-")
    tree = os.path.join(work, "root")
    subprocess.run(["dpkg-deb", "-x", deb, tree], check=True)
    usr = os.path.join(tree, "usr")
    desktop = os.path.join(usr, "share", "applications", "xbtf-patch.desktop")
    # As the triggers do when the package is installed: the MIME database and
    # the cache of applications by MIME type are built.
    share = os.path.join(usr, "share")
    subprocess.run(["update-mime-database", os.path.join(share, "mime")], check=True,
                   env=dict(os.environ, XDG_DATA_DIRS=share))
    subprocess.run(["update-desktop-database", os.path.join(share, "applications")], check=True)

    home = os.path.join(work, "home")
    start = os.path.join(work, "start")              # where gio is started from
    saves = os.path.join(work, "X BTF $(touch INJECTED); `touch INJECTED` 'q\" \\n")
    for folder in (home, start, saves):
        os.makedirs(folder)
    env = {
        "PATH": os.path.join(usr, "bin") + ":/usr/bin:/bin",
        "HOME": home,
        "XDG_DATA_DIRS": os.path.join(usr, "share") + ":/usr/share",
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
    }
    display = harness.Display()
    try:
        # 1. Unpacked program: window, "End", exit code 0.
        program = harness.Program(os.path.join(usr, "bin", "xbtf-patch"), start, display,
                                  extra_env=env)
        try:
            program.screenshot(os.path.join(shots, "deb-program-window.png"))
            program.end()
        finally:
            program.kill()
        print("ok: the unpacked program starts and \"End\" ends it with 0")

        # 2. The MIME type and the application a file manager offers for it.
        save = os.path.join(saves, "X0.SAV")
        save_builder.write(save, save_builder.build(True))
        gio_env = dict(os.environ, **env)
        kind = subprocess.run(["gio", "info", "-a", "standard::content-type", save], env=gio_env,
                              capture_output=True, text=True, check=True).stdout
        check(f"standard::content-type: {MIME_TYPE}" in kind, f"X0.SAV is not {MIME_TYPE}: {kind}")
        other = os.path.join(start, "X1.SAV")
        shutil.copy(save, other)
        kind = subprocess.run(["gio", "info", "-a", "standard::content-type", other], env=gio_env,
                              capture_output=True, text=True, check=True).stdout
        check(MIME_TYPE not in kind, "X1.SAV counts as the save the program patches")
        os.remove(other)
        offered = subprocess.run(["gio", "mime", MIME_TYPE], env=gio_env, capture_output=True,
                                 text=True, check=True).stdout
        check("xbtf-patch.desktop" in offered, f"no application for {MIME_TYPE}: {offered}")
        print(f"ok: X0.SAV is {MIME_TYPE}, offered to xbtf-patch.desktop")

        # 3. gio launch on the save: patched there, nowhere else.
        for decoy in (os.path.join(home, "X0.SAV"), os.path.join(start, "X0.SAV")):
            save_builder.write(decoy, save_builder.build(True))
        before = snapshot(work)
        program = Launched(desktop, [save], start, display, env)
        try:
            check(program.folder() == saves, f"the program runs in {program.folder()!r}")
            money.money_patch(program, money.AMOUNT)
            money.answer_boxes(program, save_builder.FOUND_BOXES, shots, "gio-launch")
            program.screenshot(os.path.join(shots, "gio-launch-window.png"))
            program.end()
        finally:
            program.kill()
        after = snapshot(work)
        saved = os.path.relpath(save, work)
        check(after[saved] == save_builder.patched(before[saved]), "the opened save is not patched as expected")
        changed = sorted(name for name in set(before) | set(after)
                         if before.get(name) != after.get(name))
        check(changed == [saved], f"files changed: {changed}")
        print("ok: gio launch on X0.SAV patches that save and no other file")

        # 4. gio launch without a file: the home folder.
        program = Launched(desktop, [], start, display, env)
        try:
            check(program.folder() == home, f"started without a file, it runs in {program.folder()!r}")
            program.end()
        finally:
            program.kill()
        print("ok: gio launch without a file starts the program in the home folder")

        # 5. The launcher refuses another file and starts nothing.
        other = os.path.join(saves, "X1.SAV")
        shutil.copy(save, other)
        result = subprocess.run([os.path.join(usr, "bin", "xbtf-patch-open"), other],
                                env=program.env, capture_output=True, text=True, timeout=30)
        check(result.returncode == 65, f"the launcher took X1.SAV (exit {result.returncode})")
        check(not program.find_windows(program.MAIN_TITLE), "a window opened for X1.SAV")
        print("ok: the launcher refuses X1.SAV")

        # 6. The package's launcher on the paths a file manager can hand it.
        failed = launcher_test.run(os.path.join(usr, "bin", "xbtf-patch-open"))
        check(failed == 0, f"the package's launcher failed {failed} case(s)")
        print("ok: the package's launcher starts the installed program in the save's folder")
    finally:
        display.close()
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    harness.run(main)
