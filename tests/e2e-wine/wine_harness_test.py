"""The end-to-end harness's rule for starts that Wine itself failed: which
output counts as Wine's own failure to start a program, that such a Wine
command is made once more (and only once), that a command's own failure is
never made again, and that a program's log tells the two apart. A missing
import of the program is the program's failure: never made again, and the
wait for its window fails at once with the import named. Runs without Wine
and without X: plain shell scripts stand in for Wine's loader (the search
for a window's X window, which every pass shares, is tested in
tests/e2e/harness_test.py).

    python3 wine_harness_test.py
"""
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "e2e")]
import scenarios  # noqa: E402
import wine_harness as wh  # noqa: E402
from harness_test import ScriptArea  # noqa: E402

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


class WineArea(ScriptArea):
    """ScriptArea with a fake Wine (fake_wine) in its folder."""

    def setUp(self):
        super().setUp()
        self.wine = fake_wine(self.area)


class RetryTest(WineArea):
    # (name, the loader's shell code, the exit code and output of the run,
    # the starts made)
    CASES = [
        ("a start Wine failed is made once more",
         f"if [ $n -eq 1 ]; then printf '%s' '{CI_REG_FAILURE}'; exit 1; fi; echo done", 0, "done\n", 2),
        ("only once", f"printf '%s' '{CI_REG_FAILURE}'; exit 1", 1, CI_REG_FAILURE, 2),
        ("a command's own failure is not made again", "echo 'reg: Invalid key name'; exit 1",
         1, "reg: Invalid key name\n", 1),
        ("a missing import is not made again", f"printf '%s' '{MISSING_LIBRARY}'; exit 53", 53, MISSING_LIBRARY, 1),
    ]

    def test_table(self):
        for name, body, code, output, starts in self.CASES:
            with self.subTest(name):
                self.assertEqual(self.wine.run(["sh", self.script(body), "add"]), (code, output))
                self.assertEqual(self.starts(), starts)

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


class ProgramStartTest(WineArea):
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


if __name__ == "__main__":
    unittest.main()
