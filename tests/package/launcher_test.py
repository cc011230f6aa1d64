"""The desktop launcher xbtf-patch-open with the paths a person or a file
manager can hand it, with a stand-in program that records which program ran,
in which folder (the physical one) and with how many arguments.

    launcher_test.py [LAUNCHER]

LAUNCHER defaults to app/xbtf-patch-open of this source tree; desktop_test.py
runs the checks on the launcher of the Debian package as well. Each case
copies the launcher into a fresh folder with a stand-in "xbtf-patch" beside
it. Prints one line per case; exits with 1 when one failed.
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from harness import E2EError, check  # noqa: E402

DEFAULT_LAUNCHER = os.path.join(HERE, "..", "..", "app", "xbtf-patch-open")

# Writes its name, the physical working folder and its argument count to
# $XBTF_RECORD, each ended by a NUL (a folder's name may hold a newline).
STAND_IN = """#!/bin/sh
here=$(pwd -P; printf x)
printf '%s\\0%s\\0%s\\0' {name} "${{here%?x}}" "$#" >"$XBTF_RECORD"
"""

HOSTILE = ["it's \"quoted\"", "$(touch INJECTED)", "`touch INJECTED`", "two\nlines", "-n",
           "--", "-", " lead and trail ", "back\\slash", "%s%n"]


class Place:
    """A fresh folder: bin/xbtf-patch-open (the launcher), bin/xbtf-patch
    (the stand-in "installed"), and what a case adds."""

    def __init__(self, launcher):
        self.root = os.path.realpath(tempfile.mkdtemp(prefix="xbtf-launcher-"))
        self.record = os.path.join(self.root, "record")
        self.launcher = os.path.join(self.root, "bin", "xbtf-patch-open")
        os.makedirs(os.path.dirname(self.launcher))
        shutil.copy(launcher, self.launcher)
        os.chmod(self.launcher, 0o755)
        self.program("bin", "installed")
        self.home = self.folder("home")

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def folder(self, *parts):
        path = self.path(*parts)
        os.makedirs(path, exist_ok=True)
        return path

    def program(self, folder, name):
        """A stand-in xbtf-patch in `folder` that records itself as `name`."""
        path = os.path.join(self.folder(folder), "xbtf-patch")
        with open(path, "w") as f:
            f.write(STAND_IN.format(name=name))
        os.chmod(path, 0o755)

    def save(self, *parts):
        path = self.path(*parts, "X0.SAV")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(b"save")
        return path

    def run(self, command, args, cwd=None, env=None):
        """Runs `command` (the launcher, by some path) with `args`; returns
        (exit code, standard error, record or None)."""
        if os.path.exists(self.record):
            os.remove(self.record)
        environment = {"PATH": "/usr/bin:/bin", "HOME": self.home, "XBTF_RECORD": self.record,
                       "OLDPWD": self.folder("elsewhere")}
        environment.update(env or {})
        result = subprocess.run([command, *args], cwd=cwd or self.root, env=environment,
                                capture_output=True, timeout=30)
        record = None
        if os.path.exists(self.record):
            with open(self.record, "rb") as f:
                name, folder, count, _ = f.read().split(b"\0")
            record = (name.decode(), os.fsdecode(folder), int(count))
        return result.returncode, result.stderr.decode(errors="replace"), record

    def injected(self):
        found = []
        for folder, _, names in os.walk(self.root):
            found += [os.path.join(folder, n) for n in names if n == "INJECTED"]
        return found

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def expect_started(place, result, folder, what):
    code, err, record = result
    check(code == 0, f"{what}: exit {code}, {err!r}")
    check(record is not None, f"{what}: no program ran")
    check(record == ("installed", folder, 0),
          f"{what}: ran {record[0]!r} in {record[1]!r} with {record[2]} arguments, "
          f"expected the installed program in {folder!r} with none")
    check(not place.injected(), f"{what}: a name ran a command: {place.injected()}")


# --- cases ---------------------------------------------------------------------

def case_relative_launcher_path(place):
    """`bin/xbtf-patch-open save/X0.SAV` from the folder above: the installed
    program runs, not save/bin/xbtf-patch that came with the save folder."""
    place.save("save")
    place.program(os.path.join("save", "bin"), "planted")
    result = place.run(os.path.join("bin", "xbtf-patch-open"), [os.path.join("save", "X0.SAV")])
    expect_started(place, result, place.path("save"), "relative launcher path")
    # And started from bin/ itself by "./xbtf-patch-open".
    result = place.run("./xbtf-patch-open", [os.path.join("..", "save", "X0.SAV")], cwd=place.path("bin"))
    expect_started(place, result, place.path("save"), "./xbtf-patch-open from its own folder")


def case_folder_named_dash(place):
    """A save in a folder named "-", given as "-/X0.SAV": that folder, not
    $OLDPWD (which holds an X0.SAV as well)."""
    place.save("elsewhere")
    place.save("-")
    result = place.run(place.launcher, ["-/X0.SAV"])
    expect_started(place, result, place.path("-"), "folder named -")


def case_link_dot_dot(place):
    """"link/../X0.SAV", link -> real/sub: the file the system finds is
    real/X0.SAV, so the program starts in real/, not beside the link (where a
    decoy X0.SAV lies)."""
    place.save("real")
    place.folder("real", "sub")
    place.save()  # the decoy beside the link
    os.symlink(os.path.join("real", "sub"), place.path("link"))
    result = place.run(place.launcher, ["link/../X0.SAV"])
    expect_started(place, result, place.path("real"), "link/../X0.SAV")


def case_hostile_names(place):
    """Folders whose names hold quotes, $( ), backquotes, a newline, a
    leading dash, a backslash or printf directives, given relative and
    absolute: the program runs in exactly that folder, nothing else runs."""
    for name in HOSTILE:
        place.save(name)
        for given in (os.path.join(name, "X0.SAV"), place.path(name, "X0.SAV")):
            result = place.run(place.launcher, [given])
            expect_started(place, result, place.path(name), f"the name {given!r}")


def case_save_in_the_current_folder_and_the_root(place):
    """"X0.SAV" alone is the current folder; a save named by a path through a
    linked folder starts in the link's target."""
    place.save("games")
    result = place.run(place.launcher, ["X0.SAV"], cwd=place.path("games"))
    expect_started(place, result, place.path("games"), "X0.SAV in the current folder")
    os.symlink(place.path("games"), place.path("shortcut"))
    result = place.run(place.launcher, [place.path("shortcut", "X0.SAV")])
    expect_started(place, result, place.path("games"), "a save through a linked folder")


def case_refusals(place):
    """What stays: another file name is refused with 65, a missing save with
    66, two arguments with 64, each before any program runs; the messages
    hold hostile names as they are."""
    place.save("s")
    for args, code in ((["s/X1.SAV"], 65), (["s/x0.sav"], 65), (["s/X0.SAV.bak"], 65),
                       (["s/"], 65), (["missing/X0.SAV"], 66), (["s/X0.SAV", "s/X0.SAV"], 64),
                       (["%s%n$(touch INJECTED)/X1.SAV"], 65)):
        got, err, record = place.run(place.launcher, args)
        check(got == code, f"{args!r}: exit {got}, expected {code} ({err!r})")
        check(record is None, f"{args!r}: a program ran: {record}")
        check(err.startswith("xbtf-patch-open: ") or err.startswith("usage: "), f"{args!r}: {err!r}")
    got, err, _ = place.run(place.launcher, ["%s%n$(touch INJECTED)/X1.SAV"])
    check("'%s%n$(touch INJECTED)/X1.SAV'" in err, f"the name is not shown as given: {err!r}")
    check(not place.injected(), "a refused name ran a command")
    # A folder named X0.SAV is no save.
    place.folder("d", "X0.SAV")
    got, _, record = place.run(place.launcher, ["d/X0.SAV"])
    check(got == 66 and record is None, f"a folder named X0.SAV: exit {got}, ran {record}")


def case_home_and_path(place):
    """Without a file, the home folder; a launcher with no program beside it
    takes the one on PATH, also when PATH names it relatively and the save
    folder has one of its own."""
    result = place.run(place.launcher, [])
    expect_started(place, result, place.home, "no file: the home folder")
    lone = place.path("lone", "xbtf-patch-open")
    os.makedirs(os.path.dirname(lone))
    shutil.copy(place.launcher, lone)
    place.save("save")
    place.program(os.path.join("save", "bin"), "planted")
    result = place.run(lone, [place.path("save", "X0.SAV")], env={"PATH": "bin:/usr/bin:/bin"})
    expect_started(place, result, place.path("save"), "the program on PATH (relative entry)")
    got, err, record = place.run(lone, [place.path("save", "X0.SAV")], env={"PATH": "/usr/bin:/bin"})
    check(got == 127 and record is None, f"no program anywhere: exit {got}, ran {record}, {err!r}")


CASES = [case_relative_launcher_path, case_folder_named_dash, case_link_dot_dot, case_hostile_names,
         case_save_in_the_current_folder_and_the_root, case_refusals, case_home_and_path]


def run(launcher, only=()):
    """Runs the cases on `launcher`; returns the number that failed."""
    failed = 0
    for case in CASES:
        if only and case.__name__ not in only:
            continue
        place = Place(launcher)
        try:
            case(place)
            print(f"ok: {case.__name__}")
        except (E2EError, subprocess.TimeoutExpired, OSError) as error:
            failed += 1
            print(f"FAILED: {case.__name__}: {error}")
        finally:
            place.remove()
    return failed


if __name__ == "__main__":
    launcher = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.abspath(DEFAULT_LAUNCHER)
    failed = run(launcher, sys.argv[2:])
    print(f"launcher_test: {failed} failed")
    sys.exit(1 if failed else 0)
