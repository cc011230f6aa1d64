"""The symbol floor of the Linux tarball: every symbol version that an ELF
file of the tarball needs from a library outside it must be at most the
floor's version of that family.

    python3 symbol_floor.py FLOOR FOLDER

FLOOR (packaging/linux-floor.txt) names one version a line, PREFIX_NUMBER
(GLIBC_2.35: the family is what comes before the first '_'); '#' starts a
comment. FOLDER is the unpacked tarball. Reads
each ELF file's version needs (readelf -V, section .gnu.version_r): a need
from a library that the folder holds itself (a file of that name anywhere
in it) is the tarball's own affair; any other must belong to a family the
floor names, with a number (digits and '.' or '_') no higher than the
floor's. So a need above the floor, from a family the floor does not name,
or without a number (GLIBC_PRIVATE) fails, one line for each file and
version. Prints the highest need of each family of the floor and the file
that needs it; exits 0 when nothing is above, 1 otherwise (also when the
folder holds no ELF file or the floor is empty).
"""
import os
import re
import subprocess
import sys

NUMBER = re.compile(r"^([0-9]+)(?:[._][0-9]+)*$")


def version_key(number):
    return [int(part) for part in re.split(r"[._]", number)]


def read_floor(path):
    floor = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            prefix, _, number = line.partition("_")
            if not prefix or not NUMBER.match(number):
                raise SystemExit(f"symbol_floor: {path}: '{line}' is no PREFIX_NUMBER")
            floor[prefix] = number
    return floor


def is_elf(path):
    if not os.path.isfile(path) or os.path.islink(path):
        return False
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def version_needs(path):
    """(library, version name) for each version that `path` needs."""
    text = subprocess.run(["readelf", "-V", "--wide", path], capture_output=True, text=True,
                          check=True, env=dict(os.environ, LC_ALL="C")).stdout
    needs, library, inside = [], None, False
    for line in text.splitlines():
        if line.startswith("Version needs section"):
            inside = True
        elif line.startswith("Version "):
            inside = False
        elif inside:
            words = line.split()
            if "File:" in words:
                library = words[words.index("File:") + 1]
            elif "Name:" in words:
                needs.append((library, words[words.index("Name:") + 1]))
    return needs


def check(floor_path, folder):
    floor = read_floor(floor_path)
    if not floor:
        print(f"symbol_floor: {floor_path} names no version")
        return 1
    files, names = [], set()
    for top, _, entries in os.walk(folder):
        for entry in entries:
            path = os.path.join(top, entry)
            names.add(entry)
            if is_elf(path):
                files.append(path)
    if not files:
        print(f"symbol_floor: no ELF file in {folder}")
        return 1
    faults = 0
    highest = {}
    for path in sorted(files):
        shown = os.path.relpath(path, folder)
        for library, name in version_needs(path):
            if library in names:
                continue
            prefix, _, number = name.partition("_")
            if prefix not in floor:
                print(f"symbol_floor: {shown} needs {name} of {library}, a family the floor does not name")
                faults += 1
            elif not NUMBER.match(number):
                print(f"symbol_floor: {shown} needs {name} of {library}, which has no version number")
                faults += 1
            else:
                if prefix not in highest or version_key(number) > version_key(highest[prefix][0]):
                    highest[prefix] = (number, shown)
                if version_key(number) > version_key(floor[prefix]):
                    print(f"symbol_floor: {shown} needs {name} of {library}, above the floor "
                          f"{prefix}_{floor[prefix]}")
                    faults += 1
    for prefix in sorted(floor):
        if prefix in highest:
            number, shown = highest[prefix]
            print(f"symbol_floor: highest {prefix}_ need {prefix}_{number} ({shown}); floor {prefix}_{floor[prefix]}")
        else:
            print(f"symbol_floor: no {prefix}_ need; floor {prefix}_{floor[prefix]}")
    print(f"symbol_floor: {len(files)} ELF files, {faults} need(s) above the floor")
    return 1 if faults else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit("usage: symbol_floor.py FLOOR FOLDER")
    sys.exit(check(sys.argv[1], sys.argv[2]))
