"""The pieces of the end-to-end harness (harness.py) that every pass leans
on, without X: wait_until's deadline, the window search with stand-in
xdotool scripts (made again while xdotool finds nothing or meets a window
destroyed during its search, failed at once on any other error), and the
reading of the window's layout.

    python3 harness_test.py
"""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402


class ScriptArea(unittest.TestCase):
    """A temporary folder with shell scripts that stand in for the programs
    a harness starts, each counting its starts."""

    def setUp(self):
        self.area = tempfile.mkdtemp(prefix="xbtf-harness-test-")
        self.count = os.path.join(self.area, "count")

    def tearDown(self):
        shutil.rmtree(self.area, ignore_errors=True)

    def script(self, body, path=None):
        """A shell script at `path` (default area/loader.sh) that appends a
        line to `count` at each start, then runs `body` (with $n the number
        of starts so far); the count starts again at 0."""
        path = path or os.path.join(self.area, "loader.sh")
        with open(path, "w") as f:
            f.write(f'#!/bin/sh\necho x >>"{self.count}"\nn=$(wc -l <"{self.count}")\n{body}\n')
        os.chmod(path, 0o755)
        if os.path.exists(self.count):
            os.remove(self.count)
        return path

    def starts(self):
        if not os.path.exists(self.count):
            return 0
        with open(self.count) as f:
            return len(f.read().split())


class WaitUntilTest(unittest.TestCase):
    # (name, what the reads return in turn (the last one again and again),
    # the value returned or the error's message, the reads made (None: more
    # than two, until the deadline))
    CASES = [
        ("at once", [7], 7, 1),
        ("at the third read", [0, None, "x"], "x", 3),
        ("never", [0], "gone: last 0", None),
        ("an error of the read", [harness.E2EError("the program ended")], "the program ended", 1),
    ]

    def test_table(self):
        for name, values, expected, reads in self.CASES:
            with self.subTest(name):
                made = []

                def read():
                    value = values[min(len(made), len(values) - 1)]
                    made.append(value)
                    if isinstance(value, Exception):
                        raise value
                    return value

                try:
                    got = harness.wait_until(read, lambda last: f"gone: last {last}", timeout=0.3, interval=0.01)
                except harness.E2EError as error:
                    got = str(error)
                self.assertEqual(got, expected)
                if reads is None:
                    self.assertGreater(len(made), 2, "read again until the deadline")
                else:
                    self.assertEqual(len(made), reads)

    def test_done_decides_and_failure_may_be_a_text(self):
        self.assertEqual(harness.wait_until(lambda: 0, "never", done=lambda v: v == 0), 0)
        with self.assertRaisesRegex(harness.E2EError, "^never$"):
            harness.wait_until(lambda: 1, "never", timeout=0.05, done=lambda v: v == 0, interval=0.01)


class WaitWindowTest(ScriptArea):
    """harness.wait_window with a shell script in place of xdotool (first on
    the PATH of the environment it is given), which answers each search as
    the case says."""

    BAD_WINDOW = ("X Error of failed request:  BadWindow (invalid Window parameter)\n"
                  "  Major opcode of failed request:  20 (X_GetProperty)\n")
    # (name, shell code of each start ($n: its number), the X window found
    # or the error's beginning, the starts made (None: more than two, until
    # the deadline))
    CASES = [
        ("found at once", 'echo 4194305', "4194305", 1),
        ("the last of several", 'printf "4194305\n6291457\n"', "6291457", 1),
        ("a window destroyed during the search",
         f'if [ $n -lt 3 ]; then printf "{BAD_WINDOW}" >&2; exit 1; fi; echo 4194305', "4194305", 3),
        ("found while another window was destroyed", f'printf "{BAD_WINDOW}" >&2; echo 4194305', "4194305", 1),
        ("another error beside a window found", 'echo "BadAccess" >&2; echo 4194305',
         "xdotool search '^Abfrage$' failed (0): BadAccess", 1),
        ("not there yet", 'if [ $n -lt 4 ]; then exit 1; fi; echo 4194305', "4194305", 4),
        ("no display", 'echo "Error: Can\'t open display: :99" >&2; exit 1',
         "xdotool search '^Abfrage$' failed (1): Error: Can't open display", 1),
        ("another error after a destroyed window",
         f'if [ $n -lt 2 ]; then printf "{BAD_WINDOW}" >&2; exit 1; fi; echo "BadAccess" >&2; exit 1',
         "xdotool search '^Abfrage$' failed (1): BadAccess", 2),
        ("never there", 'exit 1', "no window named '^Abfrage$' within 0.5 s", None),
        ("destroyed windows to the end", f'printf "{BAD_WINDOW}" >&2; exit 1',
         "xdotool search '^Abfrage$': windows were destroyed during every search for 0.5 s: X Error", None),
    ]

    def test_table(self):
        bin_folder = os.path.join(self.area, "bin")
        os.makedirs(bin_folder)
        env = {**os.environ, "PATH": bin_folder + os.pathsep + os.environ["PATH"], "DISPLAY": ":99"}
        for name, body, expected, starts in self.CASES:
            with self.subTest(name):
                self.script(body, os.path.join(bin_folder, "xdotool"))
                try:
                    found = harness.wait_window(env, harness.exact_name("Abfrage"), timeout=0.5)
                except harness.E2EError as error:
                    found = str(error)
                self.assertTrue(found.startswith(expected), f"{found!r} does not start with {expected!r}")
                if starts is None:
                    self.assertGreater(self.starts(), 2, "searched again until the deadline")
                else:
                    self.assertEqual(self.starts(), starts)

    def test_exact_name_matches_the_title_alone(self):
        title = "X-BTF V1.0/1/2/3de" + " " * 30 + "File: X0.SAV"
        self.assertEqual(harness.exact_name(title), r"^X-BTF V1\.0/1/2/3de" + " " * 30 + r"File: X0\.SAV$")
        self.assertEqual(harness.exact_name("a(b)*[c]|d\\"), r"^a\(b\)\*\[c\]\|d\\$")


class LayoutTest(ScriptArea):
    def test_every_row_of_the_file_is_read(self):
        with open(harness.LAYOUT_FILE) as f:
            rows = [line for line in f if line.startswith("{")]
        self.assertEqual(len(harness.LAYOUT), len(rows))
        self.assertEqual(len(harness.LAYOUT), 29)
        self.assertEqual(harness.LAYOUT["Label1"], (42, 328, 32, 13, "Label1", -1))
        self.assertEqual(harness.LAYOUT["Button22"],
                         (40, 8, 585, 25, "Info zum Spiel und zu den Patchvoraussetzungen.", 21))

    def test_a_line_of_another_form_fails(self):
        path = os.path.join(self.area, "layout.inc")
        with open(path, "w") as f:
            f.write('// a comment\n{"Button1", 40, 40, 290, 25, "End", 0},\n{"Button2", 40, 72, 290, 25},\n')
        with self.assertRaisesRegex(harness.E2EError, r"layout\.inc:3: not a row of the layout"):
            harness.read_layout(path)


if __name__ == "__main__":
    unittest.main()
