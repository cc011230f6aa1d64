#!/usr/bin/python3
"""The Linux tarball on fresh minimal Debian systems that have no Qt. Run
as root:

    tests/package/tarball_chroot_check.py TARBALL [SCREENSHOTS]

For each of Debian 12 (bookworm) and 13 (trixie) (XBTF_CHROOT_SUITES names
others, by codename), a system made with mmdebstrap --variant=minbase from
deb.debian.org with BASE, what every desktop has: the C and C++ libraries,
libglvnd's GL, EGL and GLX libraries, libX11 and libxcb, fontconfig and
FreeType, libdbus, with what they depend on (Mesa's drivers among them), a
font and the keyboard maps (xkb-data, which the X server and every Wayland
compositor need); and a user "player" (uid 1000). No Qt. Each system is kept in XBTF_CHROOT_CACHE (default
/var/cache/xbtf-patch/chroots), named after the suite, the Version of its
Release file (the point release) and a hash of how it is made (BASE,
HOOKS); a new point release or another way of making it makes a new one,
and the others of that suite are removed then. Without the network the
newest kept one made the same way is used.

Each check runs in a mount namespace of its own (unshare), on an overlay
over the kept system (which it never changes): the host's /tmp is bound at
the system's /tmp, which carries the sockets of Xvfb, of the D-Bus session
and accessibility buses (path sockets in /tmp) and of sway (its runtime
folder is in /tmp); then the check gives up root and goes on as uid 1000
with only the capability to chroot, which every command it starts in the
system drops. So the program, the compositor, the buses and the test
itself run as the player, as on a desktop. In the system, as the player:

1. the tarball is unpacked into "~/Spiele für X-BTF/";
2. `ldd` finds every library of every ELF file in it;
3. X11 (Xvfb of the host): the program's window, and a money patch through
   it: the position boxes and "Patch O.K!" read through accessibility, the
   two places written;
4. Wayland (headless sway of the host as in scripts/wayland-e2e, no
   DISPLAY): the window, its caption and size, and the same money patch;
5. `./install` gives a desktop entry that desktop-file-validate (of the
   host) accepts; its Exec command, expanded with a save's path as a file
   manager does and run from the home folder, starts the program in the
   save's folder; `./install --remove` takes the entry away.

Screenshots: SCREENSHOTS/SUITE/ (default build-pkg/tarball-chroot-screenshots;
what was there before is removed); Wayland's in SUITE/wayland/. Prints a
line for each part and its time, and exits with 1 when one failed.
"""
import fcntl
import hashlib
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

# Debian's Python, which has pyatspi and which the player can run (another
# one may lie in root's home).
PYTHON = "/usr/bin/python3"
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import harness  # noqa: E402
import patch_run_test as money  # noqa: E402
import save_builder as saves  # noqa: E402
import wayland_harness as wh  # noqa: E402
import wayland_test  # noqa: E402
from harness import check  # noqa: E402

MIRROR = "http://deb.debian.org/debian"
SUITES = ["bookworm", "trixie"]
BASE = ["libc6", "libstdc++6", "libgcc-s1",
        "libgl1", "libegl1", "libglx0", "libopengl0", "libglvnd0",
        "libx11-6", "libxcb1", "libfontconfig1", "libfreetype6", "libdbus-1-3",
        "fonts-dejavu-core", "xkb-data"]
PLAYER = 1000
HOME = "/home/player"
# How a system is made after mmdebstrap's own steps: the player, and the
# machine id that a desktop's system has (libdbus reads it).
HOOKS = [f"chroot \"$1\" useradd --create-home --uid {PLAYER} --user-group --shell /bin/sh player",
         "od -An -N16 -tx1 /dev/urandom | tr -d ' \\n' >\"$1/etc/machine-id\"; echo >>\"$1/etc/machine-id\""]
RECIPE = hashlib.sha256(repr((MIRROR, "minbase", BASE, HOOKS)).encode()).hexdigest()[:12]
UNPACKED = HOME + "/Spiele für X-BTF"   # where the player unpacks the tarball
SAVES = HOME + "/Spielstände Ä"          # a save's folder, one for each part
COMPLETE = ".xbtf-complete"              # in a kept system: made to the end


def log(message):
    print(message, flush=True)


# --- the kept systems (as root) ----------------------------------------------
def point_release(suite):
    """The Version of SUITE's Release file ("12.8"), or None offline."""
    try:
        with urllib.request.urlopen(f"{MIRROR}/dists/{suite}/Release", timeout=30) as answer:
            for line in answer.read().decode().splitlines():
                if line.startswith("Version:"):
                    return line.split(":", 1)[1].strip()
    except OSError as error:
        log(f"{suite}: cannot read its Release file ({error})")
    return None


def kept(cache, suite):
    """The complete systems of SUITE made as RECIPE says in CACHE, oldest
    first."""
    names = [n for n in os.listdir(cache) if n.startswith(f"{suite}-") and n.endswith(f"-{RECIPE}") and
             os.path.exists(os.path.join(cache, n, COMPLETE))]
    return sorted(names, key=lambda n: os.path.getmtime(os.path.join(cache, n, COMPLETE)))


def systems(cache, suites):
    """{suite: path} of a kept system for each suite, made where missing
    (all at once: it is mostly downloads). The caller holds the cache's
    lock."""
    wanted, making = {}, {}
    for suite in suites:
        version = point_release(suite)
        if version is None:
            found = kept(cache, suite)
            check(found, f"{suite}: no system kept in {cache}, and none can be made offline")
            wanted[suite] = os.path.join(cache, found[-1])
            log(f"{suite}: offline: the kept {found[-1]}")
            continue
        path = os.path.join(cache, f"{suite}-{version}-{RECIPE}")
        wanted[suite] = path
        if os.path.exists(os.path.join(path, COMPLETE)):
            log(f"{suite}: kept system {os.path.basename(path)}")
            continue
        shutil.rmtree(path, ignore_errors=True)
        command = ["mmdebstrap", "--quiet", "--variant=minbase", "--include=" + ",".join(BASE)]
        command += [f"--customize-hook={hook}" for hook in HOOKS]
        command += [suite, path, MIRROR]
        making[suite] = (time.monotonic(), subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT))
        log(f"{suite}: making {os.path.basename(path)} (Debian {version})")
    for suite, (begun, process) in making.items():
        output = process.communicate()[0].decode(errors="replace")
        check(process.returncode == 0, f"{suite}: mmdebstrap failed ({process.returncode}):\n{output}")
        open(os.path.join(wanted[suite], COMPLETE), "w").close()
        log(f"{suite}: made in {time.monotonic() - begun:.0f} s")
        for name in os.listdir(cache):
            if name.startswith(f"{suite}-") and os.path.join(cache, name) != wanted[suite]:
                shutil.rmtree(os.path.join(cache, name))
                log(f"{suite}: removed the older {name}")
    return wanted


# --- in the check's own mount namespace (as root) ----------------------------
def mount(*args):
    subprocess.run(["mount", *args], check=True)


def enter(system, work, tarball, shots):
    """Mounts the overlay over `system` at WORK/root with /proc, /dev and
    the host's /tmp, puts the tarball into the player's home, then goes on
    as the player with only CAP_SYS_CHROOT (player())."""
    top = os.path.join(work, "root")
    os.chmod(work, 0o711)  # passable for the player, to the system in it
    for name in ("root", "upper", "overlay-work"):
        os.mkdir(os.path.join(work, name))
    mount("-t", "overlay", "overlay", "-o",
          f"lowerdir={system},upperdir={work}/upper,workdir={work}/overlay-work", top)
    mount("-t", "proc", "proc", f"{top}/proc")
    mount("--rbind", "/dev", f"{top}/dev")
    os.makedirs("/tmp/.X11-unix", exist_ok=True)  # Xvfb, run as the player, cannot make it
    os.chmod("/tmp/.X11-unix", 0o1777)
    mount("--bind", "/tmp", f"{top}/tmp")
    downloads = os.path.join(top + HOME, "Downloads")
    os.mkdir(downloads)
    inner = os.path.join(HOME, "Downloads", os.path.basename(tarball))
    shutil.copy(tarball, top + inner)
    for path in (downloads, top + inner, shots):
        os.chown(path, PLAYER, PLAYER)
    os.execvp("setpriv", ["setpriv", f"--reuid={PLAYER}", f"--regid={PLAYER}", "--clear-groups",
                          "--inh-caps=+sys_chroot", "--ambient-caps=+sys_chroot", "--",
                          PYTHON, os.path.abspath(__file__), "--player", top, inner, shots])


# --- as the player -------------------------------------------------------------
class System:
    """The system at `top` (as the host sees it), entered through scripts
    that start a command there in the folder of the same path there as the
    one they are started in, with no capability left."""

    def __init__(self, top, scripts):
        self.top = top
        self.scripts = scripts

    def starter(self, name, command):
        """A script `name` that starts `command` (a list) in the system."""
        path = os.path.join(self.scripts, name)
        top = shlex.quote(self.top)
        with open(path, "w") as f:
            f.write(f"""#!/bin/sh
here=$(pwd -P)
case $here in
  {top}/*) here=${{here#{top}}} ;;
  *) echo "not started inside {top}: $here" >&2; exit 126 ;;
esac
exec /usr/sbin/chroot {top} /usr/bin/setpriv --inh-caps=-all --ambient-caps=-all -- \\
  /usr/bin/env -C "$here" -- {' '.join(shlex.quote(a) for a in command)}
""")
        os.chmod(path, 0o755)
        return path

    def run(self, command, folder):
        """Runs `command` in `folder` of the system; returns its exit code and
        output."""
        result = subprocess.run([self.starter("command", command)], cwd=self.top + folder,
                                capture_output=True, text=True, timeout=120)
        return result.returncode, result.stdout + result.stderr

    def new_folder(self, name):
        """A new folder SAVES-NAME in the player's home; its path as the
        host sees it."""
        path = f"{self.top}{SAVES} {name}"
        os.mkdir(path)
        return path


def unpack(system, tarball):
    code, output = system.run(["tar", "-xzf", tarball], UNPACKED)
    check(code == 0, f"tar failed ({code}): {output}")
    names = os.listdir(system.top + UNPACKED)
    check(len(names) == 1, f"the tarball unpacks into {names}, not one folder")
    return os.path.join(UNPACKED, names[0])


def libraries(system, unpacked):
    """ldd, in the system, on every ELF file of the tarball."""
    files = []
    for folder, _, names in os.walk(system.top + unpacked):
        for name in names:
            path = os.path.join(folder, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            with open(path, "rb") as f:
                if f.read(4) == b"\x7fELF":
                    files.append(path[len(system.top):])
    check(files, "the tarball holds no ELF file")
    missing = []
    for path in sorted(files):
        code, output = system.run(["ldd", path], unpacked)
        lost = list(dict.fromkeys(line.split()[0] for line in output.splitlines() if "not found" in line))
        if code != 0 or lost:
            missing.append(f"  {path[len(unpacked) + 1:]}: {' '.join(lost) if lost else output.strip()}")
    check(not missing, "ldd finds no such library (file: libraries):\n" + "\n".join(missing))
    return len(files)


def exec_command(entry, save):
    """The Exec command of the desktop entry at `entry` for the file `save`,
    as a file manager runs it: the value's escapes (\\s \\n \\t \\r \\\\),
    then its quoting (double quotes, as the desktop entry's rules give
    them), then the field codes (%f %F %u %U: the file; %%: %; the others:
    nothing)."""
    value = None
    section = None
    with open(entry, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("["):
                section = line
            elif section == "[Desktop Entry]" and line.startswith("Exec="):
                value = line[len("Exec="):]
    check(value, f"{entry} has no Exec")
    escapes = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}
    unescaped, index = "", 0
    while index < len(value):
        if value[index] == "\\" and index + 1 < len(value) and value[index + 1] in escapes:
            unescaped += escapes[value[index + 1]]
            index += 2
        else:
            unescaped += value[index]
            index += 1
    argv = []
    for arg in shlex.split(unescaped):
        if arg in ("%f", "%F", "%u", "%U"):
            argv.append(save)
        elif arg.startswith("%") and len(arg) == 2 and arg != "%%":
            continue
        else:
            argv.append(arg.replace("%%", "%"))
    return value, argv


def desktop_entry(system, unpacked, display, shots):
    """./install, its entry validated and its Exec run on a save; then
    ./install --remove."""
    applications = system.top + HOME + "/.local/share/applications"
    before = set(os.listdir(applications)) if os.path.isdir(applications) else set()
    code, output = system.run(["./install"], unpacked)
    check(code == 0, f"./install failed ({code}): {output}")
    added = sorted(set(os.listdir(applications)) - before)
    check(len(added) == 1 and added[0].endswith(".desktop"),
          f"./install added {added} to ~/.local/share/applications, not one desktop entry")
    entry = os.path.join(applications, added[0])
    result = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
    check(result.returncode == 0 and not result.stdout.strip(),
          f"desktop-file-validate: {result.stdout}{result.stderr}")
    folder = system.new_folder("Exec")
    save = os.path.join(folder, "X0.SAV")
    with open(save, "wb") as f:  # the launcher wants the file; the program reads it only to patch
        f.write(bytes(1024))
    value, argv = exec_command(entry, save[len(system.top):])
    launched = system.starter("launched", argv)
    program = harness.Program(launched, system.top + HOME, display)
    try:
        here = os.readlink(f"/proc/{program.process.pid}/cwd")
        check(here == folder, f"Exec={value} started the program in {here!r}, not in {folder!r}")
        program.screenshot(os.path.join(shots, "exec-window.png"))
        program.press("End")
        check(program.wait_exit() == 0, "\"End\" did not end the program with 0")
    finally:
        program.kill()
    code, output = system.run(["./install", "--remove"], unpacked)
    check(code == 0, f"./install --remove failed ({code}): {output}")
    check(not os.path.exists(entry), "./install --remove left the desktop entry")
    return value


def player(top, tarball, shots):
    """The parts of the check, as the player."""
    os.environ.clear()
    os.environ.update({"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "HOME": HOME, "USER": "player",
                       "LOGNAME": "player", "LANG": "C.UTF-8"})
    scratch = tempfile.mkdtemp(prefix="xbtf-chroot-")  # in /tmp, which the system shares
    system = System(top, os.path.join(scratch, "starters"))
    os.mkdir(system.scripts)
    program = None  # the starter of the unpacked program
    failed = 0
    bus = display = sway = None

    def part(what, action):
        nonlocal failed
        begun = time.monotonic()
        try:
            detail = action()
            log(f"ok: {what}{f' ({detail})' if detail else ''} ({time.monotonic() - begun:.1f} s)")
            return True
        except Exception as error:
            failed += 1
            log(f"FAILED: {what}: {error}")
            return False

    try:
        os.mkdir(top + UNPACKED)
        unpacked = None

        def do_unpack():
            nonlocal unpacked, program
            unpacked = unpack(system, tarball)
            program = system.starter("xbtf-patch", [os.path.join(unpacked, "xbtf-patch")])
            return unpacked

        if not part(f"the player unpacks the tarball into {UNPACKED!r}", do_unpack):
            return 1
        part("ldd finds every library of every ELF file", lambda: f"{libraries(system, unpacked)} files")
        bus = wh.SessionBus()
        display = harness.Display()

        def x11():
            folder = system.new_folder("X11")
            original, now = money.money_run(program, display, folder, True, money.FOUND_BOXES, "2 Treffer",
                                            shots, "x11")
            check(now == saves.patched(original), "the save differs from the expected patch")

        part("X11: the window, a money patch through it, \"Patch O.K!\", both places written", x11)
        part("./install: a valid desktop entry whose Exec starts the program in the save's folder",
             lambda: f"Exec={desktop_entry(system, unpacked, display, shots)}")
        display.close()
        display = None

        area = os.path.join(scratch, "wayland")
        os.mkdir(area)
        sway = wh.Sway(area)
        os.mkdir(os.path.join(shots, "wayland"))
        run = wayland_test.Pass(program, os.path.join(shots, "wayland"), sway)

        def wayland(case):
            def action():
                run.case = case.__name__
                case(run, system.new_folder(f"Wayland {case.__name__}"))
            return action

        part("Wayland: the window, its caption and size", wayland(wayland_test.Pass.window))
        part("Wayland: a money patch through the window, \"Patch O.K!\", both places written",
             wayland(wayland_test.Pass.found))
    finally:
        for helper in (sway, display, bus):
            if helper is not None:
                helper.close()
        shutil.rmtree(scratch, ignore_errors=True)
    return 1 if failed else 0


# --- the whole check (as root) -------------------------------------------------
def copy_kit(work):
    """Copies this script, the end-to-end harness it imports and the window
    layout that the harness reads into WORK/kit (readable by all); returns
    that folder."""
    kit = os.path.join(work, "kit")
    os.makedirs(os.path.join(kit, "tests", "package"))
    shutil.copy(os.path.abspath(__file__), os.path.join(kit, "tests", "package"))
    shutil.copytree(os.path.join(ROOT, "tests", "e2e"), os.path.join(kit, "tests", "e2e"),
                    ignore=shutil.ignore_patterns("__pycache__", "CMakeLists.txt"))
    os.makedirs(os.path.join(kit, "tests", "app"))
    shutil.copy(harness.LAYOUT_FILE, os.path.join(kit, "tests", "app"))
    for folder, _, files in os.walk(kit):
        os.chmod(folder, 0o755)
        for name in files:
            os.chmod(os.path.join(folder, name), 0o644)
    return kit


def main():
    if len(sys.argv) >= 2 and sys.argv[1] == "--enter":
        enter(*sys.argv[2:6])
    if len(sys.argv) >= 2 and sys.argv[1] == "--player":
        sys.exit(player(*sys.argv[2:5]))
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    check(os.geteuid() == 0, "run as root: it makes systems with mmdebstrap and enters them")
    check(sys.argv[1], "no tarball named (scripts/test: the package step wrote none)")
    tarball = os.path.abspath(sys.argv[1])
    check(os.path.isfile(tarball), f"no tarball {tarball}")
    build = os.environ.get("XBTF_PKG_BUILD_DIR", os.path.join(ROOT, "build-pkg"))
    shots = os.path.abspath(sys.argv[2] if len(sys.argv) == 3 else
                            os.path.join(build, "tarball-chroot-screenshots"))
    subprocess.run([os.path.join(ROOT, "scripts", "setup"), "test"], check=True)
    cache = os.environ.get("XBTF_CHROOT_CACHE", "/var/cache/xbtf-patch/chroots")
    os.makedirs(cache, exist_ok=True)
    suites = os.environ.get("XBTF_CHROOT_SUITES", " ".join(SUITES)).split()
    shutil.rmtree(shots, ignore_errors=True)
    failed = []
    with open(os.path.join(cache, ".lock"), "w") as lock:
        # Made and cleared under an exclusive lock; used under a shared one.
        fcntl.flock(lock, fcntl.LOCK_EX)
        begun = time.monotonic()
        made = systems(cache, suites)
        log(f"systems ready in {time.monotonic() - begun:.0f} s")
        fcntl.flock(lock, fcntl.LOCK_SH)
        for suite in suites:
            log(f"--- {suite}: {os.path.basename(made[suite])}")
            os.makedirs(os.path.join(shots, suite))
            work = tempfile.mkdtemp(prefix=f"xbtf-chroot-{suite}-", dir="/var/tmp")
            begun = time.monotonic()
            try:
                # The player may not reach the clone (a folder of mktemp -d,
                # say): the check runs from a copy of its scripts in WORK, and
                # the screenshots are taken there and copied back after.
                kit = copy_kit(work)
                taken = os.path.join(work, "shots")
                os.mkdir(taken)
                code = subprocess.run(["unshare", "--mount", "--propagation", "private", PYTHON,
                                       os.path.join(kit, "tests", "package", os.path.basename(__file__)),
                                       "--enter", made[suite], work, tarball, taken]).returncode
                shutil.copytree(taken, os.path.join(shots, suite), dirs_exist_ok=True)
            finally:
                shutil.rmtree(work, ignore_errors=True)
            log(f"--- {suite}: {'passed' if code == 0 else 'FAILED'} in {time.monotonic() - begun:.0f} s")
            if code != 0:
                failed.append(suite)
    log(f"screenshots in {shots}")
    if failed:
        log(f"FAILED on {' '.join(failed)}")
        sys.exit(1)
    log("passed")


if __name__ == "__main__":
    try:
        main()
    except harness.E2EError as error:
        print(f"FAILED: {error}")
        sys.exit(1)
