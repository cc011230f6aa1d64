"""The window at twice the pixel density, and on a screen smaller than the
window: everything scales, nothing is cut, and the window never starts at a
negative position."""
import os
import shutil

import harness
from harness import check


def on_screen(binary, folder, size, scale, what):
    """Starts the program on a new screen of `size` at `scale`, calls
    what(program), then "End" (exit code 0); the program and the screen are
    ended in any case."""
    display = harness.Display(*size)
    program = None
    try:
        program = harness.Program(binary, folder, display, scale=scale)
        what(program)
        program.end()
    finally:
        if program:
            program.kill()
        display.close()


def main(binary, shots):
    folder = harness.temp_folder("xbtf-e2e-scaling-")

    def twice_the_density(program):
        x, y, width, height = program.geometry(program.main)
        check((width, height) == (1286, 944), f"window is {width}x{height} at scale 2")
        # centred in the screen's scaled pixels
        check((x, y) == ((800 - 643) // 2 * 2, (600 - 472) // 2 * 2), f"window not centred: {x},{y}")
        program.click_control("Button1")
        program.wait_labels(lambda labels: "mußt Du Deinen Geldwert durch Ankauf verringern." in labels,
                            "money description not shown at scale 2")
        program.screenshot(os.path.join(shots, "scaled-2x.png"))

    def small_screen(program):
        x, y, _, _ = program.geometry(program.main)
        check((x, y) == (0, 0), f"window placed at {x},{y} on a small screen")
        program.screenshot(os.path.join(shots, "small-screen.png"))

    try:
        on_screen(binary, folder, (1600, 1200), 2, twice_the_density)  # a screen that holds the window
        on_screen(binary, folder, (600, 400), 1, small_screen)         # narrower and lower than the window
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    harness.run(main)
