"""scripts/test with stand-ins for its steps, in a copy of the scripts in a
temporary folder: which program it hands to the Linux end-to-end steps (the
one in the Debian package), which zips to windows-e2e and which files to the
reproducibility check (only those that this run's package step wrote, never
an older one in dist/), that a failed scripts/package fails the package
step and one that wrote every file passes it, and its line of the 32-bit Windows runs (from what the steps
reported). The real scripts/test,
tests/package/run and scripts/summarise-32bit-runs run; every step they
start is a small shell script.

    python3 standin_steps_test.py [REPOSITORY]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
REAL = ("scripts/test", "tests/package/run", "scripts/summarise-32bit-runs")

# The stand-ins; STANDIN_PACKAGE, STANDIN_WINDOWS and STANDIN_E2E pick what
# each does.
STANDINS = {
    "scripts/setup": "exit 0",
    "scripts/build": 'mkdir -p "$XBTF_BUILD_DIR"',
    "scripts/sanitize": "exit 0",
    "scripts/fuzz": "exit 0",
    # show the program they were given (what it holds), or none
    "scripts/e2e": r"""
echo "tests given: $(if [ -n "$XBTF_E2E_PROGRAM" ]; then cat "$XBTF_E2E_PROGRAM"; else echo none; fi)"
""",
    "scripts/wayland-e2e": r"""
echo "wayland given: $(if [ -n "$XBTF_E2E_PROGRAM" ]; then cat "$XBTF_E2E_PROGRAM"; else echo none; fi)"
""",
    "tests/package/deb_check.sh": "exit 0",
    "tests/package/desktop_test.py": "exit 0",
    "scripts/lint": "exit 0",
    # shows the files it was given (their names)
    "tests/package/reproducible": r"""
echo "reproducible given:$(sed 's|.*/| |' "$1" | tr -d '\n')"
""",
    "tests/package/zip_check.sh": "exit 0",
    "tests/package/exe_check_test.sh": "exit 0",
    "tests/package/tarball_check.sh": "exit 0",
    "tests/package/tarball_test.py": "exit 0",
    "tests/package/symbol_floor_test.py": "exit 0",
    # wrote: the Debian package, both zips and the tarball, with "new"
    # programs;
    # failed-early: nothing (dist/ keeps what an earlier run left there);
    # x64-only: the x86 build failed.
    "scripts/package": r"""
root=$(cd "$(dirname "$0")/.." && pwd)
[ "$STANDIN_PACKAGE" != failed-early ] || exit 1
mkdir -p "$root/dist"
deb_root=$(mktemp -d)
mkdir -p "$deb_root/DEBIAN" "$deb_root/usr/bin"
printf 'Package: xbtf-patch\nVersion: 9.9.9\nArchitecture: amd64\nMaintainer: A <a@example.org>\nDescription: a\n' \
  >"$deb_root/DEBIAN/control"
echo "new Linux program" >"$deb_root/usr/bin/xbtf-patch"
chmod 755 "$deb_root/usr/bin/xbtf-patch"
rm -f "$root/dist/xbtf-patch_9.9.9_amd64.deb"
dpkg-deb --root-owner-group -b "$deb_root" "$root/dist/xbtf-patch_9.9.9_amd64.deb" >/dev/null
rm -rf "$deb_root"
echo "$root/dist/xbtf-patch_9.9.9_amd64.deb"
for arch in x64 x86; do
  if [ "$STANDIN_PACKAGE" = x64-only ] && [ $arch = x86 ]; then exit 1; fi
  rm -f "$root/dist/xbtf-patch-9.9.9-windows-$arch.zip"
  python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1], "w").writestr("xbtf-patch.exe", sys.argv[2])' \
    "$root/dist/xbtf-patch-9.9.9-windows-$arch.zip" "new $arch program"
  echo "$root/dist/xbtf-patch-9.9.9-windows-$arch.zip"
done
rm -f "$root/dist/xbtf-patch-9.9.9-linux-x86_64.tar.gz"
echo "new Linux tarball" | gzip -n >"$root/dist/xbtf-patch-9.9.9-linux-x86_64.tar.gz"
echo "$root/dist/xbtf-patch-9.9.9-linux-x86_64.tar.gz"
""",
    # made: both 32-bit runs reported; ended-early: ended before them
    "scripts/windows-tests": r"""
[ "${1:-}" != build-x86 ] || exit 0
if [ "$STANDIN_WINDOWS" = made ]; then
  printf 'x86-wow64\tmade\t9 passed, 0 failed, 0 skipped in 3 programs, 0 of them broken\n' >>"$XBTF_32BIT_REPORT"
  printf 'x86-win32\tmade\t9 passed, 0 failed, 0 skipped in 3 programs, 0 of them broken\n' >>"$XBTF_32BIT_REPORT"
  echo "Windows: 30 passed, 0 failed"
else
  echo "windows-tests: the i686 patch tests did not build" >&2
  exit 1
fi
""",
    # shows the programs it was given; left-out: as with XBTF_E2E_PASSES=x64
    "scripts/windows-e2e": r"""
for name in XBTF_E2E_EXE XBTF_E2E_EXE_X86; do
  if [ -n "${!name:-}" ]; then echo "given $name: $(cat "${!name}")"; else echo "given $name: none"; fi
done
if [ "$STANDIN_E2E" = left-out ]; then
  printf 'x86-wow64\tleft-out\tXBTF_E2E_PASSES=x64\nx86-win32\tleft-out\tXBTF_E2E_PASSES=x64\n' >>"$XBTF_32BIT_REPORT"
fi
echo "13 passed, 0 failed"
""",
}

WINDOWS_MADE = "made (9 passed, 0 failed, 0 skipped in 3 programs, 0 of them broken)"
NOT_REPORTED = "not reported (the step ended before it reported this run)"

FAILED = "package: scripts/package failed (exit 1)"

CASES = [
    # (name, STANDIN_PACKAGE, STANDIN_WINDOWS, STANDIN_E2E, what the steps tests and wayland were given,
    # what windows-e2e was given, what the reproducibility check was given, whether the package step said
    # scripts/package failed, the 32-bit line)
    ("all written, XBTF_E2E_PASSES=x64", "wrote", "made", "left-out",
     ["tests given: new Linux program", "wayland given: new Linux program"],
     ["given XBTF_E2E_EXE: new x64 program", "given XBTF_E2E_EXE_X86: new x86 program"],
     "reproducible given: xbtf-patch_9.9.9_amd64.deb xbtf-patch-9.9.9-windows-x64.zip "
     "xbtf-patch-9.9.9-windows-x86.zip xbtf-patch-9.9.9-linux-x86_64.tar.gz", False,
     f"32-bit Windows runs: windows x86-wow64 {WINDOWS_MADE}; windows x86-win32 {WINDOWS_MADE}; "
     "windows-e2e x86-wow64 left out (XBTF_E2E_PASSES=x64); windows-e2e x86-win32 left out (XBTF_E2E_PASSES=x64)"),
    ("package step failed early, old files in dist/", "failed-early", "made", "left-out",
     ["tests given: none", "wayland given: none"],
     ["given XBTF_E2E_EXE: none", "given XBTF_E2E_EXE_X86: none"], "reproducible given:", True,
     f"32-bit Windows runs: windows x86-wow64 {WINDOWS_MADE}; windows x86-win32 {WINDOWS_MADE}; "
     "windows-e2e x86-wow64 left out (XBTF_E2E_PASSES=x64); windows-e2e x86-win32 left out (XBTF_E2E_PASSES=x64)"),
    ("the package and the x64 zip written; windows ended early, windows-e2e reported nothing", "x64-only",
     "ended-early", "nothing",
     ["tests given: new Linux program", "wayland given: new Linux program"],
     ["given XBTF_E2E_EXE: new x64 program", "given XBTF_E2E_EXE_X86: none"],
     "reproducible given: xbtf-patch_9.9.9_amd64.deb xbtf-patch-9.9.9-windows-x64.zip", True,
     f"32-bit Windows runs: {NOT_REPORTED}"),
]


def write(path, text, mode=0o755):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


class StandinStepsTest(unittest.TestCase):
    def tree(self):
        """A temporary copy of the real scripts with the stand-ins beside
        them, and in its dist/ what an earlier run left there: a package and
        zips of old programs, newer than anything this run writes."""
        root = tempfile.mkdtemp(prefix="xbtf-standin-steps-")
        self.addCleanup(shutil.rmtree, root, True)
        for name in REAL:
            with open(os.path.join(ROOT, name)) as real:
                write(os.path.join(root, name), real.read())
        for name, body in STANDINS.items():
            if name.endswith(".py"):  # run by python3: ends as the shell body says, with 0
                write(os.path.join(root, name), "raise SystemExit(0)\n")
            else:
                write(os.path.join(root, name), "#!/usr/bin/env bash\nset -u\n" + body.lstrip("\n"))
        os.makedirs(os.path.join(root, "dist"))
        for arch in ("x64", "x86"):
            path = os.path.join(root, "dist", f"xbtf-patch-9.9.9-windows-{arch}.zip")
            with zipfile.ZipFile(path, "w") as old:
                old.writestr("xbtf-patch.exe", f"old {arch} program\n")
            os.utime(path, (4102444800, 4102444800))  # 2100-01-01
        old_root = os.path.join(root, "old-package")
        write(os.path.join(old_root, "usr", "bin", "xbtf-patch"), "old Linux program\n")
        write(os.path.join(old_root, "DEBIAN", "control"), "Package: xbtf-patch\nVersion: 9.9.9\n"
              "Architecture: amd64\nMaintainer: A <a@example.org>\nDescription: a\n", 0o644)
        old_deb = os.path.join(root, "dist", "xbtf-patch_9.9.9_amd64.deb")
        subprocess.run(["dpkg-deb", "--root-owner-group", "-b", old_root, old_deb], check=True,
                       capture_output=True)
        shutil.rmtree(old_root)
        os.utime(old_deb, (4102444800, 4102444800))
        return root

    def test_table(self):
        for name, package, windows, e2e, linux_given, given, reproducible, failed, line in CASES:
            with self.subTest(name):
                root = self.tree()
                env = {k: v for k, v in os.environ.items() if not k.startswith("XBTF_")}
                env.update(STANDIN_PACKAGE=package, STANDIN_WINDOWS=windows, STANDIN_E2E=e2e)
                result = subprocess.run(["bash", os.path.join(root, "scripts", "test")], env=env,
                                        capture_output=True, text=True, timeout=120)
                lines = result.stdout.splitlines()
                self.assertEqual([x for x in lines if x.startswith(("tests given:", "wayland given:"))],
                                 linux_given, result.stdout)
                self.assertEqual([x for x in lines if x.startswith("given ")], given, result.stdout)
                self.assertEqual([x for x in lines if x.startswith("reproducible given:")], [reproducible])
                self.assertEqual(FAILED in lines, failed, result.stdout)
                # The package step passes exactly when scripts/package did
                # (each check a stand-in that passes).
                self.assertEqual(any(x.startswith("=== package: passed,") for x in lines), not failed,
                                 result.stdout)
                self.assertEqual([x for x in lines if x.startswith("32-bit Windows runs:")], [line])
                self.assertRegex(lines[-1], r"^steps: [0-9]+ passed, [0-9]+ failed$")

if __name__ == "__main__":
    if len(sys.argv) > 1:
        ROOT = sys.argv.pop(1)
    unittest.main()
