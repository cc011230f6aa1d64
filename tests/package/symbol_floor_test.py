"""symbol_floor.py on small programs built here with gcc and g++, each in a
folder of its own as in a tarball: it passes a folder whose needs are all
at or below the floor, and fails, naming the file and the version, on a
need above it (GLIBC_, GLIBCXX_), from a system library whose family the
floor does not name, and on a folder without an ELF file; a library that
the folder holds itself is its own affair.

    python3 symbol_floor_test.py
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "symbol_floor.py")

FLOOR = "GLIBC_2.35\nGLIBCXX_3.4.30\nCXXABI_1.3.13\nGCC_3.4\n"
LOWER_GLIBCXX = "GLIBC_2.35\nGLIBCXX_3.4.29\nCXXABI_1.3.13\nGCC_3.4\n"

PLAIN = ("c", "#include <stdio.h>\nint main(void) { puts(\"x\"); return 0; }\n", [])
# arc4random_buf: GLIBC_2.36 (Debian 12's glibc).
GLIBC_236 = ("c", "#include <stdlib.h>\nint main(void) { char b[4]; arc4random_buf(b, 4); return b[0]; }\n", [])
# std::condition_variable::wait: GLIBCXX_3.4.30 (GCC 12).
GLIBCXX_3430 = ("cpp", "#include <condition_variable>\n#include <mutex>\nstd::mutex m;\n"
                "std::condition_variable c;\nint main(int n, char**) {\n"
                "  std::unique_lock<std::mutex> l(m);\n  if (n > 5) c.wait(l);\n  return 0;\n}\n", ["-pthread"])
# crc32_z: ZLIB_1.2.9, a family the floor above does not name.
ZLIB = ("c", "#include <zlib.h>\nint main(void) { return (int)crc32_z(0, 0, 0); }\n", ["-lz"])
# A program that needs FOO_9.9 of libfoo.so.1, a library in the same folder.
OWN_LIBRARY = "own library"

CASES = [
    # (name, program, floor, exit status, lines expected in the output)
    ("needs within the floor", PLAIN, FLOOR, 0,
     ["symbol_floor: 1 ELF files, 0 need(s) above the floor"]),
    ("a GLIBC_ need above the floor", GLIBC_236, FLOOR, 1,
     ["symbol_floor: bin/program needs GLIBC_2.36 of libc.so.6, above the floor GLIBC_2.35"]),
    ("a GLIBCXX_ need above the floor", GLIBCXX_3430, LOWER_GLIBCXX, 1,
     ["symbol_floor: bin/program needs GLIBCXX_3.4.30 of libstdc++.so.6, above the floor GLIBCXX_3.4.29"]),
    ("the same GLIBCXX_ need at the floor", GLIBCXX_3430, FLOOR, 0,
     ["symbol_floor: highest GLIBCXX_ need GLIBCXX_3.4.30 (bin/program); floor GLIBCXX_3.4.30"]),
    ("a need from a family the floor does not name", ZLIB, FLOOR, 1,
     ["symbol_floor: bin/program needs ZLIB_1.2.9 of libz.so.1, a family the floor does not name"]),
    ("a need from a library in the folder", OWN_LIBRARY, FLOOR, 0,
     ["symbol_floor: 2 ELF files, 0 need(s) above the floor"]),
    ("no ELF file", None, FLOOR, 1, ["symbol_floor: no ELF file in "]),
]


def build(kind, source, flags, output, extra=()):
    folder = os.path.dirname(output)
    path = os.path.join(folder, f"program.{kind}")
    with open(path, "w") as f:
        f.write(source)
    compiler = "g++" if kind == "cpp" else "gcc"
    subprocess.run([compiler, "-o", output, path, *extra, *flags], check=True)
    os.remove(path)


class SymbolFloorTest(unittest.TestCase):
    def test_table(self):
        for name, program, floor, status, expected in CASES:
            with self.subTest(name):
                folder = tempfile.mkdtemp(prefix="xbtf-floor-")
                self.addCleanup(shutil.rmtree, folder, True)
                os.makedirs(os.path.join(folder, "bin"))
                os.makedirs(os.path.join(folder, "lib"))
                output = os.path.join(folder, "bin", "program")
                if program == OWN_LIBRARY:
                    lib = os.path.join(folder, "lib")
                    with open(os.path.join(lib, "foo.map"), "w") as f:
                        f.write("FOO_9.9 { global: foo; local: *; };\n")
                    build("c", "int foo(void) { return 1; }\n", [], os.path.join(lib, "libfoo.so.1"),
                          ["-shared", "-fPIC", "-Wl,-soname,libfoo.so.1",
                           f"-Wl,--version-script={os.path.join(lib, 'foo.map')}"])
                    os.remove(os.path.join(lib, "foo.map"))
                    build("c", "int foo(void);\nint main(void) { return foo(); }\n", [], output,
                          [os.path.join(lib, "libfoo.so.1")])
                elif program is not None:
                    build(*program, output)
                floor_path = os.path.join(folder, "floor.txt")
                with open(floor_path, "w") as f:
                    f.write("# a comment\n" + floor)
                result = subprocess.run([sys.executable, CHECK, floor_path, folder],
                                        capture_output=True, text=True, timeout=60)
                lines = result.stdout.splitlines()
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                for line in expected:
                    self.assertTrue(any(x.startswith(line) for x in lines), f"no line {line!r} in\n{result.stdout}")


if __name__ == "__main__":
    unittest.main()
