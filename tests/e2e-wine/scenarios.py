"""xbtf-patch.exe from end to end under Wine, as a player uses it: clicks and
keys through xdotool, texts read back through the window tree by probe.exe,
screenshots of every step that shows something.

    scenarios.py --exe xbtf-patch.exe --probe probe.exe --holder holder.exe \
                 --area WINE_FOLDER --shots SCREENSHOT_FOLDER [--arch win64|win32] [NAME ...]

Runs the named scenarios (all by default) in a 64-bit Wine prefix (win64, the
default; a 32-bit xbtf-patch.exe runs there through WOW64, as on 64-bit
Windows) or a 32-bit one (win32: as on 32-bit Windows; the probe and the
holder must then be 32-bit programs too). Prints one line per scenario and a
closing line "N passed, N failed"; exits with 1 when one failed. A failed
scenario shows the output of every program it started, Wine's own error
messages included.
"""
import argparse
import os
import shutil
import stat
import subprocess
import sys
import time
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
import save_builder as saves  # noqa: E402
import wine_harness as wh  # noqa: E402
from harness import LAYOUT, E2EError, check, wait_until  # noqa: E402

CAPTION = "X-BTF V1.0/1/2/3de" + " " * 30 + "File: X0.SAV"
ERROR_TITLE = "xbtf-patch"
OUTER_SIZE = (643, 472)

LABELS = [f"Label{i}" for i in range(1, 8)]

HELP = ["  BEDIENUNGS- HILFE!", "", "1. Waehle zuerst einen Patchpunkt.",
        "2. Lese die dazugehoerende Beschreibung.",
        "3. Der ausgewaehlte Patch wird erst durch das anklicken",
        "   des Patchbutton ausgefuehrt!", ""]
INFO = ["Patchprogramm für X beyond the Frontier.", "",
        "Es wird nur der erste Spielstand X0.SAV gepatcht! Vorher SICHERN!", "", "", "", ""]
MONEY = ["Die vorhandene Geldsumme muß beim patchen mit beiden Nachkommastellen",
         "aber ohne Komma eingegeben werden",
         "Werden die Patchadr. nicht gefunden, mußt Du es nochmals mit einem",
         "anderen Geldwert versuchen.",
         "P.S. Wenn im Spiel die Nachkommastellen nicht angezeigt werden,",
         "mußt Du Deinen Geldwert durch Ankauf verringern.",
         "Dieser Vorgang benötigt etwas Zeit. Also, WARTEN, WARTEN usw."]

AMOUNT = saves.AMOUNT
NOT_FOUND = "Patchadr. nicht eindeudig gefunden! Bitte nochmals mit anderen Wert versuchen."
SS_NOPREFIX = 0x80
FONT_FACE = "MS Sans Serif"


class Context:
    def __init__(self, args):
        self.args = args
        self.exe_source = args.exe
        self.shots = args.shots
        self.display = None
        self.wine = None
        self.probe = None
        self.screen = None
        self.dpi = None

    def session(self, dpi, width, height):
        """A Wine session at `dpi` on a screen of width x height; the
        session of another DPI or screen is ended first."""
        if self.dpi == dpi and self.display and (self.display.width, self.display.height) == (width, height):
            return
        self.end()
        self.display = harness.Display(width, height)
        self.wine = wh.Wine(self.args.area, self.args.arch)
        self.wine.start(self.display)
        self.wine.set_dpi(dpi)
        self.exe = self.wine.install(self.exe_source, "xbtf-patch.exe")
        self.holder = self.wine.install(self.args.holder, "holder.exe")
        self.probe = wh.Probe(self.wine, self.wine.install(self.args.probe, "probe.exe"))
        self.screen = wh.Screen(self.display, self.probe, self.shots)
        self.dpi = dpi

    def end(self):
        if self.probe:
            self.probe.close()
        if self.wine:
            self.wine.set_dpi(96)
            self.wine.stop()
        if self.display:
            self.display.close()
        self.probe = self.wine = self.display = self.screen = None
        self.dpi = None


class App:
    """xbtf-patch.exe started in `folder`, its main window found."""

    def __init__(self, ctx, folder):
        self.ctx = ctx
        self.screen = ctx.screen
        self.scale = ctx.dpi / 96
        self.name = os.path.basename(folder)
        # A start that Wine itself failed (its loader's message in the
        # output, the program ended before its window) is made once more;
        # the program's own failures are not, and a missing import of the
        # program fails the start at once, named (wait_window).
        for attempt in (1, 2):
            self.program = wh.Program(ctx.wine, ctx.exe, folder)
            try:
                self.window, _ = self.screen.wait_window(CAPTION, timeout=30, program=self.program)
                break
            except E2EError:
                reason = self.program.start_failure()
                if reason is None or attempt == 2:
                    self.kill()
                    raise
                print(f"  wine failed to start xbtf-patch.exe ({reason}); starting it once more", flush=True)
        try:
            self.hwnd = self.window["hwnd"]
            # the help text comes with the first activation
            self.wait_labels(HELP, "the help text at start-up")
        finally:
            if sys.exc_info()[0] is not None:
                self.kill()

    def controls(self):
        """name -> the probe's entry of that control, matched by its place."""
        tree = self.ctx.probe.windows()
        main = [w for w in tree if w["hwnd"] == self.hwnd]
        check(main, "the main window is gone")
        self.window = main[0]
        ox, oy = self.window["client"][0], self.window["client"][1]
        found = {}
        for w in wh.descendants(tree, self.hwnd):
            left = round((w["rect"][0] - ox) / self.scale)
            top = round((w["rect"][1] - oy) / self.scale)
            for name, control in LAYOUT.items():
                if abs(left - control.left) <= 1 and abs(top - control.top) <= 1 and w["parent"] == self.hwnd:
                    check(name not in found, f"two controls at the place of {name}")
                    found[name] = w
        missing = sorted(set(LAYOUT) - set(found))
        check(not missing, f"no control at the place of {missing}")
        return found

    def text(self, name):
        return self.controls()[name]["text"]

    def labels(self):
        c = self.controls()
        return [c[n]["text"] for n in LABELS]

    def wait_labels(self, expected, what, timeout=15.0):
        def labels():
            c = self.controls()
            return None if any(c[n]["timeout"] for n in LABELS) else [c[n]["text"] for n in LABELS]

        wait_until(labels, lambda seen: f"{what}: the labels read {seen!r}, expected {expected!r}", timeout,
                   done=lambda seen: seen == expected, interval=0.05)

    def wait_caption(self, name, expected, timeout=60.0):
        def caption():
            entry = self.controls()[name]
            return None if entry["timeout"] else entry["text"]

        wait_until(caption, lambda seen: f"{name} reads {seen!r}, expected {expected!r}", timeout,
                   done=lambda seen: seen == expected, interval=0.05)

    def click(self, name):
        self.screen.click(self.controls()[name])

    def end_by_button(self):
        self.click("Button11")
        code = self.program.wait_exit()
        check(code == 0, f'"End" ended the program with {code}, expected 0')

    def kill(self):
        """Ends the program if it still runs; called in `finally`, so a
        failure in flight gets a screenshot of the screen as it is first."""
        if sys.exc_info()[0] is not None and self.program.running():
            try:
                self.screen.screenshot("failed-" + self.name)
            except Exception:  # the screenshot is a help, not the test
                pass
        self.program.kill()


def box(ctx, title, shot=None, timeout=120.0):
    """Waits for the box titled `title`, returns its message (the static
    text, id 0xFFFF) and its entries, takes a screenshot when `shot` names
    one, then presses Return and waits until the box has gone."""
    window, kids = ctx.screen.wait_window(title, timeout=timeout)
    statics = [k for k in kids if k["class"].lower() == "static" and k["id"] == 0xFFFF and k["text"]]
    check(statics, f"the box {title!r} shows no message: {kids!r}")
    buttons = [k["text"] for k in kids if k["class"].lower() == "button"]
    check(buttons == ["OK"], f"the box {title!r} has the buttons {buttons!r}, expected one \"OK\"")
    if shot:
        ctx.screen.screenshot(shot)
    ctx.screen.key_into(title, "Return")
    ctx.screen.wait_gone(window["hwnd"])
    return statics[0]["text"], statics[0]


def query(ctx, text, shot=None):
    """Types `text` into the money query, checks that its field holds it,
    presses Return."""
    window, kids = ctx.screen.wait_window("Abfrage", timeout=30)
    edits = [k for k in kids if k["class"].lower() == "edit"]
    check(len(edits) == 1, f"the query has {len(edits)} edit fields")
    check(edits[0]["text"] == "", f"the query starts with {edits[0]['text']!r}, not empty")
    ctx.screen.type_into("Abfrage", text)
    wait_until(lambda: [k for k in ctx.screen.children(window["hwnd"]) if k["hwnd"] == edits[0]["hwnd"]][0]["text"],
               lambda typed: f"the query's field holds {typed!r}, typed {text!r}", 10,
               done=lambda typed: typed == text, interval=0.05)
    if shot:
        ctx.screen.screenshot(shot)
    ctx.screen.key_into("Abfrage", "Return")
    ctx.screen.wait_gone(window["hwnd"])


def write_save(ctx, folder, data, mode=0o644):
    """`data` as folder/X0.SAV of the Wine user, with `mode`; its path."""
    path = os.path.join(folder, "X0.SAV")
    saves.write(path, data)
    ctx.wine.give(path)
    os.chmod(path, mode)
    return path


def money_run(ctx, app, amount, boxes, prefix):
    """Money patch point, "Patchbutton", `amount` typed, each of `boxes`
    read in order and closed with Return."""
    app.click("Button1")
    app.wait_labels(MONEY, "the money description")
    app.wait_caption("Button12", "Patche jetzt!")
    app.click("Button12")
    query(ctx, amount, f"{prefix}-query")
    for index, expected in enumerate(boxes):
        message, _ = box(ctx, "Information", f"{prefix}-box{index + 1}")
        check(message == expected, f"box {index + 1}: {message!r}, expected {expected!r}")


# --- scenarios --------------------------------------------------------------------

def scenario_start_help_info_end(ctx):
    """The start (caption, size, place, help text, focus on Button1), the
    information text, "?" and the help text again, "End" with exit code 0."""
    ctx.session(96, 1024, 768)
    folder = ctx.wine.folder("start")
    app = App(ctx, folder)
    try:
        w = app.window
        check(w["text"] == CAPTION, f"caption {w['text']!r}")
        size = (w["rect"][2] - w["rect"][0], w["rect"][3] - w["rect"][1])
        check(size == OUTER_SIZE, f"outer size {size}, expected {OUTER_SIZE}")
        expected_place = (max(0, (1024 - 643) // 2), max(0, (768 - 472) // 2))
        check(tuple(w["rect"][:2]) == expected_place, f"window at {w['rect'][:2]}, expected {expected_place}")
        c = app.controls()
        for name, control in LAYOUT.items():
            if name.startswith("Button"):
                check(c[name]["text"] == control.caption, f"{name} reads {c[name]['text']!r}")
        for name in LABELS:
            check(c[name]["style"] & SS_NOPREFIX, f"{name} lacks SS_NOPREFIX")
        focus = ctx.probe.focus()
        check(focus["focus"] == c["Button1"]["hwnd"], f"the focus is on {focus['focus']}, not on Button1")
        ctx.screen.screenshot("start")

        app.click("Button22")
        app.wait_labels(INFO, "the information text")
        check(app.text("Button12") == "Patchbutton", "the information button changed Button12")
        ctx.screen.screenshot("information")

        app.click("Button1")
        app.wait_labels(MONEY, "the money description")
        app.wait_caption("Button12", "Patche jetzt!")
        app.click("Button21")
        app.wait_labels(HELP, 'the help text after "?"')
        app.wait_caption("Button12", "Patchbutton")
        ctx.screen.screenshot("help")
        app.end_by_button()
    finally:
        app.kill()


def scenario_money_found_alt_f4(ctx):
    """The money patch finds both copies: every box in order, "2 Treffer",
    exactly eight bytes changed; a second run cancelled with Escape changes
    nothing; then Alt+F4 ends with 0."""
    ctx.session(96, 1024, 768)
    folder = ctx.wine.folder("found")
    original = saves.build(True)
    path = write_save(ctx, folder, original)
    app = App(ctx, folder)
    try:
        money_run(ctx, app, AMOUNT, saves.FOUND_BOXES, "found")
        app.wait_caption("Button12", "2 Treffer")
        ctx.screen.screenshot("found-window")
        now = saves.read(path)
        check(len(now) == len(original), "the save changed its length")
        changed = saves.differing_bytes(original, now)
        expected = [p + i for p in saves.FOUND for i in range(4)]
        check(changed == expected, f"changed bytes at {changed[:20]}, expected {expected}")
        check(now == saves.patched(original), "the changed bytes are not 0x64")
        # A second click runs the money patch again: an empty query, which
        # Escape closes, gives the conversion error and changes nothing.
        app.click("Button12")
        window, kids = ctx.screen.wait_window("Abfrage", timeout=30)
        check([k["text"] for k in kids if k["class"].lower() == "edit"] == [""], "the second query is not empty")
        ctx.screen.key_into("Abfrage", "Escape")
        ctx.screen.wait_gone(window["hwnd"])
        message, _ = box(ctx, ERROR_TITLE, "found-again-escape")
        check(message == "'' is not a valid integer value.", f"after Escape the error box reads {message!r}")
        app.wait_caption("Button12", "Bitte warten!")
        check(saves.read(path) == now, "the second run changed the save")
        ctx.screen.key_into(CAPTION, "alt+F4")
        code = app.program.wait_exit()
        check(code == 0, f"Alt+F4 ended the program with {code}, expected 0")
    finally:
        app.kill()


def scenario_money_not_found(ctx):
    """A save without the copies: both hand-overs, the not-found message,
    "0 Treffer", the save unchanged."""
    ctx.session(96, 1024, 768)
    folder = ctx.wine.folder("not-found")
    original = saves.build(False)
    path = write_save(ctx, folder, original)
    app = App(ctx, folder)
    try:
        money_run(ctx, app, AMOUNT, ["2te Suchfunktion bitte starten!", "3te Suchfunktion bitte starten!",
                                     NOT_FOUND], "not-found")
        app.wait_caption("Button12", "0 Treffer")
        ctx.screen.screenshot("not-found-window")
        check(saves.read(path) == original, "a save without the copies was changed")
        app.end_by_button()
    finally:
        app.kill()


# A save whose copies only stage 3 finds (no markers): it shows both
# positions before it writes.
STAGE3_AT = saves.STAGE3_AT
QUIT_CODE = 5


def stage3_save(ctx, folder):
    data = saves.stage3()
    return write_save(ctx, folder, data), data


def start_money_run(app):
    app.click("Button1")
    app.wait_labels(MONEY, "the money description")
    app.wait_caption("Button12", "Patche jetzt!")
    app.click("Button12")


def wait_box(ctx, expected):
    """Waits for the information box that reads `expected`; returns it."""
    window, kids = ctx.screen.wait_window("Information", timeout=120)
    statics = [k["text"] for k in kids if k["class"].lower() == "static" and k["id"] == 0xFFFF and k["text"]]
    check(statics == [expected], f"the box reads {statics!r}, expected {expected!r}")
    return window


def main_window_shown(ctx, app):
    return any(w["hwnd"] == app.hwnd and w["visible"] for w in ctx.probe.windows())


def marker(app):
    """A push button of the main window, for the probe's mark: once the
    mark has come through, the program has handled what was posted to it
    before (and what that posted in turn)."""
    return app.controls()["Button22"]["hwnd"]


def still_shown_after_close(ctx, app, dialog, shot):
    """Posts WM_CLOSE to the main window while `dialog` (the probe's entry
    of an open dialog) is open, waits until the program has handled it, then
    looks: the window and the dialog stay."""
    button = marker(app)
    ctx.probe.post(app.hwnd, "close")
    ctx.probe.mark(button)
    check(app.program.running(), "the close request ended the program")
    check(main_window_shown(ctx, app), f"the main window went on a close request while {dialog['text']!r} was open")
    check(any(w["hwnd"] == dialog["hwnd"] and w["visible"] for w in ctx.probe.windows()),
          f"{dialog['text']!r} went on a close request for the main window")
    ctx.screen.screenshot(shot)


def close_every_window(ctx, app):
    """Posts WM_CLOSE to every visible top-level window of the program, as
    another program does (taskkill without /F); returns their handles."""
    tree = ctx.probe.windows()
    pid = next(w["pid"] for w in tree if w["hwnd"] == app.hwnd)
    targets = [w["hwnd"] for w in tree if w["parent"] == 0 and w["pid"] == pid and w["visible"]]
    for hwnd in targets:
        ctx.probe.post(hwnd, "close")
    return targets


def box_stays_after_close_from_outside(ctx, app, path, original, expected, shot):
    """At the information box that reads `expected`: WM_CLOSE posted to every
    window of the program, as taskkill without /F does; once the program has
    handled them, the main window and the box are still there, the program
    runs on, the save is unchanged. Returns the box."""
    window = wait_box(ctx, expected)
    button = marker(app)
    targets = close_every_window(ctx, app)
    check(sorted(targets) == sorted([app.hwnd, window["hwnd"]]),
          f"posted WM_CLOSE to {targets!r}, expected the main window {app.hwnd} and the box {window['hwnd']}")
    ctx.probe.mark(button)
    check(app.program.running(), "the close request ended the program")
    check(main_window_shown(ctx, app), "the main window went on a close request while a box was open")
    check(any(w["hwnd"] == window["hwnd"] and w["visible"] for w in ctx.probe.windows()),
          f"the box {expected!r} went on another program's close request: that is not the player's answer")
    check(saves.read(path) == original, "the save was written without the player's answer")
    ctx.screen.screenshot(shot)
    return window


def scenario_close_while_a_box_is_open(ctx):
    """WM_CLOSE posted to the main window alone while the money query is
    open is ignored: the window and the query stay, the player answers.
    WM_CLOSE posted to every window of the program (as taskkill without /F
    does) while the first and then the second position box of stage 3 are
    open: the main window and the box ignore it, nothing is written, and
    only the player moves the run on: Return at the first box, Alt+F4 (the
    person's close, as OK) at the second, whose answer leads to the writes;
    the run then patches; "End" gives 0."""
    ctx.session(96, 1024, 768)
    folder = ctx.wine.folder("close-at-box")
    path, original = stage3_save(ctx, folder)
    app = App(ctx, folder)
    try:
        start_money_run(app)
        query_window, _ = ctx.screen.wait_window("Abfrage", timeout=30)
        still_shown_after_close(ctx, app, query_window, "close-at-query")
        query(ctx, AMOUNT)
        for expected in ["2te Suchfunktion bitte starten!", "3te Suchfunktion bitte starten!"]:
            message, _ = box(ctx, "Information")
            check(message == expected, f"box {message!r}, expected {expected!r}")
        first = f"1te gefundene Patchadr: {STAGE3_AT[0]}"
        box_stays_after_close_from_outside(ctx, app, path, original, first, "close-every-window-at-first-position")
        message, _ = box(ctx, "Information")
        check(message == first, f"box {message!r}, expected {first!r}")

        second = f"2te gefundene Patchadr: {STAGE3_AT[1]}"
        window = box_stays_after_close_from_outside(ctx, app, path, original, second,
                                                    "close-every-window-at-second-position")
        ctx.screen.key_into("Information", "alt+F4")
        ctx.screen.wait_gone(window["hwnd"])
        message, _ = box(ctx, "Information")
        check(message == "Patch O.K!", f"box {message!r}, expected 'Patch O.K!'")
        app.wait_caption("Button12", "2 Treffer")
        check(saves.read(path) == saves.patched(original, STAGE3_AT), "the save is not patched at both copies")
        app.end_by_button()
    finally:
        app.kill()


def quit_at(ctx, name, where, what, code):
    """A money run on a stage-3 save; at the dialog `where` ("query",
    "first", "second") `what` is posted to the main window from outside: the
    dialog goes, the program ends with `code`, the save is byte-identical."""
    folder = ctx.wine.folder(name)
    path, original = stage3_save(ctx, folder)
    app = App(ctx, folder)
    try:
        start_money_run(app)
        if where == "query":
            ctx.screen.wait_window("Abfrage", timeout=30)
        else:
            query(ctx, AMOUNT)
            for expected in ["2te Suchfunktion bitte starten!", "3te Suchfunktion bitte starten!"]:
                box(ctx, "Information")
            if where == "second":
                box(ctx, "Information")
                wait_box(ctx, f"2te gefundene Patchadr: {STAGE3_AT[1]}")
            else:
                wait_box(ctx, f"1te gefundene Patchadr: {STAGE3_AT[0]}")
        ctx.screen.screenshot(f"{name}-before")
        ctx.probe.post(app.hwnd, what)
        ended = app.program.wait_exit()
        check(ended == code, f"{what} at the {where} dialog ended the program with {ended}, expected {code}")
        check(saves.read(path) == original, f"{what} at the {where} dialog: the save was changed")
    finally:
        app.kill()


def scenario_quit_while_a_box_is_open(ctx):
    """WM_QUIT posted to the program's thread while the money query, the
    first or the second position box of stage 3 is open: the dialog ends
    without an answer, nothing is written, the program ends with the quit's
    code."""
    ctx.session(96, 1024, 768)
    for where in ("query", "first", "second"):
        quit_at(ctx, f"quit-at-{where}", where, f"quit {QUIT_CODE}", QUIT_CODE)


def scenario_log_off_while_a_box_is_open(ctx):
    """Log-off (WM_QUERYENDSESSION, WM_ENDSESSION) while the second position
    box of stage 3 is open: nothing is written, the program ends with 0."""
    ctx.session(96, 1024, 768)
    quit_at(ctx, "log-off-at-second", "second", "endsession", 0)


def error_run(ctx, folder, expected, shot, typed=None):
    """Money patch point and "Patchbutton" (and `typed` in the query when
    given); the error box must read `expected`; the window goes on."""
    app = App(ctx, folder)
    try:
        app.click("Button1")
        app.wait_caption("Button12", "Patche jetzt!")
        app.click("Button12")
        if typed is not None:
            query(ctx, typed, f"{shot}-query")
        message, static = box(ctx, ERROR_TITLE, shot)
        check(message == expected, f"the error box reads {message!r}, expected {expected!r}")
        # the failed open leaves the caption; a failure in the patch leaves "Bitte warten!"
        app.wait_caption("Button12", "Bitte warten!" if typed is not None else "Patche jetzt!")
        app.click("Button21")  # the window still takes input
        app.wait_labels(HELP, "the help text after the error box")
        app.end_by_button()
        return static
    finally:
        app.kill()


def scenario_no_save(ctx):
    """No X0.SAV: "File not found.", and no file is created."""
    ctx.session(96, 1024, 768)
    folder = ctx.wine.folder("no-save")
    error_run(ctx, folder, "File not found.", "no-save-error")
    check(not os.path.exists(os.path.join(folder, "X0.SAV")), "X0.SAV was created")


def scenario_save_held(ctx):
    """A save that another Windows program holds with share mode 0:
    "I/O error 32.", the save unchanged."""
    ctx.session(96, 1024, 768)
    folder = ctx.wine.folder("held")
    original = saves.build(True)
    path = write_save(ctx, folder, original)
    holder = ctx.wine.popen_logged([ctx.wine.wine, ctx.holder, "X0.SAV"], "holder", cwd=folder,
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        line = holder.stdout.readline().decode().strip()
        check(line == "held", f"the holder could not open the save: {line!r}")
        error_run(ctx, folder, "I/O error 32.", "held-error")
    finally:
        holder.stdin.close()
        holder.wait(30)
    check(saves.read(path) == original, "the held save was changed")


def scenario_read_only(ctx):
    """A read-only save, opened by a user who is not root:
    "File access denied.", the save unchanged."""
    ctx.session(96, 1024, 768)
    check(ctx.wine.user != "root", "the Wine session runs as root, which ignores read-only files")
    folder = ctx.wine.folder("read-only")
    original = saves.build(True)
    path = write_save(ctx, folder, original, mode=0o444)
    error_run(ctx, folder, "File access denied.", "read-only-error")
    check(saves.read(path) == original, "the read-only save was changed")
    check(stat.S_IMODE(os.stat(path).st_mode) == 0o444, "the save's mode changed")


def scenario_plain_text(ctx):
    """A typed "&" and markup stay as typed in the conversion error."""
    ctx.session(96, 1024, 768)
    folder = ctx.wine.folder("plain-text")
    original = saves.build(True)
    path = write_save(ctx, folder, original)
    typed = "1&2 <b>x</b><i>y"
    static = error_run(ctx, folder, f"'{typed}' is not a valid integer value.", "plain-text-error", typed)
    check(static["style"] & SS_NOPREFIX, "the error box's text is shown with prefix processing")
    check(saves.read(path) == original, "a refused amount changed the save")


def local_app_data(ctx):
    """The Wine user's local application data folder in the prefix, found at
    run time: drive_c/users/<user>/AppData/Local of the user the Wine
    processes run as (nobody when the tests run as root)."""
    users = os.path.join(ctx.wine.prefix, "drive_c", "users")
    names = [ctx.wine.user] + sorted(os.listdir(users))
    for name in names:
        path = os.path.join(users, name, "AppData", "Local")
        if name != "Public" and os.path.isdir(path):
            return path, f"C:\\users\\{name}\\AppData\\Local"
    raise E2EError(f"no AppData\\Local under {users}: {sorted(os.listdir(users))}")


def program_files_game(ctx, game_name):
    """The folders of a game installed as C:\\Program Files\\<game_name>:
    the game's folder, the user's VirtualStore, the game's folder in it
    (as paths of this machine) and the user's AppData\\Local as Windows
    names it."""
    game = os.path.join(ctx.wine.prefix, "drive_c", "Program Files", game_name)
    local, local_windows = local_app_data(ctx)
    virtual_store = os.path.join(local, "VirtualStore")
    return game, virtual_store, os.path.join(virtual_store, "Program Files", game_name), local_windows


def scenario_virtual_store(ctx):
    """A game installed in C:\\Program Files whose save Windows keeps in the
    user's VirtualStore, as it does for an old 32-bit game: started in the
    game's folder, the program patches exactly the eight bytes of the
    VirtualStore copy and leaves the installation folder's X0.SAV as it was;
    a failure with the copy names it on standard error; once the copy is
    gone, the folder's own save is patched as before."""
    ctx.session(96, 1024, 768)
    game_name = "X-BTF VirtualStore"
    game, virtual_store, store, local_windows = program_files_game(ctx, game_name)
    copy_windows = local_windows + "\\VirtualStore\\Program Files\\" + game_name + "\\X0.SAV"
    for folder in (game, store):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
    ctx.wine.give(game)
    ctx.wine.give(virtual_store)
    original = saves.build(True)
    installed = write_save(ctx, game, original)
    copy = write_save(ctx, store, original)
    expected = saves.patched(original)
    boxes = saves.FOUND_BOXES
    try:
        # 1. With the copy: the copy is patched, the installed save is not.
        app = App(ctx, game)
        try:
            money_run(ctx, app, AMOUNT, boxes, "virtual-store")
            app.wait_caption("Button12", "2 Treffer")
            ctx.screen.screenshot("virtual-store-window")
            app.end_by_button()
        finally:
            app.kill()
        now = saves.read(copy)
        changed = saves.differing_bytes(original, now)
        check(len(now) == len(original) and len(changed) == 8 and now == expected,
              f"the VirtualStore copy changed at {changed[:20]}, expected 8 bytes of 0x64 at "
              f"{saves.FOUND}")
        check(saves.read(installed) == original, "the installation folder's X0.SAV was changed")

        # 2. The copy held by another program: the usual box, and the line on
        # standard error names the copy.
        holder = ctx.wine.popen_logged([ctx.wine.wine, ctx.holder, "X0.SAV"], "holder", cwd=store,
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            line = holder.stdout.readline().decode().strip()
            check(line == "held", f"the holder could not open the copy: {line!r}")
            app = App(ctx, game)
            try:
                app.click("Button1")
                app.wait_caption("Button12", "Patche jetzt!")
                app.click("Button12")
                message, _ = box(ctx, ERROR_TITLE, "virtual-store-held-error")
                check(message == "I/O error 32.", f"the error box reads {message!r}")
                app.end_by_button()
                output = app.program.output()
            finally:
                app.kill()
        finally:
            holder.stdin.close()
            holder.wait(30)
        lines = [l for l in output.split("\n") if "I/O error 32." in l]
        check(lines and f"open {copy_windows}:" in lines[0],
              f"the line on standard error does not name {copy_windows}: {lines!r}")
        print(f"  standard error: {lines[0]}", flush=True)
        check(saves.read(copy) == expected and saves.read(installed) == original, "the held run changed a save")

        # 3. Without the copy: the folder's own save, as before.
        os.remove(copy)
        app = App(ctx, game)
        try:
            money_run(ctx, app, AMOUNT, boxes, "virtual-store-none")
            app.wait_caption("Button12", "2 Treffer")
            app.end_by_button()
        finally:
            app.kill()
        check(saves.read(installed) == expected, "without a copy, the folder's X0.SAV is not patched as expected")
        check(not os.path.exists(copy), "a VirtualStore copy was created")
    finally:
        shutil.rmtree(game, ignore_errors=True)
        shutil.rmtree(os.path.join(virtual_store, "Program Files", game_name), ignore_errors=True)


def make_copy(ctx, virtual_store, store, data):
    """What Windows does when the virtualized game saves: the save written
    into the game's folder in the VirtualStore (made with the folders above
    it), handed to the Wine user. Returns the copy's path."""
    os.makedirs(store, exist_ok=True)
    ctx.wine.give(virtual_store)
    return write_save(ctx, store, data)


def scenario_virtual_store_copy_made_at_a_box(ctx):
    """A game installed in C:\\Program Files with its X0.SAV there and no
    VirtualStore copy, so the program opens the folder's save. The game,
    virtualized, saves while one of the program's dialogs is open: Windows
    makes the copy in the VirtualStore, holding the game's save with the
    money it had, and the game loads the copy from then on. Made while the
    first position box of stage 3 is open, while the money query is open
    (stage 1 finds the copies), and while the first position box of stage
    1 is open: the run ends with the not-found box and "0 Treffer", never
    "Patch O.K!", and the copy is not changed. The folder's save is not
    changed either, but for the copy made at stage 1's position box: stage
    1 has written both places into it before showing them."""
    ctx.session(96, 1024, 768)
    game, virtual_store, store, _ = program_files_game(ctx, "X-BTF Saved Meanwhile")
    try:
        for at in ("first-position", "query", "stage1-first-position"):
            shot = f"vstore-made-at-{at}"
            for folder in (game, store):
                shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(game)
            ctx.wine.give(game)
            written = ()  # the places the run writes into the folder's save before the copy is made
            if at == "first-position":
                installed, original = stage3_save(ctx, game)
                before = ["2te Suchfunktion bitte starten!", "3te Suchfunktion bitte starten!"]
                after = [f"1te gefundene Patchadr: {STAGE3_AT[0]}", f"2te gefundene Patchadr: {STAGE3_AT[1]}"]
            else:
                original = saves.build(True)
                installed = write_save(ctx, game, original)
                before = after = []
                if at == "stage1-first-position":
                    written = saves.FOUND
                    after = [f"1te gefundene Patchadr: {written[0]}", f"2te gefundene Patchadr: {written[1]}"]
            app = App(ctx, game)
            try:
                start_money_run(app)
                if at == "query":
                    ctx.screen.wait_window("Abfrage", timeout=30)
                    copy = make_copy(ctx, virtual_store, store, original)
                    query(ctx, AMOUNT, f"{shot}-query")
                else:
                    query(ctx, AMOUNT)
                    for expected in before:
                        message, _ = box(ctx, "Information")
                        check(message == expected, f"box {message!r}, expected {expected!r}")
                    wait_box(ctx, after[0])
                    if written:
                        check(saves.read(installed) == saves.patched(original, written),
                              f"copy made at the {at}: the folder's X0.SAV is not patched before the box")
                    copy = make_copy(ctx, virtual_store, store, original)
                    ctx.screen.screenshot(f"{shot}-box")
                for index, expected in enumerate(after + [NOT_FOUND]):
                    message, _ = box(ctx, "Information", f"{shot}-box{index + 1}")
                    check(message == expected, f"box {message!r}, expected {expected!r}")
                app.wait_caption("Button12", "0 Treffer")
                ctx.screen.screenshot(f"{shot}-window")
                app.end_by_button()
            finally:
                app.kill()
            check(saves.read(installed) == saves.patched(original, written),
                  f"copy made at the {at}: the folder's X0.SAV holds other bytes")
            check(saves.read(copy) == original, f"copy made at the {at}: the VirtualStore copy was changed")
    finally:
        shutil.rmtree(game, ignore_errors=True)
        shutil.rmtree(store, ignore_errors=True)


def fits(ctx, entry, text, bold, underline, what):
    """The text's extent in the window font at the session's DPI fits
    `entry` (a label must be at least as wide and high as its text; a
    button leaves room for its frame)."""
    if not text:
        return
    height = -round(11 * ctx.dpi / 96)
    weight = 700 if bold else 400
    answer = ctx.probe.ask(f"extent {height} {weight} {1 if underline else 0} {FONT_FACE}|{text}")
    ew, eh = answer["extent"]
    w, h = entry["client"][2], entry["client"][3]
    margin = 0 if entry["class"].lower() == "static" else 2 * round(2 * ctx.dpi / 96)
    check(ew + margin <= w and eh <= h, f"{what}: {text!r} needs {ew}x{eh} (+{margin}), the control is {w}x{h}")


def scenario_high_dpi(ctx):
    """At 192 dpi the 96-dpi layout is exactly twice as large and no text is
    cut: the window, every button caption and every label text.
    (GetDpiForWindow of another process's window answers 96 under Wine 8,
    so the doubling is read from the sizes.)"""
    ctx.session(192, 2048, 1536)
    folder = ctx.wine.folder("dpi192")
    app = App(ctx, folder)
    try:
        w = app.window
        # The outer size of the 96-dpi window, doubled; the client holds every control.
        outer = (w["rect"][2] - w["rect"][0], w["rect"][3] - w["rect"][1])
        check(outer == (2 * OUTER_SIZE[0], 2 * OUTER_SIZE[1]), f"outer size {outer} at 192 dpi")
        client = (w["client"][2], w["client"][3])
        right = max(2 * (c.left + c.width) for c in LAYOUT.values())
        bottom = max(2 * (c.top + c.height) for c in LAYOUT.values())
        check(client[0] >= right and client[1] >= bottom, f"client {client} does not hold {right}x{bottom}")
        c = app.controls()
        for name, (_, _, cw, ch, _, _) in LAYOUT.items():
            if name.startswith("Label"):
                continue
            size = (c[name]["client"][2], c[name]["client"][3])
            check(size == (2 * cw, 2 * ch), f"{name} is {size}, expected {(2 * cw, 2 * ch)}")
            fits(ctx, c[name], c[name]["text"], name == "Button12", name == "Button12", name)
        for texts, click, shot in ((HELP, None, "dpi192-help"), (INFO, "Button22", "dpi192-information"),
                                   (MONEY, "Button1", "dpi192-money")):
            if click:
                app.click(click)
            app.wait_labels(texts, shot)
            c = app.controls()
            for name in LABELS:
                fits(ctx, c[name], c[name]["text"], False, False, name)
            ctx.screen.screenshot(shot)
        fits(ctx, c["Button12"], "Patche jetzt!", True, True, "Button12")
        app.end_by_button()
    finally:
        app.kill()


SCENARIOS = [
    ("start, information, help, End", scenario_start_help_info_end),
    ("money patch found, Alt+F4", scenario_money_found_alt_f4),
    ("money patch not found", scenario_money_not_found),
    ("no X0.SAV", scenario_no_save),
    ("save held by another program", scenario_save_held),
    ("read-only save", scenario_read_only),
    ("typed & and markup as typed", scenario_plain_text),
    ("save in the VirtualStore of C:\\Program Files", scenario_virtual_store),
    ("VirtualStore copy made while a box is open: the copy not written, not found", scenario_virtual_store_copy_made_at_a_box),
    ("192 dpi, nothing cut", scenario_high_dpi),
    ("close request while a box is open: window and box stay, the player answers", scenario_close_while_a_box_is_open),
    ("quit while a box is open: nothing written", scenario_quit_while_a_box_is_open),
    ("log-off while a box is open: nothing written", scenario_log_off_while_a_box_is_open),
]


def show_logs(ctx, lines=40):
    """Prints the output of each program started since the last call (the
    last `lines` lines of each), Wine's messages included; forgets them."""
    if not ctx.wine:
        return
    for what, path in ctx.wine.take_logs():
        try:
            with open(path, "rb") as log:
                text = log.read().decode(errors="replace").replace("\r", "").rstrip("\n")
        except OSError as error:
            text = f"(no log: {error})"
        if not text:
            continue
        kept = text.split("\n")[-lines:]
        print(f"  output of {what} ({path}), last {len(kept)} lines:")
        for line in kept:
            print(f"    {line}")
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser()
    for option in ("--exe", "--probe", "--holder", "--area", "--shots"):
        parser.add_argument(option, required=True)
    parser.add_argument("--arch", choices=("win64", "win32"), default="win64",
                        help="the Wine prefix: 64-bit (default) or 32-bit")
    parser.add_argument("only", nargs="*", help="scenario functions to run (e.g. scenario_no_save)")
    args = parser.parse_args()
    os.makedirs(args.shots, exist_ok=True)
    for name in os.listdir(args.shots):  # only this run's pictures
        if name.endswith(".png"):
            os.remove(os.path.join(args.shots, name))
    ctx = Context(args)
    passed = failed = 0
    started = time.time()
    try:
        for title, function in SCENARIOS:
            if args.only and function.__name__ not in args.only:
                continue
            begun = time.time()
            if ctx.wine:
                ctx.wine.take_logs()  # only this scenario's programs
            try:
                function(ctx)
                passed += 1
                print(f"PASS {title} ({time.time() - begun:.1f} s)", flush=True)
            except (E2EError, subprocess.TimeoutExpired, OSError) as error:
                failed += 1
                print(f"FAIL {title} ({time.time() - begun:.1f} s): {error}", flush=True)
                show_logs(ctx)
            except Exception:
                failed += 1
                print(f"FAIL {title}: unexpected error", flush=True)
                traceback.print_exc()
                show_logs(ctx)
    finally:
        ctx.end()
    print(f"scenarios took {time.time() - started:.0f} s; screenshots in {args.shots}/")
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
