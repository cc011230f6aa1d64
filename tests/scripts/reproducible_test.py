"""tests/package/reproducible with a stand-in scripts/package, in a small
Git repository in a temporary folder: it compares exactly the files that
the list given names (what scripts/package printed in the checkout), fails
at once on a list from a run that did not end well or made only some of
the files, and names a file that differs or that only one build made.

    python3 reproducible_test.py [REPOSITORY]
"""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")

# Writes the four release files and SHA256SUMS to dist/ and prints their
# paths, as scripts/package does. STANDIN: same (the same bytes in any
# folder), varies (the deb and the tarball hold the folder they were made
# in), extra-later
# (with umask 0077, as the second build runs, also a fourth file).
STANDIN_PACKAGE = r"""#!/usr/bin/env bash
set -eu
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mkdir -p "$root/dist"
cd "$root/dist"
names=(xbtf-patch_9.9.9_amd64.deb xbtf-patch-9.9.9-windows-x64.zip xbtf-patch-9.9.9-windows-x86.zip
  xbtf-patch-9.9.9-linux-x86_64.tar.gz)
if [ "$STANDIN" = extra-later ] && [ "$(umask)" = 0077 ]; then names+=(xbtf-patch-9.9.9-extra.zip); fi
for name in "${names[@]}"; do
  if [ "$STANDIN" = varies ] && [[ $name == *.deb || $name == *.tar.gz ]]; then
    echo "made in $root" >"$name"
  else
    echo "the bytes of $name" >"$name"
  fi
  echo "$root/dist/$name"
done
sha256sum -- "${names[@]}" >SHA256SUMS
echo "$root/dist/SHA256SUMS"
"""

DEB = "xbtf-patch_9.9.9_amd64.deb"
X64 = "xbtf-patch-9.9.9-windows-x64.zip"
X86 = "xbtf-patch-9.9.9-windows-x86.zip"
TARBALL = "xbtf-patch-9.9.9-linux-x86_64.tar.gz"

CASES = [
    # (name, STANDIN, the names of the list given (None: all that the run
    # in the checkout printed), exit status, lines expected, lines not expected)
    ("the files of a run that ended well; an older file in dist/ is not compared",
     "same", None, 0,
     [f"reproducible: same     {{sha}}  {DEB}", "reproducible: 5 files (the release files and SHA256SUMS) "
      "identical in two builds of {commit}"],
     ["DIFFERS"]),
    ("a run that did not end well (no SHA256SUMS): fails at once, builds nothing",
     "same", [DEB, X64], 1,
     ["reproducible: {list} names no SHA256SUMS: scripts/package did not end well",
      "reproducible: nothing of that run to compare"],
     ["reproducible: building in"]),
    ("a run that made all but the tarball; SHA256SUMS names it from an older run",
     "same", [DEB, X64, X86, "SHA256SUMS"], 1,
     [f"reproducible: {{list}} does not name {TARBALL}, which SHA256SUMS names: not written in that run"],
     ["reproducible: building in"]),
    ("a run that made only the deb; SHA256SUMS names zips from an older run",
     "same", [DEB, "SHA256SUMS"], 1,
     [f"reproducible: {{list}} does not name {X64}, which SHA256SUMS names: not written in that run"],
     ["reproducible: building in"]),
    ("a file whose bytes depend on the folder",
     "varies", None, 1,
     [f"reproducible: DIFFERS  {DEB}: ", f"reproducible: DIFFERS  {TARBALL}: ",
      "reproducible: 3 file(s) differ between two builds of {commit}"],
     [f"reproducible: same     {{sha}}  {DEB}"]),
    ("a file that only the second build made",
     "extra-later", None, 1,
     ["reproducible: DIFFERS xbtf-patch-9.9.9-extra.zip: only the second build made it"], []),
]


def run(command, cwd, env=None):
    return subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True, timeout=120, check=True)


class ReproducibleTest(unittest.TestCase):
    def repository(self):
        """A Git repository with the real check and the stand-in, committed."""
        root = tempfile.mkdtemp(prefix="xbtf-reproducible-test-")
        self.addCleanup(shutil.rmtree, root, True)
        os.makedirs(os.path.join(root, "tests", "package"))
        os.makedirs(os.path.join(root, "scripts"))
        shutil.copy(os.path.join(ROOT, "tests", "package", "reproducible"), os.path.join(root, "tests", "package"))
        with open(os.path.join(root, "scripts", "package"), "w") as f:
            f.write(STANDIN_PACKAGE)
        os.chmod(os.path.join(root, "scripts", "package"), 0o755)
        with open(os.path.join(root, ".gitignore"), "w") as f:
            f.write("dist/\ntmp/\npackage-list\n")
        run(["git", "init", "-q"], root)
        run(["git", "add", "."], root)
        run(["git", "-c", "user.name=test", "-c", "user.email=test@invalid", "commit", "-q", "-m", "stand-in"], root)
        return root

    def test_table(self):
        for name, standin, listed, status, expected, unexpected in CASES:
            with self.subTest(name):
                root = self.repository()
                # TMPDIR: the clones, kept when a check fails, go with the rest.
                os.makedirs(os.path.join(root, "tmp"))
                env = dict(os.environ, STANDIN=standin, TMPDIR=os.path.join(root, "tmp"))
                # An older version's file that no run of this commit writes.
                os.makedirs(os.path.join(root, "dist"))
                with open(os.path.join(root, "dist", "xbtf-patch_0.9.0_amd64.deb"), "w") as f:
                    f.write("an older release\n")
                printed = run(["bash", "scripts/package"], root, env).stdout.splitlines()
                if listed is not None:
                    printed = [p for p in printed if os.path.basename(p) in listed]
                list_file = os.path.join(root, "package-list")
                with open(list_file, "w") as f:
                    f.write("".join(p + "\n" for p in printed))
                commit = run(["git", "rev-parse", "HEAD"], root).stdout.strip()
                with open(os.path.join(root, "dist", DEB), "rb") as f:
                    sha = hashlib.sha256(f.read()).hexdigest()
                result = subprocess.run(["bash", os.path.join(root, "tests", "package", "reproducible"), list_file],
                                        env=env, capture_output=True, text=True, timeout=120)
                lines = result.stdout.splitlines()
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                for line in expected:
                    line = line.format(list=list_file, commit=commit, sha=sha)
                    self.assertTrue(any(x.startswith(line) for x in lines), f"no line {line!r} in\n{result.stdout}")
                for line in unexpected:
                    line = line.format(list=list_file, commit=commit, sha=sha)
                    self.assertFalse(any(x.startswith(line) for x in lines), f"a line {line!r} in\n{result.stdout}")


if __name__ == "__main__":
    if len(sys.argv) > 1:
        ROOT = sys.argv.pop(1)
    unittest.main()
