"""scripts/summarise-32bit-runs: the line at the end of scripts/test that
says which 32-bit Windows runs were made, from the lines that the steps
windows and windows-e2e wrote (XBTF_32BIT_REPORT), here written by hand as
the steps write them. A run that a step did not report (it ended before it)
is never said to be made.

    python3 summarise_32bit_runs_test.py [SCRIPT]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "summarise-32bit-runs")

KERNEL = "this kernel runs no 32-bit program (a static i386 test program: Exec format error)"
WINDOWS_MADE = ("x86-wow64\tmade\t120 passed, 0 failed, 0 skipped in 6 programs, 0 of them broken\n"
                "x86-win32\tmade\t118 passed, 2 failed, 0 skipped in 6 programs, 0 of them broken\n")
E2E_MADE = "x86-wow64\tmade\t13 passed, 0 failed\nx86-win32\tmade\t12 passed, 1 failed\n"
NOT_REPORTED = "not reported (the step ended before it reported this run)"

CASES = [
    # (name, {step: its report file, None for none}, the line expected)
    ("all made",
     {"windows": WINDOWS_MADE, "windows-e2e": E2E_MADE},
     "32-bit Windows runs: "
     "windows x86-wow64 made (120 passed, 0 failed, 0 skipped in 6 programs, 0 of them broken); "
     "windows x86-win32 made (118 passed, 2 failed, 0 skipped in 6 programs, 0 of them broken); "
     "windows-e2e x86-wow64 made (13 passed, 0 failed); windows-e2e x86-win32 made (12 passed, 1 failed)"),
    ("all made with the same counts: each still named",
     {"windows": "x86-wow64\tmade\t13 passed, 0 failed\nx86-win32\tmade\t13 passed, 0 failed\n",
      "windows-e2e": "x86-wow64\tmade\t13 passed, 0 failed\nx86-win32\tmade\t13 passed, 0 failed\n"},
     "32-bit Windows runs: windows x86-wow64 made (13 passed, 0 failed); windows x86-win32 made (13 passed, 0 failed); "
     "windows-e2e x86-wow64 made (13 passed, 0 failed); windows-e2e x86-win32 made (13 passed, 0 failed)"),
    ("a run reported twice: the last line counts",
     {"windows": WINDOWS_MADE + "x86-win32\tmade\tended without its counts\n", "windows-e2e": E2E_MADE},
     "32-bit Windows runs: "
     "windows x86-wow64 made (120 passed, 0 failed, 0 skipped in 6 programs, 0 of them broken); "
     "windows x86-win32 made (ended without its counts); "
     "windows-e2e x86-wow64 made (13 passed, 0 failed); windows-e2e x86-win32 made (12 passed, 1 failed)"),
    ("not made on this kernel",
     {"windows": f"x86-wow64\tnot-made\t{KERNEL}\nx86-win32\tnot-made\t{KERNEL}\n",
      "windows-e2e": f"x86-wow64\tnot-made\t{KERNEL}\nx86-win32\tnot-made\t{KERNEL}\n"},
     f"32-bit Windows runs: not made ({KERNEL})"),
    ("XBTF_E2E_PASSES left them out",
     {"windows": WINDOWS_MADE,
      "windows-e2e": "x86-wow64\tleft-out\tXBTF_E2E_PASSES=x64\nx86-win32\tleft-out\tXBTF_E2E_PASSES=x64\n"},
     "32-bit Windows runs: "
     "windows x86-wow64 made (120 passed, 0 failed, 0 skipped in 6 programs, 0 of them broken); "
     "windows x86-win32 made (118 passed, 2 failed, 0 skipped in 6 programs, 0 of them broken); "
     "windows-e2e x86-wow64 left out (XBTF_E2E_PASSES=x64); windows-e2e x86-win32 left out (XBTF_E2E_PASSES=x64)"),
    ("one left out, one made",
     {"windows": WINDOWS_MADE,
      "windows-e2e": "x86-win32\tleft-out\tXBTF_E2E_PASSES=x64 x86-wow64\nx86-wow64\tmade\t13 passed, 0 failed\n"},
     "32-bit Windows runs: "
     "windows x86-wow64 made (120 passed, 0 failed, 0 skipped in 6 programs, 0 of them broken); "
     "windows x86-win32 made (118 passed, 2 failed, 0 skipped in 6 programs, 0 of them broken); "
     "windows-e2e x86-wow64 made (13 passed, 0 failed); "
     "windows-e2e x86-win32 left out (XBTF_E2E_PASSES=x64 x86-wow64)"),
    ("windows ended before its 32-bit part",
     {"windows": "", "windows-e2e": E2E_MADE},
     f"32-bit Windows runs: windows x86-wow64 {NOT_REPORTED}; windows x86-win32 {NOT_REPORTED}; "
     "windows-e2e x86-wow64 made (13 passed, 0 failed); windows-e2e x86-win32 made (12 passed, 1 failed)"),
    ("windows-e2e ended between its 32-bit passes, no file of windows",
     {"windows": None, "windows-e2e": "x86-wow64\tmade\t13 passed, 0 failed\n"},
     f"32-bit Windows runs: windows x86-wow64 {NOT_REPORTED}; windows x86-win32 {NOT_REPORTED}; "
     f"windows-e2e x86-wow64 made (13 passed, 0 failed); windows-e2e x86-win32 {NOT_REPORTED}"),
    ("no step reported",
     {"windows": None, "windows-e2e": None},
     f"32-bit Windows runs: {NOT_REPORTED}"),
    ("a pass that ended without its counts, no line end",
     {"windows": WINDOWS_MADE,
      "windows-e2e": "x86-wow64\tmade\tended (exit 1) without its closing line\nx86-win32\tmade\t12 passed, 0 failed"},
     "32-bit Windows runs: "
     "windows x86-wow64 made (120 passed, 0 failed, 0 skipped in 6 programs, 0 of them broken); "
     "windows x86-win32 made (118 passed, 2 failed, 0 skipped in 6 programs, 0 of them broken); "
     "windows-e2e x86-wow64 made (ended (exit 1) without its closing line); "
     "windows-e2e x86-win32 made (12 passed, 0 failed)"),
    ("a line it does not know",
     {"windows": WINDOWS_MADE, "windows-e2e": "x86-wow64\tpassed\t13\nx86-win32 made 12 passed, 0 failed\n"},
     "32-bit Windows runs: "
     "windows x86-wow64 made (120 passed, 0 failed, 0 skipped in 6 programs, 0 of them broken); "
     "windows x86-win32 made (118 passed, 2 failed, 0 skipped in 6 programs, 0 of them broken); "
     "windows-e2e x86-wow64 not reported (the step's line for it reads 'passed 13'); "
     f"windows-e2e x86-win32 {NOT_REPORTED}"),
]


class SummaryTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="xbtf-32bit-runs-test-")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def summarise(self, folder):
        return subprocess.run(["bash", SCRIPT, folder], capture_output=True, text=True, timeout=30)

    def test_table(self):
        for name, reports, expected in CASES:
            with self.subTest(name):
                for step, text in reports.items():
                    path = os.path.join(self.folder, step)
                    if os.path.exists(path):
                        os.remove(path)
                    if text is not None:
                        with open(path, "w") as report:
                            report.write(text)
                result = self.summarise(self.folder)
                self.assertEqual((result.returncode, result.stdout, result.stderr), (0, expected + "\n", ""))

    def test_no_folder(self):
        result = self.summarise(os.path.join(self.folder, "missing"))
        self.assertEqual((result.returncode, result.stdout), (2, ""))
        self.assertIn("usage", result.stderr)


if __name__ == "__main__":
    if len(sys.argv) > 1:
        SCRIPT = sys.argv.pop(1)
    unittest.main()
