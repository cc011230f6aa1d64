"""The end-to-end harness's rule for starts that Wine itself failed: which
output counts as Wine's own failure to start a program, that such a Wine
command is made once more (and only once), that a command's own failure is
never made again, and that a program's log tells the two apart. Runs
without Wine: plain shell scripts stand in for Wine's loader.

    python3 wine_harness_test.py
"""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_harness as wh  # noqa: E402

# What Wine printed in a CI run where it could not start `reg`.
CI_REG_FAILURE = (
    'wine: could not open working directory L"Z:\\\\tmp\\\\x\\\\c\\\\", starting in the Windows directory.\n'
    "Application could not be started, or no application associated with the specified file.\n"
    "ShellExecuteEx failed: Internal error.\n")

CASES = [
    # (name, output, the line expected, None when it is no Wine start failure)
    ("ci reg add", CI_REG_FAILURE,
     "Application could not be started, or no application associated with the specified file."),
    ("crlf line ends", "0024:err:module:import_dll Library X.dll not found\r\n",
     "0024:err:module:import_dll Library X.dll not found"),
    ("loader", "wine: could not load kernel32.dll, status c0000135\n",
     "wine: could not load kernel32.dll, status c0000135"),
    ("working directory alone", 'wine: could not open working directory L"Z:\\\\c\\\\", starting in '
     "the Windows directory.\n", None),
    ("program's own error", "xbtf-patch: File not found. [open X0.SAV: File not found; system 2]\n", None),
    ("other wine err line", "01a8:err:ole:start_rpcss Failed to start RpcSs service\n", None),
    ("nothing", "", None),
]


class WineStartFailureTest(unittest.TestCase):
    def test_table(self):
        for name, output, expected in CASES:
            with self.subTest(name):
                self.assertEqual(wh.wine_start_failure(output), expected)


def fake_wine(area):
    """A Wine object without a prefix or server: the commands run as they
    are, as this user, in area/run."""
    wine = wh.Wine.__new__(wh.Wine)
    wine.as_root = False
    wine.area = area
    wine.env = {"PATH": "/usr/bin:/bin"}
    wine.logs = []
    for sub in ("run", "logs"):
        os.makedirs(os.path.join(area, sub), exist_ok=True)
    return wine


class RetryTest(unittest.TestCase):
    def setUp(self):
        self.area = tempfile.mkdtemp(prefix="xbtf-harness-test-")
        self.wine = fake_wine(self.area)
        self.count = os.path.join(self.area, "count")

    def tearDown(self):
        shutil.rmtree(self.area, ignore_errors=True)

    def script(self, body):
        """A shell script that appends a line to `count` at each start, then
        runs `body` (with $n the number of starts so far)."""
        path = os.path.join(self.area, "loader.sh")
        with open(path, "w") as f:
            f.write(f'echo x >>"{self.count}"\nn=$(wc -l <"{self.count}")\n{body}\n')
        return path

    def starts(self):
        with open(self.count) as f:
            return len(f.read().split())

    def test_a_start_wine_failed_is_made_once_more(self):
        loader = self.script(f"if [ $n -eq 1 ]; then printf '%s' '{CI_REG_FAILURE}'; exit 1; fi; echo done")
        code, output = self.wine.run(["sh", loader, "add"])
        self.assertEqual((code, output.strip()), (0, "done"))
        self.assertEqual(self.starts(), 2)

    def test_only_once(self):
        loader = self.script(f"printf '%s' '{CI_REG_FAILURE}'; exit 1")
        code, output = self.wine.run(["sh", loader, "add"])
        self.assertEqual(code, 1)
        self.assertIn("ShellExecuteEx failed", output)
        self.assertEqual(self.starts(), 2)

    def test_a_commands_own_failure_is_not_made_again(self):
        loader = self.script("echo 'reg: Invalid key name'; exit 1")
        code, output = self.wine.run(["sh", loader, "add"])
        self.assertEqual((code, output.strip()), (1, "reg: Invalid key name"))
        self.assertEqual(self.starts(), 1)

    def test_runs_in_the_run_folder(self):
        loader = self.script("pwd")
        _, output = self.wine.run(["sh", loader])
        self.assertEqual(output.strip(), os.path.realpath(os.path.join(self.area, "run")))

    def test_a_program_log_tells_wine_failures_from_the_programs(self):
        for name, output, expected in (("wine", CI_REG_FAILURE, CASES[0][2]),
                                       ("own", "xbtf-patch: File not found.\n", None)):
            with self.subTest(name):
                self.wine.wine = "sh"
                program = wh.Program(self.wine, self.script(f"printf '%s' '{output}'; exit 1"), self.area)
                self.assertEqual(program.process.wait(30), 1)
                self.assertEqual(program.start_failure(), expected)
                self.assertEqual(program.output(), output)
                self.assertEqual(self.wine.take_logs()[-1][1], program.log)


if __name__ == "__main__":
    unittest.main()
