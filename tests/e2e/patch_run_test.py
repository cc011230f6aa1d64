"""A player patches a save from end to end: the money patch point, the
"Patchbutton", the amount typed into "Abfrage", Return on every box, "End".
Then a save that holds no copy, and a folder without X0.SAV."""
import os
import shutil

import harness
import save_builder as saves
from harness import check

MONEY_LAST = "Dieser Vorgang benötigt etwas Zeit. Also, WARTEN, WARTEN usw."
AMOUNT = saves.AMOUNT

# The information boxes of a money run with AMOUNT, in order: on a save that
# holds both copies, and on one that holds none; the error box without X0.SAV.
FOUND_BOXES = saves.FOUND_BOXES
NOT_FOUND_BOXES = ["2te Suchfunktion bitte starten!", "3te Suchfunktion bitte starten!",
                   "Patchadr. nicht eindeudig gefunden! Bitte nochmals mit anderen Wert versuchen."]
ERROR_TITLE = "xbtf-patch"
MISSING_SAVE = "File not found."


def answer_boxes(program, expected, shots, prefix):
    """Reads each information box's message, checks it, presses Return."""
    for index, text in enumerate(expected):
        box = program.wait_window("^Information$")
        message = program.box_message("Information")
        check(message == text, f"box {index + 1}: expected {text!r}, saw {message!r}")
        if index == 0:
            program.screenshot(os.path.join(shots, f"{prefix}-first-box.png"))
        program.key("Return", box)
        program.wait_gone(box)


def patch_button_caption(program):
    names = [name for role, name, _, visible, _ in program.accessible_nodes()
             if role == "push button" and visible and name.endswith(" Treffer")]
    return names[0] if names else None


def money_patch(program, amount):
    program.click_control("Button1")
    program.click_control("Button12")
    query = program.wait_window("^Abfrage$")
    program.type(amount, query)
    program.key("Return", query)
    program.wait_gone(query)


def money_run(binary, display, folder, with_copies, boxes, caption, shots, prefix):
    """One program run on a generated save: the money patch with AMOUNT,
    Return on each of `boxes`, the caption checked, then "End" (exit code 0).
    Returns the save's bytes before and after; its length never changes."""
    save = os.path.join(folder, "X0.SAV")
    original = saves.write(save, saves.build(with_copies))
    program = harness.Program(binary, folder, display)
    try:
        money_patch(program, AMOUNT)
        answer_boxes(program, boxes, shots, prefix)
        shown = patch_button_caption(program)
        check(shown == caption, f"Patchbutton reads {shown!r}, expected {caption!r}")
        program.screenshot(os.path.join(shots, f"{prefix}-window.png"))
        program.end()
    finally:
        program.kill()
    now = saves.read(save)
    check(len(now) == len(original), "the save changed its length")
    return original, now


def main(binary, shots):
    display = harness.Display()
    try:
        # 1. A save with the record and the mirror in place.
        folder = harness.temp_folder("xbtf-e2e-patch-")
        original, now = money_run(binary, display, folder, True, FOUND_BOXES, "2 Treffer", shots,
                                  "patch-found")
        check(now == saves.patched(original), "the save differs from the expected patch")
        shutil.rmtree(folder, ignore_errors=True)

        # 2. A save that holds no copy: both hand-overs, then not found.
        folder = harness.temp_folder("xbtf-e2e-nocopy-")
        original, now = money_run(binary, display, folder, False, NOT_FOUND_BOXES, "0 Treffer", shots,
                                  "patch-not-found")
        check(now == original, "a save without a copy was changed")
        shutil.rmtree(folder, ignore_errors=True)

        # 3. No X0.SAV: the error box, and the window goes on.
        folder = harness.temp_folder("xbtf-e2e-missing-")
        program = harness.Program(binary, folder, display)
        try:
            program.click_control("Button1")
            program.click_control("Button12")
            box = program.wait_window(f"^{ERROR_TITLE}$")
            message = program.box_message(ERROR_TITLE)
            check(message == MISSING_SAVE, f"error box reads {message!r}")
            program.screenshot(os.path.join(shots, "missing-save-error.png"))
            program.key("Return", box)
            program.wait_gone(box)
            # the money description stays up to the click on "?"
            program.wait_labels(lambda labels: MONEY_LAST in labels and "  BEDIENUNGS- HILFE!" not in labels,
                                "the money description after the error")
            program.click_control("Button21")
            program.wait_labels(lambda labels: "  BEDIENUNGS- HILFE!" in labels,
                                "the window did not take input after the error")
            program.screenshot(os.path.join(shots, "missing-save-window.png"))
            program.end()
        finally:
            program.kill()
        check(not os.path.exists(os.path.join(folder, "X0.SAV")), "X0.SAV was created")
        shutil.rmtree(folder, ignore_errors=True)
    finally:
        display.close()


if __name__ == "__main__":
    harness.run(main)
