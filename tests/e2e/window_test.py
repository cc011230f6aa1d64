"""The window as a player meets it: help text at start, "?" and the
information button, then "End" ends the program with exit code 0."""
import os
import shutil

import harness
from harness import check

HELP_FIRST = "  BEDIENUNGS- HILFE!"
INFO_FIRST = "Patchprogramm für X beyond the Frontier."
INFO_THIRD = "Es wird nur der erste Spielstand X0.SAV gepatcht! Vorher SICHERN!"


def main(binary, shots):
    folder = harness.temp_folder("xbtf-e2e-window-")
    display = harness.Display()
    program = None
    try:
        program = harness.Program(binary, folder, display)
        program.wait_labels(lambda labels: HELP_FIRST in labels, "help text not shown at start")
        program.screenshot(os.path.join(shots, "window-start.png"))

        program.click_control("Button22")  # information
        program.wait_labels(lambda labels: INFO_FIRST in labels and INFO_THIRD in labels and HELP_FIRST not in labels,
                            "information text not shown in place of the help text")
        program.screenshot(os.path.join(shots, "window-information.png"))

        program.click_control("Button21")  # "?"
        program.wait_labels(lambda labels: HELP_FIRST in labels and INFO_FIRST not in labels,
                            "help text not back after '?'")
        program.screenshot(os.path.join(shots, "window-help.png"))

        program.end()
        check(not os.path.exists(os.path.join(folder, "X0.SAV")), "the program created X0.SAV")
    finally:
        if program:
            program.kill()
        display.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    harness.run(main)
