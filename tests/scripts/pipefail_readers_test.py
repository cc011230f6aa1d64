"""scripts/pipefail-readers: which pipes into a reader that may stop early it
names in a script set to pipefail, and which it lets through. Each case is
a small script; the findings are compared as LINE:COLUMN places.

    python3 pipefail_readers_test.py [SCRIPT]
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "pipefail-readers")

PIPEFAIL = "#!/usr/bin/env bash\nset -uo pipefail\n"

CASES = [
    # (name, script, the places expected as LINE:COLUMN)
    ("grep -qx fed by echo, as a package check once had it",
     PIPEFAIL + 'for p in a b; do\n  echo "$have" | grep -qx "$p" || fault "Depends lacks $p"\ndone\n',
     ["4:18"]),
    ("grep's early options, alone and in groups, before and after the pattern",
     PIPEFAIL + "a | grep -l x\na | grep -Fxq x\na | grep -m1 x\na | grep --max-count=2 x\n"
     "a | grep --quiet x\na | grep x --silent\na | egrep -L x\n",
     ["3:5", "4:5", "5:5", "6:5", "7:5", "8:5", "9:5"]),
    ("grep that reads to the end: -c, -v, -o, and q as the pattern of -e",
     PIPEFAIL + "a | grep -c x\na | grep -v x\na | grep -o x\na | grep -e q\na | grep -eq\n", []),
    ("head, and head with a negative count (reads to the end)",
     PIPEFAIL + "a | head -n1\na | head -5\na | head -c 10\na | head -n -1\na | head --lines=-2\n",
     ["3:5", "4:5", "5:5"]),
    ("a reader on the next line, inside $(...) and in a quoted substitution",
     PIPEFAIL + 'x=$(a |\n  head -n 1)\necho "$(b | grep -q y && echo yes)"\nif c | grep -q z; then :; fi\n',
     ["4:3", "5:13", "6:8"]),
    ("wrappers and assignments before the reader",
     PIPEFAIL + "a | LC_ALL=C grep -q x\na | command head -1\na | env -i PATH=/bin head -1\n"
     "a | nice -n 5 grep -q x\na | /usr/bin/head -1\n",
     ["3:5", "4:5", "5:5", "6:5", "7:5"]),
    ("sed with a q command, and sed that only substitutes a q",
     PIPEFAIL + "a | sed 1q\na | sed -n '/x/{p;q}'\na | sed -ne 'p;q'\na | sed 's/q/x/'\na | sed -n 1p\n",
     ["3:5", "4:5", "5:5"]),
    ("awk with exit, and awk whose exit is in its END block",
     PIPEFAIL + "a | awk '$1 == 1 {print; exit}'\na | awk -F: '{n++} END {exit n == 0}'\n"
     "a | awk -v l=x '$1 == l && !f {print; f = 1}'\n",
     ["3:5"]),
    ("the other readers that stop early, and while read (reads everything)",
     PIPEFAIL + "a | read -r x\na | cmp - f\na | sort -c\na | true\na | dd count=1\n"
     "a | mapfile -n 2 x\na | while read -r x; do :; done\na | sort -u\na | mapfile -t x\n",
     ["3:5", "4:5", "5:5", "6:5", "7:5", "8:5"]),
    ("|& is a pipe too; the reader of a longer pipeline is named",
     PIPEFAIL + "a |& head -n1\na | b | grep -q x\n", ["3:6", "4:9"]),
    ("a comment on the line that says why it cannot race lets it through, another comment does not",
     PIPEFAIL + "a | head -n1  # cannot race: a writes one short line\n"
     "x=$(b |  # cannot race: b exits before it writes a second line\n  head -n1)\n"
     "c | head -n1  # the first line\n",
     ["6:5"]),
    ("not pipes into a reader: && and ||, here-strings, process substitution, case patterns, text",
     PIPEFAIL + 'a || true\nb && head -n1 f\ngrep -qx a <<<"$x"\ngrep -q a < <(b)\ncase $x in\n  head | grep) ;;\n'
     'esac\necho "a | head -n1"\ncat <<EOF\na | grep -q b\nEOF\n# a | head -n1\n',
     []),
    ("set -euo pipefail and set -o pipefail both count",
     "#!/bin/bash\nset -euo pipefail\na | head -n1\n", ["3:5"]),
    ("a script without pipefail is not looked at",
     "#!/bin/bash\nset -eu\n# pipefail is off here\na | head -n1\n", []),
]


class PipefailReadersTest(unittest.TestCase):
    def run_on(self, text):
        with tempfile.NamedTemporaryFile("w", suffix=".sh", delete=False) as f:
            f.write(text)
        self.addCleanup(os.unlink, f.name)
        result = subprocess.run([sys.executable, SCRIPT, f.name], capture_output=True, text=True, timeout=60)
        return f.name, result

    def test_table(self):
        for name, text, places in CASES:
            with self.subTest(name):
                path, result = self.run_on(text)
                self.assertEqual(result.stderr, "")
                self.assertEqual(result.returncode, 1 if places else 0, result.stdout)
                lines = result.stdout.splitlines()
                for line in lines:
                    self.assertRegex(line, "^" + re.escape(path) + r":[0-9]+:[0-9]+: warning: .* \[pipefail-reader\]$")
                self.assertEqual([line[len(path) + 1:].split(":")[0] + ":" + line[len(path) + 1:].split(":")[1]
                                  for line in lines], places, result.stdout)

    def test_message_names_writer_reader_and_why(self):
        path, result = self.run_on(PIPEFAIL + 'echo "$have" | grep -qx "$p"\n')
        self.assertIn(f'{path}:3:16: warning: `echo "$have" | grep -qx "$p"` under pipefail: grep -q stops at its '
                      "first match", result.stdout)

    def test_unparsable_script_is_a_finding(self):
        path, result = self.run_on(PIPEFAIL + 'echo "unclosed\n')
        self.assertEqual(result.returncode, 1)
        self.assertRegex(result.stdout, "^" + re.escape(path) + r":3:6: error: shfmt cannot parse it")

    def test_unreadable_file(self):
        result = subprocess.run([sys.executable, SCRIPT, "/nonexistent/script.sh"], capture_output=True, text=True,
                                timeout=60)
        self.assertEqual(result.returncode, 2)
        self.assertIn("/nonexistent/script.sh", result.stderr)


if __name__ == "__main__":
    if len(sys.argv) > 1:
        SCRIPT = sys.argv.pop(1)
    unittest.main()
