"""The end-to-end harness's rule for starts that Wine itself failed: which
output counts as Wine's own failure to start a program, that such a Wine
command is made once more (and only once), that a command's own failure is
never made again, and that a program's log tells the two apart. A missing
import of the program is the program's failure: never made again, and the
wait for its window fails at once with the import named. And its search for
a window's X window: made again while xdotool finds nothing or meets a
destroyed window, failed at once on any other error. Runs without Wine and
without X: plain shell scripts stand in for Wine's loader and for xdotool.

    python3 wine_harness_test.py
"""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scenarios  # noqa: E402
import wine_harness as wh  # noqa: E402

# What Wine printed in a CI run where it could not start `reg`.
CI_REG_FAILURE = (
    'wine: could not open working directory L"Z:\\\\tmp\\\\x\\\\c\\\\", starting in the Windows directory.\n'
    "Application could not be started, or no application associated with the specified file.\n"
    "ShellExecuteEx failed: Internal error.\n")

# What Wine 8 prints for a program that imports a library it lacks: the
# loader gives the program up before its first instruction (exit code 53).
MISSING_LIBRARY = (
    '015c:err:module:import_dll Library xbtfnosuch.dll (which is needed by L"Z:\\\\tmp\\\\i27\\\\dll.exe") '
    "not found\n"
    '015c:err:module:LdrInitializeThunk Importing dlls for L"Z:\\\\tmp\\\\i27\\\\dll.exe" failed, '
    "status c0000135\n")
# ... for a library that the program imports and that imports one Wine lacks.
MISSING_LIBRARY_OF_A_LIBRARY = (
    '0024:err:module:import_dll Library xbtfnosuch.dll (which is needed by L"Z:\\\\tmp\\\\i27\\\\opt.dll") '
    "not found\n"
    '0024:err:module:import_dll Library opt.dll (which is needed by L"Z:\\\\tmp\\\\i27\\\\chain.exe") '
    "not found\n"
    '0024:err:module:LdrInitializeThunk Importing dlls for L"Z:\\\\tmp\\\\i27\\\\chain.exe" failed, '
    "status c0000135\n")
# ... for a LoadLibrary of such a library while the program runs: it goes on.
OPTIONAL_LIBRARY = (
    '0118:err:module:import_dll Library xbtfnosuch.dll (which is needed by L"Z:\\\\tmp\\\\i27\\\\opt.dll") '
    "not found\n"
    "LoadLibrary: 0000000000000000, error 126\n")
# ... for a call of a function that a loaded library lacks.
UNIMPLEMENTED_CALL = (
    "before the call\n"
    "wine: Call from 000000017002D3F8 to unimplemented function kernel32.dll.XbtfNoSuchCall, aborting\n"
    "wine: Unimplemented function kernel32.dll.XbtfNoSuchCall called at address 000000017002D3F8 "
    "(thread 0024), starting debugger...\n")

CASES = [
    # (name, output, the line expected, None when it is no Wine start failure)
    ("ci reg add", CI_REG_FAILURE,
     "Application could not be started, or no application associated with the specified file."),
    ("crlf line ends", "ShellExecuteEx failed: File not found.\r\n", "ShellExecuteEx failed: File not found."),
    ("loader", "wine: could not load kernel32.dll, status c0000135\n",
     "wine: could not load kernel32.dll, status c0000135"),
    ("working directory alone", 'wine: could not open working directory L"Z:\\\\c\\\\", starting in '
     "the Windows directory.\n", None),
    ("program's own error", "xbtf-patch: File not found. [open X0.SAV: File not found; system 2]\n", None),
    ("other wine err line", "01a8:err:ole:start_rpcss Failed to start RpcSs service\n", None),
    ("missing library", MISSING_LIBRARY, None),
    ("missing library of a library", MISSING_LIBRARY_OF_A_LIBRARY, None),
    ("missing library and a start.exe line", MISSING_LIBRARY + "ShellExecuteEx failed: File not found.\n", None),
    ("optional library", OPTIONAL_LIBRARY, None),
    ("unimplemented call", UNIMPLEMENTED_CALL, None),
    ("nothing", "", None),
]

IMPORT_CASES = [
    # (name, output, what program_import_failure says, None when nothing)
    ("missing library", MISSING_LIBRARY,
     "the program's import is missing: Wine did not start dll.exe, it lacks the library xbtfnosuch.dll "
     "(needed by dll.exe)"),
    ("crlf line ends", MISSING_LIBRARY.replace("\n", "\r\n"),
     "the program's import is missing: Wine did not start dll.exe, it lacks the library xbtfnosuch.dll "
     "(needed by dll.exe)"),
    ("missing library of a library", MISSING_LIBRARY_OF_A_LIBRARY,
     "the program's import is missing: Wine did not start chain.exe, it lacks the library xbtfnosuch.dll "
     "(needed by opt.dll), opt.dll (needed by chain.exe)"),
    ("an earlier LoadLibrary of another thread", OPTIONAL_LIBRARY + MISSING_LIBRARY,
     "the program's import is missing: Wine did not start dll.exe, it lacks the library xbtfnosuch.dll "
     "(needed by dll.exe)"),
    ("unimplemented call", UNIMPLEMENTED_CALL,
     "the program's import is missing: it called kernel32.dll.XbtfNoSuchCall, which Wine lacks"),
    ("optional library", OPTIONAL_LIBRARY, None),
    ("wine start failure", CI_REG_FAILURE, None),
    ("program's own error", "xbtf-patch: File not found. [open X0.SAV: File not found; system 2]\n", None),
    ("nothing", "", None),
]
IMPORT_EXPECTED = {name: expected for name, _, expected in IMPORT_CASES}


class WineStartFailureTest(unittest.TestCase):
    def test_table(self):
        for name, output, expected in CASES:
            with self.subTest(name):
                self.assertEqual(wh.wine_start_failure(output), expected)


class ImportFailureTest(unittest.TestCase):
    def test_table(self):
        for name, output, expected in IMPORT_CASES:
            with self.subTest(name):
                self.assertEqual(wh.program_import_failure(output), expected)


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


class ScriptArea(unittest.TestCase):
    """A fake Wine in a temporary folder, and shell scripts that stand in for
    the programs it starts."""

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


class RetryTest(ScriptArea):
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

    def test_a_missing_import_is_not_made_again(self):
        loader = self.script(f"printf '%s' '{MISSING_LIBRARY}'; exit 53")
        code, output = self.wine.run(["sh", loader, "add"])
        self.assertEqual((code, output), (53, MISSING_LIBRARY))
        self.assertEqual(self.starts(), 1)

    def test_runs_in_the_run_folder(self):
        loader = self.script("pwd")
        _, output = self.wine.run(["sh", loader])
        self.assertEqual(output.strip(), os.path.realpath(os.path.join(self.area, "run")))

    def test_a_program_log_tells_wine_failures_from_the_programs(self):
        for name, output, start_failure, import_failure in (
                ("wine", CI_REG_FAILURE, CASES[0][2], None),
                ("import", MISSING_LIBRARY, None, IMPORT_EXPECTED["missing library"]),
                ("own", "xbtf-patch: File not found.\n", None, None)):
            with self.subTest(name):
                self.wine.wine = "sh"
                program = wh.Program(self.wine, self.script(f"printf '%s' '{output}'; exit 1"), self.area)
                self.assertEqual(program.process.wait(30), 1)
                self.assertEqual(program.start_failure(), start_failure)
                self.assertEqual(program.import_failure(), import_failure)
                self.assertEqual(program.output(), output)
                self.assertEqual(self.wine.take_logs()[-1][1], program.log)


class NoWindows:
    """A probe that finds no window."""

    def windows(self):
        return []


class ProgramStartTest(ScriptArea):
    """xbtf-patch.exe started by the scenarios (scenarios.App), with a shell
    script as the program and a probe that finds no window."""

    def start(self, body):
        """Starts the script `body` as the scenarios start the program; returns
        the error that ended the start."""
        self.wine.wine = "sh"
        ctx = scenarios.Context.__new__(scenarios.Context)
        ctx.wine, ctx.exe, ctx.dpi = self.wine, self.script(body), 96
        ctx.screen = wh.Screen(None, NoWindows(), self.area)
        with self.assertRaises(wh.E2EError) as failure:
            scenarios.App(ctx, self.area)
        return str(failure.exception)

    def test_a_missing_import_fails_at_once_and_is_named(self):
        # a missing library ends the program (Wine's exit code 53); after an
        # unimplemented call it waits in Wine's debugger, so the start must
        # fail on the output and not on the program's end
        for name, output, end in (("missing library", MISSING_LIBRARY, "exit 53"),
                                  ("unimplemented call", UNIMPLEMENTED_CALL, "exec sleep 60")):
            with self.subTest(name):
                if os.path.exists(self.count):
                    os.remove(self.count)
                error = self.start(f"printf '%s' '{output}'; {end}")
                self.assertEqual(error, IMPORT_EXPECTED[name])
                self.assertEqual(self.starts(), 1)

    def test_a_start_wine_failed_is_made_once_more(self):
        error = self.start(f"printf '%s' '{CI_REG_FAILURE}'; exit 1")
        self.assertIn("the program ended (1)", error)
        self.assertEqual(self.starts(), 2)

    def test_the_programs_own_end_is_not_made_again(self):
        error = self.start("echo 'xbtf-patch: File not found.'; exit 1")
        self.assertIn("the program ended (1)", error)
        self.assertEqual(self.starts(), 1)


class XWindowTest(ScriptArea):
    """Screen.x_window with a shell script in place of xdotool (first on the
    PATH), which answers each search as the case says."""

    BAD_WINDOW = ("X Error of failed request:  BadWindow (invalid Window parameter)\n"
                  "  Major opcode of failed request:  20 (X_GetProperty)\n")
    # (name, shell code of each start ($n: its number), the X window found
    # or the error's beginning, the starts made)
    CASES = [
        ("found at once", 'echo 4194305', "4194305", 1),
        ("the last of several", 'printf "4194305\n6291457\n"', "6291457", 1),
        ("a window destroyed during the search",
         f'if [ $n -lt 3 ]; then printf "{BAD_WINDOW}" >&2; exit 1; fi; echo 4194305', "4194305", 3),
        ("not there yet", 'if [ $n -lt 4 ]; then exit 1; fi; echo 4194305', "4194305", 4),
        ("no display", 'echo "Error: Can\'t open display: :99" >&2; exit 1',
         "xdotool search '^Abfrage$' failed (1): Error: Can't open display", 1),
        ("never there", 'exit 1', "xdotool finds no window named 'Abfrage' within 0.5 s", None),
        ("destroyed windows to the end", f'printf "{BAD_WINDOW}" >&2; exit 1',
         "xdotool finds no window named 'Abfrage' within 0.5 s (last search: X Error", None),
    ]

    def setUp(self):
        super().setUp()
        self.bin = os.path.join(self.area, "bin")
        os.makedirs(self.bin)
        self.path = os.environ["PATH"]
        os.environ["PATH"] = self.bin + os.pathsep + self.path

    def tearDown(self):
        os.environ["PATH"] = self.path
        super().tearDown()

    def test_table(self):
        display = wh.Display.__new__(wh.Display)
        display.name = ":99"
        screen = wh.Screen(display, NoWindows(), self.area)
        for name, body, expected, starts in self.CASES:
            with self.subTest(name):
                if os.path.exists(self.count):
                    os.remove(self.count)
                xdotool = os.path.join(self.bin, "xdotool")
                with open(self.script(body)) as script, open(xdotool, "w") as stand_in:
                    stand_in.write("#!/bin/sh\n" + script.read())
                os.chmod(xdotool, 0o755)
                try:
                    found = screen.x_window("Abfrage", timeout=0.5)
                except wh.E2EError as error:
                    found = str(error)
                self.assertTrue(found.startswith(expected), f"{found!r} does not start with {expected!r}")
                if starts is not None:
                    self.assertEqual(self.starts(), starts)
                else:
                    self.assertGreater(self.starts(), 2, "searched again until the deadline")


if __name__ == "__main__":
    unittest.main()
