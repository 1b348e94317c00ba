#!/usr/bin/python3
"""Benchmarks of the desktop shell, side by side with surf (a minimal WebKitGTK browser) in one run.

  launch → first paint of the splash page            brisel vs surf on the same page (file:)
  launch → cockpit drawn, agent already running      brisel vs surf on a fresh login address
  PSS of the UI process and its web processes        cockpit shown, brisel vs surf
  CPU time over an idle period: the UI process        cockpit shown, brisel vs surf
  (and per thread), its web and network processes, the three together

Memory and idle CPU are measured with surf's window at the size of brisel's (1320 × 860): the UI
process repaints what the page redraws, so its cost grows with the window's area.

Idle CPU is measured with both programs running at once, each on its own X server, over the same
period cut into rounds: a burst of load on the machine then falls on both, and the rounds show the
noise. The UI process's time is also given per thread (by thread name, the main thread as "main"),
which says where it goes; to look inside a thread, profile the process while it idles:
  perf record -e cpu-clock -F 2000 --call-graph dwarf -p PID -- sleep 120
(Debian's WebKit library names only its public functions; its other frames show as addresses.)

Usage: dbus-run-session -- /usr/bin/python3 bench/shell/bench_shell.py BUNDLE_DIR [IDLE_SECONDS]
Paint times are observed from outside by screenshots, polled as fast as `import` allows (about
0.1 s here): that is their resolution. Each launch is repeated and the median reported.
"""

import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "support"))
import e2e  # noqa: E402

REPO = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SPLASH = (0x15, 0x19, 0x1C)
COCKPIT = [(0x0B, 0x0F, 0x14), (0x12, 0x19, 0x23)]  # the reference cockpit's page and panels
RUNS = 3
IDLE_ROUNDS = 3  # the idle period is measured in this many equal rounds
WINDOW_SIZE = (1320, 860)  # brisel's window, as its configuration gives it


def painted(xvfb, shot, colours, share):
    xvfb.screenshot(shot)
    return sum(xvfb.colour_share(shot, c, (0, 0, 760, 560)) for c in colours) >= share


def time_to_paint(xvfb, workdir, start, colour, share):
    """Seconds from start() to the first screenshot whose top-left area shows `colour`."""
    shot = os.path.join(workdir, "shot.png")
    begin = time.monotonic()
    process = start()
    try:
        e2e.wait_until(lambda: painted(xvfb, shot, colour, share), 90, "first paint", interval=0)
        return time.monotonic() - begin, process
    except Exception:
        stop(process)
        shutil.copy(shot, "/tmp/bench-timeout.png")
        raise


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def cmdline(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace")
    except OSError:
        return ""


def memory(pid):
    """PSS of the process and its descendants, the agent daemon left out, by process name."""
    parts = {"ui": e2e.pss_kib(pid)}
    for child in e2e.descendants(pid):
        line = cmdline(child)
        if "nimbrad" in line or not line:
            continue
        name = os.path.basename(line.split()[0])
        parts[name] = parts.get(name, 0) + e2e.pss_kib(child)
    return parts


def fit_windows(xvfb):
    """Every shown window at brisel's size, so both programs repaint the same area."""
    for window in xvfb.x.screen().root.query_tree().children:
        if xvfb.is_viewable(window):
            window.configure(width=WINDOW_SIZE[0], height=WINDOW_SIZE[1])
    xvfb.x.sync()


def thread_times(pid):
    """{(thread id, name): CPU seconds so far} of a process's live threads; the main thread is
    named "main"."""
    times = {}
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return times
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                name = "main" if task == str(pid) else f.read().strip()
            times[(task, name)] = e2e.cpu_seconds(pid, task)
        except OSError:
            continue
    return times


def idle_side_by_side(programs, idle_seconds):
    """Idle CPU of running programs ({name: (process, xvfb)}) over the same period, in rounds:
    {name: {"ui": [% per round], "engine": [% per round], "threads": {name: % of the period}}}."""
    seconds = idle_seconds / IDLE_ROUNDS
    results = {name: {"ui": [], "engine": [], "threads": {}} for name in programs}
    for _ in range(IDLE_ROUNDS):
        before = {}
        for name, (process, _) in programs.items():
            engine = [p for p in e2e.descendants(process.pid) if "WebKit" in cmdline(p)]
            before[name] = (thread_times(process.pid), engine, e2e.cpu_snapshot(engine))
        time.sleep(seconds)
        for name, (process, _) in programs.items():
            threads_before, engine, engine_before = before[name]
            used = {key: max(0.0, now - threads_before.get(key, 0.0))
                    for key, now in thread_times(process.pid).items()}
            results[name]["ui"].append(sum(used.values()) / seconds * 100)
            results[name]["engine"].append(
                e2e.cpu_used(engine_before, e2e.cpu_snapshot(engine)) / seconds * 100)
            for (_, thread), value in used.items():
                share = results[name]["threads"]
                share[thread] = share.get(thread, 0.0) + value / idle_seconds * 100
    return results


def start_agent(bundle, home):
    env = dict(os.environ, BRISEL_HOME=home.path,
               NIMBRA_ROOT=os.path.join(bundle, "resources", "nimbrad"))
    log = open(os.path.join(home.path, "bench-agent.log"), "wb")
    agent = subprocess.Popen([os.path.join(bundle, "node"),
                              os.path.join(bundle, "resources/nimbrad/nimbrad.mjs"), "start"],
                             env=env, stdout=log, stderr=subprocess.STDOUT)
    e2e.wait_until(lambda: e2e.http_ok(home.port), 30, "the agent")
    return agent


def login_address(bundle, home):
    env = dict(os.environ, BRISEL_HOME=home.path,
               NIMBRA_ROOT=os.path.join(bundle, "resources", "nimbrad"))
    out = subprocess.run([os.path.join(bundle, "node"),
                          os.path.join(bundle, "resources/nimbrad/nimbrad.mjs"), "link", "--json"],
                         env=env, capture_output=True, text=True, check=True).stdout
    return json.loads(out)["login"]


def main():
    bundle = os.path.abspath(sys.argv[1])
    idle_seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 120.0
    workdir = tempfile.mkdtemp(prefix="brisel-bench-")
    results = {}
    try:
        # A bundle whose agent never answers keeps brisel on its splash page.
        splash_bundle = e2e.bundle_with_runtime(bundle, os.path.join(workdir, "splash-bundle"),
                                                e2e.SILENT_RUNTIME)
        os.makedirs(os.path.join(workdir, "splash"))
        splash_home = e2e.AgentHome(os.path.join(workdir, "splash"))
        splash_file = "file://" + os.path.join(REPO, "ui", "index.html")

        home = e2e.AgentHome(workdir)
        agent = start_agent(bundle, home)
        try:
            # What each program is started with, per page: the command line and the agent home.
            commands = {
                "splash": {"brisel": lambda: ([os.path.join(splash_bundle, "brisel")], splash_home),
                           "surf": lambda: (["surf", splash_file], splash_home)},
                "cockpit": {"brisel": lambda: ([os.path.join(bundle, "brisel")], home),
                            "surf": lambda: (["surf", login_address(bundle, home)], home)},
            }

            def launcher(x, argv, agent_home):
                return lambda: subprocess.Popen(
                    argv, env=dict(os.environ, DISPLAY=x.name, BRISEL_HOME=agent_home.path),
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

            for label in ("splash", "cockpit"):
                colour, share = ([SPLASH], 0.9) if label == "splash" else (COCKPIT, 0.6)
                for program in ("brisel", "surf"):
                    times = []
                    print(f"measuring {label} {program}", file=sys.stderr, flush=True)
                    for _ in range(RUNS):
                        xvfb = e2e.Xvfb()
                        try:
                            seconds, process = time_to_paint(
                                xvfb, workdir, launcher(xvfb, *commands[label][program]()),
                                colour, share)
                            times.append(seconds)
                            if label == "cockpit" and len(times) == RUNS:
                                # Memory with the cockpit shown, after it settles, each program
                                # alone (libraries shared with the other would halve its share).
                                fit_windows(xvfb)
                                time.sleep(5)
                                results[f"pss {program}"] = memory(process.pid)
                            stop(process)
                        finally:
                            xvfb.close()
                    results[f"{label} {program}"] = times

            print("measuring idle CPU, both at once", file=sys.stderr, flush=True)
            running, servers = {}, []
            try:
                for program in ("brisel", "surf"):
                    servers.append(e2e.Xvfb())
                    running[program] = (
                        launcher(servers[-1], *commands["cockpit"][program]())(), servers[-1])
                shot = os.path.join(workdir, "shot.png")
                for program, (_, xvfb) in running.items():
                    e2e.wait_until(lambda: painted(xvfb, shot, COCKPIT, 0.6), 90,
                                   f"the cockpit in {program}", interval=0.2)
                    fit_windows(xvfb)
                time.sleep(5)
                results["idle"] = idle_side_by_side(running, idle_seconds)
            finally:
                for process, _ in running.values():
                    stop(process)
                for xvfb in servers:
                    xvfb.close()
        finally:
            agent.kill()
            agent.wait()
    finally:
        shutil.rmtree(workdir, ignore_errors=True)

    print(f"{'measure':44} {'brisel':>14} {'surf':>14}")
    for label, what in [("splash", "launch → splash painted (median s)"),
                        ("cockpit", "launch → cockpit painted, agent up (median s)")]:
        b, s = results[f"{label} brisel"], results[f"{label} surf"]
        print(f"{what:44} {statistics.median(b):14.2f} {statistics.median(s):14.2f}")
        print(f"{'  runs':44} {' '.join(f'{t:.2f}' for t in b):>14} "
              f"{' '.join(f'{t:.2f}' for t in s):>14}")
    pb, ps = results["pss brisel"], results["pss surf"]
    print(f"{'PSS total, cockpit shown (MiB)':44} {sum(pb.values()) / 1024:14.1f} "
          f"{sum(ps.values()) / 1024:14.1f}")
    for name in sorted(set(pb) | set(ps)):
        print(f"{'  ' + name:44} {pb.get(name, 0) / 1024:14.1f} {ps.get(name, 0) / 1024:14.1f}")
    idle = results["idle"]

    def row(what, key):
        print(f"{what:44} {statistics.median(idle['brisel'][key]):14.3f} "
              f"{statistics.median(idle['surf'][key]):14.3f}")
        print(f"{'  rounds':44} {' '.join(f'{v:.3f}' for v in idle['brisel'][key]):>14} "
              f"{' '.join(f'{v:.3f}' for v in idle['surf'][key]):>14}")

    print(f"Idle CPU, cockpit shown, both running at once: {idle_seconds:.0f} s in "
          f"{IDLE_ROUNDS} rounds, median (% of a core)")
    row("UI process", "ui")
    for program in ("brisel", "surf"):
        threads = sorted(idle[program]["threads"].items(), key=lambda kv: -kv[1])
        shown = ", ".join(f"{name} {share:.3f}" for name, share in threads if share >= 0.0005)
        print(f"  {program} by thread: {shown}")
    row("its web and network processes", "engine")
    for program in ("brisel", "surf"):
        idle[program]["total"] = [u + e for u, e in zip(idle[program]["ui"],
                                                        idle[program]["engine"])]
    row("UI, web and network processes", "total")


if __name__ == "__main__":
    main()
