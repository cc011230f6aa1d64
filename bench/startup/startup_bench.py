"""Start-up to the window shown, under Wine: xbtf-patch.exe beside a bare
Win32 window with the same controls (bare_window.cpp built with the
program's common-controls manifest) and, when given, the same bare window
with the system's classic controls; in alternating runs, in one prefix with
one wineserver kept alive for the whole measurement.

    startup_bench.py --exe xbtf-patch.exe --bare bare_window_v6.exe \
                     [--bare-classic bare_window.exe] \
                     --probe probe.exe --area WINE_FOLDER [--runs 20]

A run is timed from just before the program is started until the probe,
which polls the window tree every millisecond, reports a visible top-level
window with the program's title (the same detection for both programs).
Each program is then closed with Alt+F4 and must end with 0. Prints every
run, the medians and fastest runs, the CPU times, and the ratio xbtf-patch /
bare window three ways: of the medians, the median of the ratios within a
run (less disturbed by a busy machine) and of the CPU times.
"""
import argparse
import os
import statistics
import sys
import tempfile
import time

TESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests")
sys.path[:0] = [os.path.join(TESTS, "e2e-wine"), os.path.join(TESTS, "e2e")]
import harness  # noqa: E402
import wine_harness as wh  # noqa: E402

XBTF_TITLE = "X-BTF V1.0/1/2/3de" + " " * 30 + "File: X0.SAV"
BARE_TITLE = "Bare start-up window"


def one_run(wine, screen, probe, exe, title, folder):
    begun = time.monotonic()
    program = wh.Program(wine, exe, folder)
    answer = probe.wait_title(title, 60000)
    shown = time.monotonic() - begun
    wh.check(answer["found"], f"{os.path.basename(exe)}: no window titled {title!r} within 60 s")
    time.sleep(0.2)  # let it finish starting before it is closed
    screen.key_into(title, "alt+F4")
    code, cpu = wait_with_usage(program, 30)
    wh.check(code == 0, f"{os.path.basename(exe)} ended with {code} after Alt+F4")
    # the next start must not find this window
    harness.wait_until(lambda: not screen.top_level(title), f"{title!r} still listed 10 s after its end", 10,
                       interval=0.02)
    time.sleep(0.3)  # let Wine finish with the ended process
    return shown, cpu


def wait_with_usage(program, timeout):
    """Waits for the program's process; returns its exit code and the CPU
    time (user and system) that it used over its whole life."""
    def ended():
        pid, status, usage = os.wait4(program.process.pid, os.WNOHANG)
        return (os.waitstatus_to_exitcode(status), usage.ru_utime + usage.ru_stime) if pid else None

    try:
        code, cpu = harness.wait_until(ended, f"the program did not end within {timeout} s", timeout, interval=0.01)
    except harness.E2EError:
        program.kill()
        raise
    program.process.returncode = code
    return code, cpu


def main():
    parser = argparse.ArgumentParser()
    for option in ("--exe", "--bare", "--probe", "--area"):
        parser.add_argument(option, required=True)
    parser.add_argument("--bare-classic", help="the bare window without the common-controls manifest")
    parser.add_argument("--runs", type=int, default=20)
    args = parser.parse_args()

    display = harness.Display(1024, 768)
    wine = wh.Wine(args.area)
    probe = None
    try:
        wine.start(display)
        probe = wh.Probe(wine, wine.install(args.probe, "probe.exe"))
        screen = wh.Screen(display, probe, tempfile.gettempdir())
        folder = wine.folder("startup-bench")
        programs = [("xbtf-patch.exe", wine.install(args.exe, "xbtf-patch.exe"), XBTF_TITLE),
                    ("bare window", wine.install(args.bare, "bare_window.exe"), BARE_TITLE)]
        if args.bare_classic:
            programs.append(("bare window, classic controls",
                             wine.install(args.bare_classic, "bare_window_classic.exe"), BARE_TITLE))
        times = {name: [] for name, _, _ in programs}
        cpu = {name: [] for name, _, _ in programs}
        for name, path, title in programs:  # one start each to warm the caches, not counted
            one_run(wine, screen, probe, path, title, folder)
        for run in range(args.runs):
            # a different program first in every run
            order = programs[run % len(programs):] + programs[:run % len(programs)]
            line = []
            for name, path, title in order:
                seconds, used = one_run(wine, screen, probe, path, title, folder)
                times[name].append(seconds)
                cpu[name].append(used)
                line.append(f"{name} {seconds * 1000:.0f} ms")
            print(f"run {run + 1:2d}: " + ", ".join(line), flush=True)

        print(f"start-up to window shown, {args.runs} runs each (median, fastest; CPU time of the "
              "program's own process over its whole life, median):")
        for name, _, _ in programs:
            print(f"  {name:30s} {statistics.median(times[name]) * 1000:6.0f} ms {min(times[name]) * 1000:6.0f} ms"
                  f"   CPU {statistics.median(cpu[name]) * 1000:4.0f} ms")
        program, yardstick = programs[0][0], programs[1][0]
        ratio = statistics.median(times[program]) / statistics.median(times[yardstick])
        # Each run starts the programs one right after the other, so the
        # ratio within a run is less disturbed by other work on the machine.
        paired = statistics.median(x / b for x, b in zip(times[program], times[yardstick]))
        cpu_ratio = statistics.median(cpu[program]) / statistics.median(cpu[yardstick])
        print(f"ratio xbtf-patch / bare window (same controls): medians {ratio:.2f}, "
              f"median within a run {paired:.2f}, CPU {cpu_ratio:.2f} (goal: at most 1.2)")
    finally:
        if probe:
            probe.close()
        wine.stop()
        display.close()


if __name__ == "__main__":
    main()
