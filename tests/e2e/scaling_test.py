"""The window at twice the pixel density, and on a screen smaller than the
window: everything scales, nothing is cut, and the window never starts at a
negative position."""
import os
import shutil

import harness
from harness import check

BUTTON1 = (40, 40, 290, 25)
BUTTON11 = (8, 40, 25, 281)


def main(binary, shots):
    folder = harness.temp_folder("xbtf-e2e-scaling-")
    try:
        # Twice the density on a screen that holds the window.
        display = harness.Display(1600, 1200)
        program = None
        try:
            program = harness.Program(binary, folder, display, scale=2)
            x, y, width, height = program.geometry(program.main)
            check((width, height) == (1286, 944), f"window is {width}x{height} at scale 2")
            # centred in the screen's scaled pixels
            check((x, y) == ((800 - 643) // 2 * 2, (600 - 472) // 2 * 2), f"window not centred: {x},{y}")
            program.click_control(BUTTON1)
            program.wait_labels(lambda labels: "mußt Du Deinen Geldwert durch Ankauf verringern." in labels,
                                "money description not shown at scale 2")
            program.screenshot(os.path.join(shots, "scaled-2x.png"))
            program.click_control(BUTTON11)
            check(program.wait_exit() == 0, "exit code is not 0")
        finally:
            if program:
                program.kill()
            display.close()

        # A screen narrower and lower than the window.
        display = harness.Display(600, 400)
        program = None
        try:
            program = harness.Program(binary, folder, display)
            x, y, _, _ = program.geometry(program.main)
            check((x, y) == (0, 0), f"window placed at {x},{y} on a small screen")
            program.screenshot(os.path.join(shots, "small-screen.png"))
            program.click_control(BUTTON11)
            check(program.wait_exit() == 0, "exit code is not 0")
        finally:
            if program:
                program.kill()
            display.close()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    harness.run(main)
