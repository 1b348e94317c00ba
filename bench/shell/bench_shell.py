#!/usr/bin/python3
"""Benchmarks of the desktop shell, side by side with surf (a minimal WebKitGTK browser) in one run.

  `--version` → exit                                  brisel vs the floor (webkit_floor.c: a bare
                                                      WebKitGTK program that returns at main) vs
                                                      surf (-v): what comes before main, loading
                                                      and binding the libraries

  launch → splash page's text drawn                  brisel vs surf on the same page (file:);
                                                      brisel's first start (no picture of the
                                                      splash kept yet) and its later starts
  launch → cockpit drawn, agent already running      brisel vs surf on a fresh login address
  where brisel's launch goes before the splash        its own milestones (BRISEL_TRACE), medians
  PSS of the UI process and its web processes        cockpit shown, brisel vs surf
  CPU time over an idle period: the UI process        cockpit shown, brisel vs surf
  (and per thread), its web and network processes, the three together
  hidden to the tray, after the page is released      brisel: PSS and idle CPU of all processes,
                                                      against the same run's cockpit shown (PSS
                                                      5 s after the release and again after
                                                      the idle period)
  "Open cockpit" while released                       brisel: → the picture of the last frame
                                                      shown, → the cockpit drawn and signed in

The splash counts as painted when its text is drawn, not when its background colour appears
(brisel paints its window in that colour from the first frame). From its second start on, brisel
draws a kept picture of the splash until the engine has drawn the page: its first start (an empty
cache folder, XDG_CACHE_HOME, each run) and its later starts are measured apart. Every other
launch runs with a cache folder of its program's own that one unmeasured start filled first, as
on a machine where the program ran before (surf's GL shader cache lives there too). The cockpit counts as drawn again
after "Open cockpit" when the agent has served it to the signed-in window ("GET / 200") and the
window shows the cockpit, changed from the picture it showed first.

Memory and idle CPU are measured with surf's window at the size of brisel's (1320 × 860): the UI
process repaints what the page redraws, so its cost grows with the window's area.

Idle CPU is measured with both programs running at once, each on its own X server, over the same
period cut into rounds: a burst of load on the machine then falls on both, and the rounds show the
noise. The UI process's time is also given per thread (by thread name, the main thread as "main"),
which says where it goes; to look inside a thread, profile the process while it idles:
  perf record -e cpu-clock -F 2000 --call-graph dwarf -p PID -- sleep 120
(Debian's WebKit library names only its public functions; its other frames show as addresses.)

Usage: dbus-run-session -- /usr/bin/python3 bench/shell/bench_shell.py BUNDLE_DIR [IDLE_SECONDS]
       /usr/bin/python3 bench/shell/bench_shell.py --version-only BUNDLE_DIR [NAME=PROGRAM ...]
       dbus-run-session -- /usr/bin/python3 bench/shell/bench_shell.py --hidden-only IDLE_SECONDS \
           NAME=BUNDLE_DIR ...
The third form runs only the hidden phase, for each bundle in turn (two builds of brisel, for
one), and prints the PSS of all processes shown and hidden. The second form measures only the `--version` rows, with more programs beside (another build of
brisel, for one). The floor program is the build's bench/shell/webkit_floor beside BUNDLE_DIR, or
BRISEL_FLOOR_PROGRAM. No display is given to these runs, so brisel never reaches a running copy.
Paint times are observed from outside by reading the X server's screen, polled as fast as that
goes (a few hundredths of a second here): that is their resolution. Each launch and each "Open
cockpit" is repeated and the median reported; the launches go round by round, each row once a
round, so that a drift in the machine's speed over the run falls on both programs alike.
Brisel's page is released after a shortened delay (RELEASE_DELAY_MS, through
BRISEL_PAGE_RELEASE_DELAY), so the hidden phase does not wait minutes.
"""

import json
import os
import re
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
from panel import MENU_IFACE, Panel, call, item_address  # noqa: E402
from gi.repository import GLib  # noqa: E402
from Xlib import X  # noqa: E402

REPO = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SPLASH = (0x15, 0x19, 0x1C)
SPLASH_TEXT_PIXELS = 150  # light grey pixels of the splash's heading and lines (#c9d1d9)
COCKPIT = [(0x0B, 0x0F, 0x14), (0x12, 0x19, 0x23)]  # the reference cockpit's page and panels
CHANGED_PIXELS = 100  # pixels that differ between the picture and the cockpit drawn again
RELEASE_DELAY_MS = 10000
RUNS = 5
VERSION_RUNS = 40  # `--version` runs of each program, round by round
IDLE_ROUNDS = 3  # the idle period is measured in this many equal rounds
WINDOW_SIZE = (1320, 860)  # brisel's window, as its configuration gives it


def grab(xvfb, region=(0, 0, 760, 560)):
    """The screen's pixels in `region` (x, y, w, h): 4 bytes each, blue, green, red, unused."""
    x, y, w, h = region
    return xvfb.x.screen().root.get_image(x, y, w, h, X.ZPixmap, 0xFFFFFFFF).data


def _within(low, high):
    """A byte translation table: 1 for values in [low, high], else 0."""
    return bytes(1 if low <= value <= high else 0 for value in range(256))


def _count_matching(pixels, tables):
    """Pixels whose blue, green and red bytes each pass their table (all in C: slices,
    translations, one AND of three big integers)."""
    planes = [int.from_bytes(pixels[i::4].translate(t), "little") for i, t in enumerate(tables)]
    return (planes[0] & planes[1] & planes[2]).bit_count()


def pixels_near(pixels, rgb, tolerance=6):
    """How many pixels lie within `tolerance` of `rgb` in every channel."""
    r, g, b = rgb
    return _count_matching(pixels, [_within(c - tolerance, c + tolerance) for c in (b, g, r)])


def share_of(pixels, colours):
    return sum(pixels_near(pixels, c) for c in colours) / (len(pixels) // 4)


LIGHT = _within(0x96, 0xFF)


def light_pixels(pixels):
    """Pixels light in all three channels: the splash's text (#c9d1d9); its accent dot is not."""
    return _count_matching(pixels, [LIGHT, LIGHT, LIGHT])


def differing_pixels(a, b):
    """Pixels that differ between two equal-sized grabs (in any of their colour bytes)."""
    n = min(len(a), len(b))
    x = int.from_bytes(a[:n], "little") ^ int.from_bytes(b[:n], "little")
    same = _within(0, 0)
    return n // 4 - _count_matching(x.to_bytes(n, "little"), [same, same, same])


def splash_painted(xvfb):
    """The splash's background and its text."""
    if share_of(grab(xvfb), [SPLASH]) < 0.9:
        return False
    width, height = xvfb.x.screen().width_in_pixels, xvfb.x.screen().height_in_pixels
    return light_pixels(grab(xvfb, (0, 0, width, height))) >= SPLASH_TEXT_PIXELS


def cockpit_painted(xvfb):
    return share_of(grab(xvfb), COCKPIT) >= 0.6


def time_to_paint(start, painted):
    """Seconds from start() to the first look at the screen where painted() holds."""
    begin = time.monotonic()
    process = start()
    try:
        e2e.wait_until(painted, 90, "first paint", interval=0)
        return time.monotonic() - begin, begin, process
    except Exception:
        stop(process)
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


TRACE_LINE = re.compile(r"^brisel-trace (\d+\.\d+) (.+)$")


def kept_pictures(cache_home):
    """The pictures of the splash that brisel kept in the cache folder `cache_home`."""
    folder = os.path.join(cache_home, "com.brisel.desktop")
    try:
        # Whole ones: a picture is written to a temporary name first, then renamed to this.
        return [name for name in os.listdir(folder)
                if name.startswith("start-page-") and name.endswith(".png")]
    except OSError:
        return []


def trace_of(path, begin):
    """{event: seconds after `begin`} from a BRISEL_TRACE output; the first of each event."""
    events = {}
    with open(path, errors="replace") as f:
        for line in f:
            match = TRACE_LINE.match(line.strip())
            if match and match.group(2) not in events:
                events[match.group(2)] = float(match.group(1)) - begin
    return events


def web_processes(pid):
    return [p for p in e2e.descendants(pid) if "WebKitWebProcess" in cmdline(p)]


def count_in(path, text):
    with open(path, errors="replace") as f:
        return f.read().count(text)


def hidden_phase(bundle, home, agent_log, idle_seconds):
    """Brisel on the cockpit with a tray host: PSS and idle CPU shown, then hidden once its page
    is released; then "Open cockpit" → picture shown, → cockpit drawn again, RUNS times."""
    results = {"open picture": [], "open cockpit": [], "new sign-ins": 0}
    panel = Panel()
    xvfb = e2e.Xvfb()
    process = None
    try:
        env = dict(os.environ, DISPLAY=xvfb.name, BRISEL_HOME=home.path,
                   BRISEL_PAGE_RELEASE_DELAY=str(RELEASE_DELAY_MS))
        process = subprocess.Popen([os.path.join(bundle, "brisel")], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        item = panel.wait_for_item(60)
        if not item:
            raise RuntimeError("the tray item did not register")
        e2e.wait_until(lambda: cockpit_painted(xvfb), 90, "the cockpit", interval=0.2)
        fit_windows(xvfb)
        time.sleep(5)
        results["pss shown"] = memory(process.pid)
        results["idle shown"] = idle_side_by_side({"brisel": (process, xvfb)}, idle_seconds)
        window = xvfb.viewable_window("Brisel")
        sign_ins = count_in(agent_log, "cockpit session opened")
        # The panel knows the menu before the user clicks: only the click itself is timed.
        menu_path = panel.properties(item)["Menu"]
        open_id = panel.entry(item, "Open cockpit")[0]
        for run in range(RUNS):
            xvfb.request_close(window)
            e2e.wait_until(lambda: not xvfb.is_viewable(window), 20, "the window to hide")
            e2e.wait_until(lambda: not web_processes(process.pid), RELEASE_DELAY_MS / 1000 + 60,
                           "the page to be released")
            if run == 0:
                time.sleep(5)
                results["pss hidden"] = memory(process.pid)
                if UPDATE_LIBRARIES:
                    results["update libraries hidden"] = libraries_pss(process.pid,
                                                                       UPDATE_LIBRARIES)
                results["idle hidden"] = idle_side_by_side({"brisel": (process, xvfb)},
                                                           idle_seconds)
                # Again once the idle period's pill polls have run: what they bring back in
                # counts too.
                results["pss hidden idled"] = memory(process.pid)
            served = count_in(agent_log, "GET / 200")
            begin = time.monotonic()
            call(panel.bus, item_address(item)[0], menu_path, MENU_IFACE, "Event",
                 GLib.Variant("(isvu)", (open_id, "clicked", GLib.Variant("s", ""), 0)), "()")
            e2e.wait_until(lambda: xvfb.is_viewable(window) and cockpit_painted(xvfb), 30,
                           "the picture of the cockpit", interval=0)
            results["open picture"].append(time.monotonic() - begin)
            picture = grab(xvfb)
            e2e.wait_until(lambda: count_in(agent_log, "GET / 200") > served and
                           cockpit_painted(xvfb) and
                           differing_pixels(grab(xvfb), picture) >= CHANGED_PIXELS, 60,
                           "the cockpit drawn again", interval=0)
            results["open cockpit"].append(time.monotonic() - begin)
            time.sleep(3)
        results["new sign-ins"] = count_in(agent_log, "cockpit session opened") - sign_ins
    finally:
        if process is not None:
            stop(process)
        xvfb.close()
        panel.close()
    return results


def floor_program(bundle):
    """The build's floor program: BRISEL_FLOOR_PROGRAM, else bench/shell/webkit_floor beside the
    bundle."""
    return os.environ.get("BRISEL_FLOOR_PROGRAM") or os.path.join(
        os.path.dirname(bundle), "bench", "shell", "webkit_floor")


def version_times(programs):
    """Seconds from the start of each command line to its exit, VERSION_RUNS each, round by round
    (each program once a round), without a display. (surf -v exits with 1 after its version.)"""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    times = {name: [] for name in programs}
    for argv in programs.values():  # one unmeasured run each: the libraries in the page cache
        subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(VERSION_RUNS):
        for name, argv in programs.items():
            start = time.perf_counter()
            done = subprocess.run(argv, env=env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
            times[name].append(time.perf_counter() - start)
            if done.returncode != 0 and argv[0] != "surf":
                raise RuntimeError(f"{argv} exited with {done.returncode}")
    return times


def version_programs(bundle, extra=()):
    programs = {"brisel": [os.path.join(bundle, "brisel"), "--version"]}
    for item in extra:
        name, _, path = item.partition("=")
        programs[name] = [os.path.abspath(path), "--version"]
    programs["floor"] = [floor_program(bundle), "--version"]
    programs["surf"] = ["surf", "-v"]
    return programs


def report_versions(times):
    median = statistics.median
    floor = median(times["floor"])
    load = " ".join(f"{value:.2f}" for value in os.getloadavg())
    print(f"`--version` → exit, median of {VERSION_RUNS} round by round (load average {load}):")
    print(f"{'  program':44} {'median ms':>10} {'÷ floor':>8} {'target':>7}   runs min–max ms")
    for name, values in times.items():
        target = "≤ 1.05" if name == "brisel" else ""
        print(f"{'  ' + name:44} {median(values) * 1000:10.1f} {median(values) / floor:8.2f} "
              f"{target:>7}   {min(values) * 1000:.1f}–{max(values) * 1000:.1f}")


# Libraries that only the update helper loads (set by --hidden-only): their share of the UI
# process's PSS is reported apart.
UPDATE_LIBRARIES = set()


def libraries_pss(pid, names):
    """KiB of PSS of the mappings of the named files (base names) in process `pid`."""
    total, current = 0, None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            fields = line.split()
            if fields and re.match(r"^[0-9a-f]+-[0-9a-f]+$", fields[0]):
                current = os.path.basename(fields[5]) if len(fields) > 5 else None
            elif fields and fields[0] == "Pss:" and current in names:
                total += int(fields[1])
    return total


def hidden_only(idle_seconds, bundles):
    load = " ".join(f"{value:.2f}" for value in os.getloadavg())
    rows = {}
    for item in bundles:
        path = item.partition("=")[2]
        helper = os.path.join(path, "brisel-update")
        if os.path.exists(helper):
            UPDATE_LIBRARIES.update(e2e.shared_libraries(helper) -
                                    e2e.shared_libraries(os.path.join(path, "brisel")))
    for item in bundles:
        name, _, path = item.partition("=")
        workdir = tempfile.mkdtemp(prefix="brisel-bench-")
        try:
            home = e2e.AgentHome(workdir)
            agent = start_agent(os.path.abspath(path), home)
            try:
                print(f"measuring {name} hidden", file=sys.stderr, flush=True)
                rows[name] = hidden_phase(os.path.abspath(path), home,
                                          os.path.join(home.path, "bench-agent.log"), idle_seconds)
            finally:
                agent.kill()
                agent.wait()
        finally:
            shutil.rmtree(workdir, ignore_errors=True)
    print(f"PSS of all processes (MiB), one run each, in turn (load average before {load}, "
          f"after {' '.join(f'{value:.2f}' for value in os.getloadavg())}):")
    print(f"{'  build':24} {'shown':>8} {'hidden':>8} {'hidden, idled':>14}   UI process hidden, "
          f"of it the update helper's {len(UPDATE_LIBRARIES)} libraries")
    for name, hidden in rows.items():
        ui = ("ui", hidden["pss hidden"].get("ui", 0))
        print(f"{'  ' + name:24} {sum(hidden['pss shown'].values()) / 1024:8.1f} "
              f"{sum(hidden['pss hidden'].values()) / 1024:8.1f} "
              f"{sum(hidden['pss hidden idled'].values()) / 1024:14.1f}   "
              f"{ui[1] / 1024:.1f}, {hidden.get('update libraries hidden', 0) / 1024:.2f}")


def main():
    if sys.argv[1] == "--hidden-only":
        hidden_only(float(sys.argv[2]), sys.argv[3:])
        return
    if sys.argv[1] == "--version-only":
        bundle = os.path.abspath(sys.argv[2])
        report_versions(version_times(version_programs(bundle, sys.argv[3:])))
        return
    bundle = os.path.abspath(sys.argv[1])
    idle_seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 120.0
    workdir = tempfile.mkdtemp(prefix="brisel-bench-")
    results = {"trace": [], "trace first": []}
    print("measuring --version", file=sys.stderr, flush=True)
    results["version"] = version_times(version_programs(bundle))
    try:
        # A bundle whose agent never answers keeps brisel on its splash page.
        splash_bundle = e2e.bundle_with_runtime(bundle, os.path.join(workdir, "splash-bundle"),
                                                e2e.SILENT_RUNTIME)
        os.makedirs(os.path.join(workdir, "splash"))
        splash_home = e2e.AgentHome(os.path.join(workdir, "splash"))
        splash_file = "file://" + os.path.join(REPO, "ui", "index.html")

        home = e2e.AgentHome(workdir)
        agent_log = os.path.join(home.path, "bench-agent.log")
        agent = start_agent(bundle, home)
        try:
            # What each program is started with, per page: the command line and the agent home.
            commands = {
                "splash": {"brisel": lambda: ([os.path.join(splash_bundle, "brisel")], splash_home),
                           "surf": lambda: (["surf", splash_file], splash_home)},
                "cockpit": {"brisel": lambda: ([os.path.join(bundle, "brisel")], home),
                            "surf": lambda: (["surf", login_address(bundle, home)], home)},
            }
            trace_path = os.path.join(workdir, "trace.txt")

            def launcher(x, argv, agent_home, trace=False, cache=None):
                def start():
                    cache_home = cache or tempfile.mkdtemp(prefix="cache-", dir=workdir)
                    env = dict(os.environ, DISPLAY=x.name, BRISEL_HOME=agent_home.path,
                               XDG_CACHE_HOME=cache_home)
                    err = subprocess.DEVNULL
                    if trace:
                        env["BRISEL_TRACE"] = "1"
                        err = open(trace_path, "wb")
                    try:
                        return subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL,
                                                stderr=err)
                    finally:
                        if trace:
                            err.close()
                return start

            # One unmeasured start of each fills its cache folder, as any earlier start would
            # have on a user's machine: brisel's picture of the splash, surf's (GL) shader cache.
            caches = {program: os.path.join(workdir, f"cache-{program}")
                      for program in ("brisel", "surf")}
            for program, page, ready in (
                    ("brisel", "splash", lambda _: kept_pictures(caches["brisel"])),
                    ("surf", "cockpit", cockpit_painted)):
                prime = e2e.Xvfb()
                try:
                    process = launcher(prime, *commands[page][program](), cache=caches[program])()
                    e2e.wait_until(lambda: ready(prime), 90, f"{program} started once")
                    stop(process)
                finally:
                    prime.close()

            # Round by round, each row launched once a round: a drift in the machine's speed
            # over the run (a cache warming, a neighbour's load) falls on every row alike.
            rows = (("splash first", "brisel"), ("splash", "brisel"), ("splash", "surf"),
                    ("cockpit", "brisel"), ("cockpit", "surf"))
            for round_number in range(RUNS):
                print(f"measuring launches, round {round_number + 1} of {RUNS}", file=sys.stderr,
                      flush=True)
                for label, program in rows:
                    painted = cockpit_painted if label == "cockpit" else splash_painted
                    page = "cockpit" if label == "cockpit" else "splash"
                    cache = None if label == "splash first" else caches[program]
                    times = results.setdefault(f"{label} {program}", [])
                    xvfb = e2e.Xvfb()
                    try:
                        traced = page == "splash" and program == "brisel"
                        seconds, begin, process = time_to_paint(
                            launcher(xvfb, *commands[page][program](), trace=traced,
                                     cache=cache),
                            lambda: painted(xvfb))
                        times.append(seconds)
                        if traced:
                            trace = trace_of(trace_path, begin)
                            trace["splash text seen on screen"] = seconds
                            results["trace first" if label == "splash first"
                                    else "trace"].append(trace)
                        if label == "cockpit" and len(times) == RUNS:
                            # Memory with the cockpit shown, after it settles, each program
                            # alone (libraries shared with the other would halve its share).
                            fit_windows(xvfb)
                            time.sleep(5)
                            results[f"pss {program}"] = memory(process.pid)
                        stop(process)
                    finally:
                        xvfb.close()

            print("measuring idle CPU, both at once", file=sys.stderr, flush=True)
            running, servers = {}, []
            try:
                for program in ("brisel", "surf"):
                    servers.append(e2e.Xvfb())
                    running[program] = (
                        launcher(servers[-1], *commands["cockpit"][program]())(), servers[-1])
                for program, (_, xvfb) in running.items():
                    e2e.wait_until(lambda: cockpit_painted(xvfb), 90,
                                   f"the cockpit in {program}", interval=0.2)
                    fit_windows(xvfb)
                time.sleep(5)
                results["idle"] = idle_side_by_side(running, idle_seconds)
            finally:
                for process, _ in running.values():
                    stop(process)
                for xvfb in servers:
                    xvfb.close()

            print("measuring brisel hidden, and Open cockpit", file=sys.stderr, flush=True)
            results["hidden"] = hidden_phase(bundle, home, agent_log, idle_seconds)
        finally:
            agent.kill()
            agent.wait()
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    report(results, idle_seconds)


def report(results, idle_seconds):
    median = statistics.median
    report_versions(results["version"])
    print(f"{'measure':44} {'brisel':>14} {'surf':>14} {'ratio':>7} {'target':>7}")
    for label, what, target in [("splash", "launch → splash text painted (median s)", 0.6),
                                ("splash first", "  brisel's first start, no picture kept", 0.6),
                                ("cockpit", "launch → cockpit painted, agent up (median s)", 0.7)]:
        b, s = results[f"{label} brisel"], results[f"{label.split()[0]} surf"]
        print(f"{what:44} {median(b):14.2f} {median(s):14.2f} {median(b) / median(s):7.2f} "
              f"{'≤ ' + str(target):>7}")
        print(f"{'  runs':44} {' '.join(f'{t:.2f}' for t in b):>14} "
              f"{' '.join(f'{t:.2f}' for t in s):>14}")
    for key, which in (("trace", "later starts"), ("trace first", "first start")):
        print(f"brisel's launch, {which}, median seconds after the launch (BRISEL_TRACE):")
        traces = results[key]
        events = []
        for trace in traces:
            for event in trace:
                if event not in events:
                    events.append(event)
        for event in sorted(events, key=lambda e: median([t.get(e, 0.0) for t in traces])):
            values = [t[event] for t in traces if event in t]
            print(f"  {event:42} {median(values):14.3f}")
    pb, ps = results["pss brisel"], results["pss surf"]
    print(f"{'PSS total, cockpit shown (MiB)':44} {sum(pb.values()) / 1024:14.1f} "
          f"{sum(ps.values()) / 1024:14.1f}")
    for name in sorted(set(pb) | set(ps)):
        print(f"{'  ' + name:44} {pb.get(name, 0) / 1024:14.1f} {ps.get(name, 0) / 1024:14.1f}")
    idle = results["idle"]

    def row(what, key):
        print(f"{what:44} {median(idle['brisel'][key]):14.3f} "
              f"{median(idle['surf'][key]):14.3f}")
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

    hidden = results["hidden"]
    print(f"Brisel hidden to the tray, page released after {RELEASE_DELAY_MS / 1000:.0f} s "
          "(one run, its own X server and tray host):")
    shown_pss = sum(hidden["pss shown"].values())
    for key, when in (("pss hidden", "5 s after the release"),
                      ("pss hidden idled", "after the hidden idle period")):
        hidden_pss = sum(hidden[key].values())
        print(f"{'  PSS all processes, shown → hidden (MiB)':44} {shown_pss / 1024:8.1f} → "
              f"{hidden_pss / 1024:.1f}   ratio {hidden_pss / shown_pss:.2f} (target ≤ 0.5), "
              f"{when}")
        for name in sorted(set(hidden["pss shown"]) | set(hidden[key])):
            print(f"{'    ' + name:44} {hidden['pss shown'].get(name, 0) / 1024:8.1f} → "
                  f"{hidden[key].get(name, 0) / 1024:.1f}")
    for state in ("shown", "hidden"):
        runs = hidden[f"idle {state}"]["brisel"]
        total = [u + e for u, e in zip(runs["ui"], runs["engine"])]
        print(f"{'  idle CPU all processes, ' + state + ' (%)':44} {median(total):8.3f}   "
              f"UI {median(runs['ui']):.3f}, engine {median(runs['engine']):.3f}"
              + ("   (target ≤ 0.03, engine 0)" if state == "hidden" else ""))
    print(f"{'  Open cockpit → picture shown (median s)':44} {median(hidden['open picture']):8.2f}"
          f"   runs {' '.join(f'{t:.2f}' for t in hidden['open picture'])} (target ≤ 0.1)")
    print(f"{'  Open cockpit → cockpit drawn (median s)':44} {median(hidden['open cockpit']):8.2f}"
          f"   runs {' '.join(f'{t:.2f}' for t in hidden['open cockpit'])} (target ≤ 1.0)")
    print(f"{'  new sign-ins over the Open cockpit runs':44} {hidden['new sign-ins']:8d}")


if __name__ == "__main__":
    main()
