"""The program on a headless Wayland compositor with no X server at all
(wayland_harness: sway, no Xwayland, QT_QPA_PLATFORM=wayland, no DISPLAY),
one compositor for the whole pass. A person's keys and typing go through
the compositor's virtual keyboard, button presses through accessibility.

    wayland_test.py PROGRAM SCREENSHOT_FOLDER

Cases: the window, its caption and size; a money patch that stage 1 finds,
both position boxes and "Patch O.K!", the bytes on disk; the not-found
boxes; the error box; close requests for the main window while a position
box is open. Each box is in the screenshots. Prints one line per case and a
closing line "N passed, N failed"; exits with 1 when one failed.
"""
import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

import patch_run_test as money
import save_builder as saves
import wayland_harness as wh
import window_test
from harness import E2EError, check

CAPTION = "X-BTF V1.0/1/2/3de" + " " * 30 + "File: X0.SAV"
# The program fits its client to an outer size of 643 x 472 less the frame
# that the window system reports. sway draws the frame itself
# (server-side decorations), which Qt does not know: the client takes the
# whole size.
CLIENT_SIZE = (643, 472)

MONEY = "Geld auf 16843009 patchen."
PATCH_NOW = "Patche jetzt!"  # the Patchbutton once the money patch point is chosen
END = "End"
HELP = "?"
MONEY_FIRST = "Die vorhandene Geldsumme muß beim patchen mit beiden Nachkommastellen"


class Pass:
    def __init__(self, binary, shots, sway):
        self.binary = binary
        self.shots = shots
        self.sway = sway
        self.case = None  # the name of the case that runs

    @contextlib.contextmanager
    def running(self, folder):
        """The program started in `folder`; on a failure inside, a
        screenshot of the screen as it is then (failed-CASE.png) and the
        program's output; the program is ended in any case."""
        program = wh.Program(self.binary, folder, self.sway, CAPTION)
        try:
            yield program
        except BaseException:
            try:
                self.sway.screenshot(os.path.join(self.shots, f"failed-{self.case}.png"))
            except (OSError, subprocess.CalledProcessError) as error:
                print(f"  no screenshot of the failure: {error}", flush=True)
            program.kill()
            print(f"  the program's output: {program.output()!r}", flush=True)
            raise
        finally:
            program.kill()

    def shot(self, program, name):
        program.screenshot(os.path.join(self.shots, f"{name}.png"))

    def check_own_window(self, program, window):
        """`window` is the program's own Wayland window: an xdg-shell
        toplevel of the program's process, not an X client."""
        check(window["shell"] == "xdg_shell", f"{window['name']!r} is a {window['shell']} window")
        check(window["app_id"] == "xbtf-patch", f"{window['name']!r} has app_id {window['app_id']!r}")

    def box(self, program, title, expected, shot):
        """Waits for the box titled `title` that reads `expected`; takes its
        screenshot; returns its node in sway's tree."""
        window = program.wait_window(title)
        self.check_own_window(program, window)
        program.wait_box_message(title, expected)
        self.shot(program, shot)
        return window

    def answer(self, program, window):
        """Return at the box `window`, which then goes."""
        program.key("Return", window)
        program.wait_gone(window)

    def money_run(self, program, prefix):
        """The money patch point, "Patchbutton", AMOUNT typed into the query
        and Return there."""
        program.press(MONEY)
        program.press(PATCH_NOW)
        query = program.wait_window("Abfrage")
        self.check_own_window(program, query)
        program.type(money.AMOUNT, query)
        program.wait_shown("text", money.AMOUNT)
        self.shot(program, f"{prefix}-query")
        self.answer(program, query)

    def end(self, program):
        program.press(END)
        code = program.wait_exit()
        check(code == 0, f'"End" ended the program with {code}: {program.output()}')

    # --- cases -----------------------------------------------------------------
    def window(self, folder):
        with self.running(folder) as program:
            self.check_own_window(program, program.main)
            # the help text comes with the first activation: the keyboard focus that sway gives
            program.wait_shown("label", window_test.HELP_FIRST)
            main = program.window(program.main["id"])
            size = (main["geometry"]["width"], main["geometry"]["height"])
            check(size == CLIENT_SIZE, f"the window is {size[0]}x{size[1]}, expected {CLIENT_SIZE}")
            self.shot(program, "window")
            self.end(program)
        check(not os.path.exists(os.path.join(folder, "X0.SAV")), "the program created X0.SAV")

    def money_case(self, folder, name, copies, boxes, hits):
        """A money run over a new X0.SAV (with both copies or none) that
        answers `boxes` in order and ends with `hits` on the button; returns
        the save's path and what it held before."""
        save = os.path.join(folder, "X0.SAV")
        original = saves.write(save, saves.build(copies))
        with self.running(folder) as program:
            self.money_run(program, name)
            for index, text in enumerate(boxes):
                self.answer(program, self.box(program, "Information", text, f"{name}-box{index + 1}"))
            program.wait_shown("push button", hits)
            self.shot(program, f"{name}-window")
            self.end(program)
        return save, original

    def found(self, folder):
        save, original = self.money_case(folder, "found", True, money.FOUND_BOXES, "2 Treffer")
        check(saves.read(save) == saves.patched(original), "the save differs from the expected patch")

    def not_found(self, folder):
        save, original = self.money_case(folder, "not-found", False, money.NOT_FOUND_BOXES, "0 Treffer")
        check(saves.read(save) == original, "a save without the copies was changed")

    def error(self, folder):
        with self.running(folder) as program:
            program.press(MONEY)
            program.press(PATCH_NOW)
            self.answer(program, self.box(program, money.ERROR_TITLE, money.MISSING_SAVE, "error-box"))
            program.wait_shown("label", MONEY_FIRST)
            program.press(HELP)  # the window takes input again
            program.wait_shown("label", window_test.HELP_FIRST)
            self.end(program)
        check(not os.path.exists(os.path.join(folder, "X0.SAV")), "X0.SAV was created")

    def close_at_position_box(self, folder):
        """A save whose copies only stage 3 finds: it shows both positions
        before it writes. At each position box a close request for the main
        window; the Return that answers the box comes after it through the
        same connection, so once the next box is shown the request has been
        handled: the window is still there, the program runs, and after the
        first box the save is as it was. The player's answers alone move
        the run on to the patch."""
        save = os.path.join(folder, "X0.SAV")
        original = saves.write(save, saves.stage3())
        with self.running(folder) as program:
            self.money_run(program, "close")
            for index, text in enumerate(money.NOT_FOUND_BOXES[:2]):
                self.answer(program, self.box(program, "Information", text, f"close-hand-over{index + 1}"))
            boxes = [f"1te gefundene Patchadr: {saves.STAGE3_AT[0]}",
                     f"2te gefundene Patchadr: {saves.STAGE3_AT[1]}", "Patch O.K!"]
            for index in range(2):
                box = self.box(program, "Information", boxes[index], f"close-box{index + 1}")
                program.request_close(program.main)
                try:
                    self.answer(program, box)
                    program.wait_window("Information")
                    program.wait_box_message("Information", boxes[index + 1])
                finally:
                    main = program.window(program.main["id"]) if program.process.poll() is None else None
                    check(main is not None and main.get("visible"),
                          f"the main window went on a close request at the box {boxes[index]!r}")
                if index == 0:
                    check(saves.read(save) == original, "the save was written while the position boxes were open")
                self.shot(program, f"close-after-box{index + 1}")
            self.answer(program, program.wait_window("Information"))
            program.wait_shown("push button", "2 Treffer")
            self.end(program)
        check(saves.read(save) == saves.patched(original, saves.STAGE3_AT), "the save is not patched at both copies")


# (name of its screenshots on failure, what it shows, the case)
CASES = [
    ("window", "the window, its caption and size", Pass.window),
    ("found", "stage 1 finds both copies: position boxes, Patch O.K!, bytes on disk", Pass.found),
    ("not-found", "a save without copies: the not-found boxes", Pass.not_found),
    ("error", "no X0.SAV: the error box, then the window goes on", Pass.error),
    ("close", "close requests for the main window at the position boxes", Pass.close_at_position_box),
]


def main():
    binary = os.path.abspath(sys.argv[1])
    shots = os.path.abspath(os.path.join(sys.argv[2]))
    shutil.rmtree(shots, ignore_errors=True)
    os.makedirs(shots)
    area = tempfile.mkdtemp(prefix="xbtf-wayland-")
    program = os.path.join(area, "xbtf-patch")  # where the test user reaches it
    shutil.copy(binary, program)
    os.chmod(program, 0o755)
    wh.drop_root([area, shots])
    home = os.path.join(area, "home")
    os.mkdir(home)
    os.environ["HOME"] = home
    bus = wh.SessionBus()
    sway = None
    passed = failed = 0
    begun = time.monotonic()
    try:
        sway = wh.Sway(area)
        print(f"sway ready on {sway.display} ({time.monotonic() - begun:.1f} s)", flush=True)
        run = Pass(program, shots, sway)
        for run.case, what, case in CASES:
            folder = tempfile.mkdtemp(prefix=f"{run.case}-", dir=area)
            begun = time.monotonic()
            try:
                case(run, folder)
                passed += 1
                print(f"ok: {what} ({time.monotonic() - begun:.1f} s)", flush=True)
            except Exception as error:
                failed += 1
                reason = error if isinstance(error, E2EError) else "\n" + traceback.format_exc()
                print(f"FAILED: {what}: {reason}", flush=True)
    finally:
        if sway:
            sway.close()
        bus.close()
        shutil.rmtree(area, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
