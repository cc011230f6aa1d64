"""The Linux tarball's program and set-up on this machine, where Debian's
Qt 6 is installed. Run inside dbus-run-session:
    tarball_test.py TARBALL SHOTS_FOLDER

Unpacked into a folder whose name holds spaces, quotes, '$', '`', '\\' and
non-ASCII letters:
1. Started as a person starts it (./xbtf-patch, under Xvfb) with
   QT_PLUGIN_PATH, QT_QPA_PLATFORM_PLUGIN_PATH, QT_QPA_PLATFORMTHEME and
   LD_LIBRARY_PATH naming the system's Qt: its /proc/PID/maps hold no Qt
   library or plugin of the system, and each library that the tarball
   bundles is the tarball's; "End" ends it with 0.
2. The same with QT_QPA_PLATFORM=xcb and QT_SCALE_FACTOR=2: the window is
   twice as large (both reach the program).
3. `xbtf-patch -platform nosuch`: the argument reaches the program, which
   names exactly the tarball's platform plugins as the ones there are.
4. ./install in a home folder that has another program's desktop entry and
   MIME type: desktop-file-validate accepts the entry; X0.SAV is offered to
   it; `gio launch` of the entry on X0.SAV in a folder with a hostile name
   starts the program in exactly that folder. The tarball's folder is left
   as it was.
5. The folder moved into one with '%' in its name, ./install refuses it
   (GLib's desktop cannot run such an entry) and writes nothing; moved
   again, ./install repairs the entry: it starts the program from the new
   place.
6. ./install --remove: the home folder is exactly as before step 4.
"""
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import harness  # noqa: E402
from harness import check  # noqa: E402
import desktop_test  # noqa: E402
import save_builder  # noqa: E402

PR_SET_CHILD_SUBREAPER = 36
HOSTILE = "Spiele \"X\" $(touch INJECTED) `id` \\ ü€"


def qt_path(name):
    return subprocess.run(["qtpaths6", "--query", name], capture_output=True, text=True,
                          check=True).stdout.strip()


def mapped_files(pid):
    """The files that process `pid` maps."""
    files = set()
    with open(f"/proc/{pid}/maps", encoding="utf-8", errors="surrogateescape") as f:
        for line in f:
            fields = line.rstrip("\n").split(maxsplit=5)
            if len(fields) == 6 and fields[5].startswith("/"):
                files.add(fields[5])
    return files


def check_maps(pid, top, system_plugins):
    """No Qt library or plugin of the system; each bundled library the
    tarball's; the tarball's Qt Core and xcb plugin are there."""
    bundled = set(os.listdir(os.path.join(top, "lib")))
    inside = top + os.sep
    maps = mapped_files(pid)
    for path in sorted(maps):
        name = os.path.basename(path)
        if name.startswith("libQt6") or path.startswith(system_plugins + os.sep) or name in bundled:
            check(path.startswith(inside), f"the program maps {path}, not the tarball's")
    for wanted in ("lib/libQt6Core.so.6", "lib/libQt6Widgets.so.6", "plugins/platforms/libqxcb.so"):
        check(os.path.join(top, wanted) in maps, f"the program does not map the tarball's {wanted}")
    return maps


def tree(top):
    """Every folder and file under `top`, hidden ones included, with the
    bytes of each file and the target of each link."""
    found = {}
    for folder, subfolders, names in os.walk(top):
        for name in subfolders:
            found[os.path.relpath(os.path.join(folder, name), top)] = "folder"
        for name in names:
            path = os.path.join(folder, name)
            if os.path.islink(path):
                found[os.path.relpath(path, top)] = ("link", os.readlink(path))
            else:
                with open(path, "rb") as f:
                    found[os.path.relpath(path, top)] = f.read()
    return found


def launch_entry(entry, save, start, display, env, what):
    """`gio launch` of the desktop entry on `save`: the program runs in the
    save's folder; "End" ends it with 0."""
    program = desktop_test.Launched(entry, [save], start, display, env)
    try:
        folder = os.path.dirname(save)
        check(program.folder() == folder, f"{what}: the program runs in {program.folder()!r}, not {folder!r}")
        program.end()
    finally:
        program.kill()


def main(tarball, shots):
    os.makedirs(shots, exist_ok=True)
    libc = ctypes.CDLL(None, use_errno=True)
    check(libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0, "cannot become a subreaper")
    work = tempfile.mkdtemp(prefix="xbtf-tarball-")
    parent = os.path.join(work, HOSTILE)
    os.makedirs(parent)
    subprocess.run(["tar", "-xzf", tarball, "-C", parent], check=True)
    name = os.path.basename(tarball)[:-len(".tar.gz")]
    top = os.path.join(parent, name)
    system_plugins = qt_path("QT_INSTALL_PLUGINS")
    hostile_env = {
        "QT_PLUGIN_PATH": system_plugins,
        "QT_QPA_PLATFORM_PLUGIN_PATH": os.path.join(system_plugins, "platforms"),
        "QT_QPA_PLATFORMTHEME": "gtk3",
        "LD_LIBRARY_PATH": qt_path("QT_INSTALL_LIBS"),
    }
    saves = os.path.join(work, "saves " + HOSTILE)
    start = os.path.join(work, "start")
    for folder in (saves, start):
        os.makedirs(folder)
    save = os.path.join(saves, "X0.SAV")
    save_builder.write(save, save_builder.build(True))

    display = harness.Display()
    try:
        # 1. The system's Qt named everywhere: only the tarball's is mapped.
        program = harness.Program(os.path.join(top, "xbtf-patch"), saves, display, extra_env=hostile_env)
        try:
            check(os.readlink(f"/proc/{program.process.pid}/cwd") == saves, "the program runs elsewhere")
            check_maps(program.process.pid, top, system_plugins)
            width = program.geometry(program.main)[2]
            program.screenshot(os.path.join(shots, "tarball-window.png"))
            program.end()
        finally:
            program.kill()
        print("ok: with the system's Qt named by QT_PLUGIN_PATH, QT_QPA_PLATFORM_PLUGIN_PATH, "
              "QT_QPA_PLATFORMTHEME and LD_LIBRARY_PATH, the program maps only the tarball's Qt")

        # 2. QT_QPA_PLATFORM and the scale reach the program.
        program = harness.Program(os.path.join(top, "xbtf-patch"), saves, display, scale=2,
                                  extra_env=dict(hostile_env, QT_QPA_PLATFORM="xcb"))
        try:
            check_maps(program.process.pid, top, system_plugins)
            scaled = program.geometry(program.main)[2]
            check(abs(scaled - 2 * width) <= 4, f"at scale 2 the window is {scaled} px wide, at 1 {width} px")
            program.screenshot(os.path.join(shots, "tarball-window-scale-2.png"))
            program.end()
        finally:
            program.kill()
        print(f"ok: QT_QPA_PLATFORM=xcb and QT_SCALE_FACTOR=2 reach it ({width} px, then {scaled} px wide)")

        # 3. -platform reaches it; the platforms it knows are the tarball's.
        result = subprocess.run([os.path.join(top, "xbtf-patch"), "-platform", "nosuch"], cwd=start,
                                env=dict(os.environ, DISPLAY=display.name, **hostile_env),
                                capture_output=True, text=True, timeout=60)
        check(result.returncode != 0, "-platform nosuch started the program")
        check('platform plugin "nosuch"' in result.stderr, f"-platform nosuch was not heard: {result.stderr}")
        listed = [line for line in result.stderr.splitlines() if line.startswith("Available platform plugins are:")]
        check(len(listed) == 1, f"no list of platform plugins: {result.stderr}")
        known = {item.strip().rstrip(".") for item in listed[0].split(":", 1)[1].split(",")}
        check(known == {"xcb", "wayland", "wayland-egl"}, f"the program knows the platforms {sorted(known)}")
        print("ok: -platform reaches the program, which knows only the tarball's platform plugins")

        # 4. ./install, then "Open with" on X0.SAV.
        home = os.path.join(work, "home")
        data = os.path.join(home, ".local", "share")
        os.makedirs(os.path.join(data, "applications"))
        os.makedirs(os.path.join(data, "mime", "packages"))
        with open(os.path.join(data, "applications", "other.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Other\nExec=true %f\nMimeType=text/x-other;\n")
        with open(os.path.join(data, "mime", "packages", "other.xml"), "w") as f:
            f.write('<?xml version="1.0"?>\n<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">\n'
                    '  <mime-type type="text/x-other"><glob pattern="*.other"/></mime-type>\n</mime-info>\n')
        env = {"HOME": home, "PATH": "/usr/bin:/bin", "XDG_DATA_DIRS": "/usr/share",
               "XDG_CONFIG_HOME": os.path.join(home, ".config")}
        setup_env = dict(os.environ, **env)
        setup_env.pop("XDG_DATA_HOME", None)
        subprocess.run(["update-mime-database", os.path.join(data, "mime")], env=setup_env, check=True)
        subprocess.run(["update-desktop-database", os.path.join(data, "applications")], env=setup_env, check=True)
        before = tree(home)
        folder_before = tree(top)
        subprocess.run([os.path.join(top, "install")], env=setup_env, check=True, timeout=60)
        entry = os.path.join(data, "applications", "xbtf-patch.desktop")
        validated = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        check(validated.returncode == 0 and not validated.stdout.strip(),
              f"desktop-file-validate: {validated.stdout}{validated.stderr}")
        offered = subprocess.run(["gio", "mime", desktop_test.MIME_TYPE], env=setup_env, capture_output=True,
                                 text=True, check=True).stdout
        check("xbtf-patch.desktop" in offered, f"X0.SAV is not offered to the entry: {offered}")
        launch_entry(entry, save, start, display, env, "installed")
        check(tree(top) == folder_before, "install changed the tarball's folder")
        print("ok: ./install: a valid entry, offered for X0.SAV, starts the program in the save's folder")

        # 5. Moved: refused in a folder with '%'; moved again, repaired.
        installed = tree(home)
        percent = os.path.join(work, "100%")
        os.rename(parent, percent)
        refused = subprocess.run([os.path.join(percent, name, "install")], env=setup_env,
                                 capture_output=True, text=True, timeout=60)
        check(refused.returncode == 1 and "'%'" in refused.stderr,
              f"install in a folder with '%': exit {refused.returncode}, {refused.stderr}")
        check(tree(home) == installed, "install in a folder with '%' changed the home folder")
        moved = os.path.join(work, "moved " + HOSTILE)
        os.rename(percent, moved)
        top = os.path.join(moved, name)
        subprocess.run([os.path.join(top, "install")], env=setup_env, check=True, timeout=60)
        launch_entry(entry, save, start, display, env, "moved")
        print("ok: ./install refuses a folder with '%'; after moving the folder, ./install again repairs the entry")

        # 6. --remove: the home folder as it was.
        subprocess.run([os.path.join(top, "install"), "--remove"], env=setup_env, check=True, timeout=60)
        after = tree(home)
        changed = sorted(path for path in set(before) | set(after) if before.get(path) != after.get(path))
        check(not changed, f"./install --remove left these changed: {changed}")
        check(not os.path.exists(os.path.join(start, "INJECTED")), "a folder's name ran a command")
        print("ok: ./install --remove leaves the home folder as it was")
    finally:
        display.close()
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    harness.run(main)
