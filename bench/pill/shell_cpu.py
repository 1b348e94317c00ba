#!/usr/bin/python3
"""CPU of the shell process while the cockpit is shown and the pill polls: utime + stime of the
brisel process from /proc/<pid>/stat, before and after a quiet period (five minutes by default),
next to the budget of 0.1 % of one core; then the same with the window closed to the tray. Its
threads and the web engine's processes are reported beside it.

Run on a private session bus: dbus-run-session -- shell_cpu.py BUNDLE [SECONDS]"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
import e2e  # noqa: E402
from panel import Panel  # noqa: E402

BUDGET_PERCENT = 0.1
cpu_seconds = e2e.cpu_seconds
descendants = e2e.descendants
command_name = e2e.command_name


def measure(pid, seconds, state):
    """Prints the shell's share of one core over `seconds`, per thread, and the web engine's."""
    others = [p for p in descendants(pid) if command_name(p).startswith("WebKit")]
    shell_before = cpu_seconds(pid)
    threads_before = {t: cpu_seconds(pid, t) for t in os.listdir(f"/proc/{pid}/task")}
    others_before = {p: cpu_seconds(p) for p in others}
    start = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - start
    shell = (cpu_seconds(pid) - shell_before) / elapsed * 100
    print(f"over {elapsed:.0f} s with {state}, the pill polling every 30 s:")
    print(f"  shell process (brisel)        {shell:8.4f} % of one core   budget {BUDGET_PERCENT} %   "
          f"{'within' if shell < BUDGET_PERCENT else 'OVER'}")
    for task, before in sorted(threads_before.items()):
        try:
            share = (cpu_seconds(pid, task) - before) / elapsed * 100
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        if share > 0:
            print(f"    thread {task:>7} {name:<18}{share:8.4f} %")
    for other, before in others_before.items():
        try:
            share = (cpu_seconds(other) - before) / elapsed * 100
        except OSError:
            continue
        print(f"  {command_name(other):<30}{share:8.4f} % of one core   (web engine, for reference)")
    sys.stdout.flush()
    return shell


def main():
    bundle = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 300.0
    with e2e.session() as (workdir, xvfb):
        home = e2e.AgentHome(workdir)
        panel = Panel()
        program = e2e.Brisel(os.path.join(bundle, "brisel"), xvfb, home, workdir)
        try:
            item = panel.wait_for_item(60)
            if not item:
                sys.exit("the program did not register its tray icon")
            # The first poll follows the cockpit switch: from then on the cockpit is shown.
            if not e2e.eventually(lambda: panel.tooltip(item).startswith("Brisel\n●"), 120):
                sys.exit("no summary in the tray: %r" % panel.tooltip(item))
            time.sleep(10)  # let the cockpit's first paint finish before measuring the steady state
            shown = measure(program.pid, seconds, "the cockpit shown")
            window = xvfb.viewable_window("Brisel")
            if window is not None:
                xvfb.request_close(window)
                e2e.eventually(lambda: not xvfb.is_viewable(window), 10)
                time.sleep(5)
                measure(program.pid, seconds, "the window closed to the tray")
            return 0 if shown < BUDGET_PERCENT else 1
        finally:
            program.kill()


if __name__ == "__main__":
    sys.exit(main())
