#!/usr/bin/python3
"""Idle CPU of the shell with its window closed to the tray, on each real tray host side by side in
one run: xfce4-panel (StatusNotifierItem), xfce4-panel with the warning shown (the attention
icon, the kill switch engaged), trayer (the XEmbed fallback) and waybar under headless sway
(Wayland). Each host runs in its own session (display, private bus, agent home) at the same time
as the others, so all share the machine's load; the shell's CPU time (utime + stime of its UI
process, from /proc) is read over the same period for all, next to the budget.

Usage: tray_idle_cpu.py BUNDLE_DIR [SECONDS]     (120 s by default)
Started as root, the Wayland session runs as the user nobody: the compositor refuses root."""

import os
import select
import subprocess
import sys
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", "..", "tests", "support")]
import desktop_hosts as hosts  # noqa: E402

BUDGET_PERCENT = 0.05
HOSTS = ["xfce4-panel", "xfce4-panel, warning shown", "trayer", "waybar"]
READY = "session ready, shell pid"  # services the bus starts write to the same output
SETTLE_SECONDS = 15  # after the window closes: the last paint and the pill's next poll


def wait_for_end_of_input():
    """Returns once standard input is closed (something in the session may make it
    non-blocking)."""
    while True:
        select.select([0], [], [])
        try:
            if not os.read(0, 4096):
                return
        except BlockingIOError:
            continue


def session(host, bundle):
    """One host and the program on it, in this process's own bus and display; prints the
    program's process id after READY once its window is closed to the tray, then waits for stdin
    to close."""
    import e2e
    from panel import ItemReader

    with hosts.workdir() as workdir:
        os.environ["HOME"] = workdir
        home = e2e.AgentHome(workdir)
        stops = []
        try:
            if host == "waybar":
                sway = hosts.Sway(workdir)
                stops.append(sway.stop)
                stops.append(hosts.Waybar(sway, workdir).stop)
                program = e2e.Brisel(os.path.join(bundle, "brisel"), None, home, workdir, sway.env())
                stops.append(program.kill)
                e2e.wait_until(lambda: sway.window_of(program.pid), 90, "the window")
                close = lambda: sway.swaymsg(f"[pid={program.pid}] kill")  # noqa: E731
                hidden = lambda: sway.window_of(program.pid) is None  # noqa: E731
            else:
                xvfb = e2e.Xvfb()
                stops.append(xvfb.close)
                if host == "trayer":
                    stops.append(hosts.Trayer(xvfb, workdir).stop)
                else:
                    stops.append(hosts.XfcePanel(xvfb, workdir).stop)
                program = e2e.Brisel(os.path.join(bundle, "brisel"), xvfb, home, workdir)
                stops.append(program.kill)
                window = e2e.wait_until(lambda: xvfb.viewable_window("Brisel"), 90, "the window")
                close = lambda: xvfb.request_close(window)  # noqa: E731
                hidden = lambda: not xvfb.is_viewable(window)  # noqa: E731
            e2e.wait_until(lambda: "GET / 200" in home.log_text(), 120, "the cockpit")
            if host.endswith("warning shown"):
                reader = ItemReader()
                item = e2e.wait_until(lambda: hosts.item_of(reader.bus, program.pid), 60, "the item")
                reader.click(item, "Kill switch")
                e2e.wait_until(lambda: reader.tooltip(item).endswith("no new entries"), 60,
                               "the warning")
            close()
            e2e.wait_until(hidden, 20, "the window to close to the tray")
            time.sleep(SETTLE_SECONDS)
            print(f"{READY} {program.pid}", flush=True)
            wait_for_end_of_input()
        finally:
            for stop in reversed(stops):
                stop()


def main():
    bundle = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 120.0
    import e2e

    children = {}
    for host in HOSTS:
        # Each session on its own bus; the Wayland one re-runs itself as an unprivileged user.
        command = ["/usr/bin/python3", os.path.abspath(__file__), "--session", host, bundle]
        if host != "waybar":
            command = ["dbus-run-session", "--"] + command
        children[host] = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                          text=True)
    pids = {}
    try:
        for host, child in children.items():
            for line in child.stdout:
                if line.startswith(READY):
                    pids[host] = int(line.split()[-1])
                    break
            else:
                sys.exit(f"the session on {host} did not come up")
        print(f"all {len(pids)} sessions ready; measuring {seconds:.0f} s", file=sys.stderr,
              flush=True)
        engines = {host: [p for p in e2e.descendants(pid) if "WebKit" in e2e.command_name(p)]
                   for host, pid in pids.items()}
        before = {host: (e2e.cpu_snapshot([pid]), e2e.cpu_snapshot(engines[host]))
                  for host, pid in pids.items()}
        start = time.monotonic()
        time.sleep(seconds)
        elapsed = time.monotonic() - start
        results = {}
        for host, pid in pids.items():
            shell = e2e.cpu_used(before[host][0], e2e.cpu_snapshot([pid]))
            engine = e2e.cpu_used(before[host][1], e2e.cpu_snapshot(engines[host]))
            results[host] = (shell / elapsed * 100, engine / elapsed * 100)
    finally:
        for child in children.values():
            child.stdin.close()
        for child in children.values():
            child.wait(timeout=60)

    print(f"idle CPU over {elapsed:.0f} s, window closed to the tray (% of one core; budget "
          f"{BUDGET_PERCENT} % for the shell)")
    print(f"{'host':30} {'shell UI process':>17} {'':8} {'web engine':>11}")
    for host, (shell, engine) in results.items():
        verdict = "within" if shell < BUDGET_PERCENT else "OVER"
        print(f"{host:30} {shell:17.4f} {verdict:8} {engine:11.4f}")
    return 0 if all(shell < BUDGET_PERCENT for shell, _ in results.values()) else 1


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--session":
        if sys.argv[2] == "waybar":
            hosts.run_as_session_user(__file__, sys.argv[1:])
        session(sys.argv[2], sys.argv[3])
    else:
        sys.exit(main())
