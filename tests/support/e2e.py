"""Shared helpers for end-to-end tests of the real brisel binary.

Run under a private session bus (`dbus-run-session -- /usr/bin/python3 ...`). Each test gets its
own X server (Xvfb on a display it picks itself), its own agent home and a free loopback port.
Everything is observed from outside: X11 window state, screenshots, the agent's log and files,
the process table. Every wait polls for a state with a deadline; nothing sleeps and hopes.
"""

import contextlib
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.request

from gi.repository import GLib

from Xlib import X, XK, display as xdisplay, protocol
from Xlib.ext import xtest


class Timeout(AssertionError):
    pass


def eventually(predicate, timeout, interval=0.1):
    """Polls `predicate` until it returns a true value, which is returned; after `timeout` seconds
    its last (false) value is returned instead, for checks that report a failure and go on. While
    it waits, the calling thread's GLib main context is served, so that D-Bus signals subscribed
    there arrive meanwhile."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > deadline:
            return value
        context.iteration(False)
        time.sleep(interval)


def wait_until(predicate, timeout, what, interval=0.1):
    """The first true value of `predicate` within `timeout` seconds; fails naming `what` after."""
    value = eventually(predicate, timeout, interval)
    if not value:
        raise Timeout(f"timed out after {timeout} s waiting for {what}")
    return value


def pause(seconds):
    """Lets `seconds` pass while the session bus's signals are served: for a check that something
    does not happen."""
    eventually(lambda: False, seconds)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def http_ok(port, path="/health"):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=2) as answer:
            return answer.status == 200
    except Exception:
        return False


def pid_alive(pid):
    """True while the process exists and is not a zombie."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        return state not in ("Z", "X")
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return False


def command_line(pid):
    """The arguments a process was started with ([] once it is gone)."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return [a.decode(errors="replace") for a in f.read().split(b"\0")[:-1]]
    except OSError:
        return []


def processes_with_cmdline(fragment):
    """Live process ids whose command line (its arguments joined by spaces) contains `fragment`."""
    return [int(entry) for entry in os.listdir("/proc")
            if entry.isdigit() and fragment in " ".join(command_line(entry)) and pid_alive(int(entry))]


def descendants(pid):
    """Every process below `pid`, children first."""
    found, frontier = [], [pid]
    while frontier:
        parent = frontier.pop()
        try:
            with open(f"/proc/{parent}/task/{parent}/children") as f:
                kids = [int(p) for p in f.read().split()]
        except OSError:
            kids = []
        found += kids
        frontier += kids
    return found


def command_name(pid):
    """The process's name as the kernel keeps it ("?" once it is gone)."""
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def cpu_seconds(pid, task=None):
    """CPU time of a process (its live threads) or of one of its threads so far, from the
    scheduler's run time in nanoseconds. The user + system times in /proc/PID/stat count whole
    clock ticks (10 ms), far too coarse for an idle process over a few minutes. Over a period,
    use cpu_snapshot and cpu_used: threads come and go."""
    tasks = [task] if task is not None else os.listdir(f"/proc/{pid}/task")
    total = 0
    for t in tasks:
        try:
            with open(f"/proc/{pid}/task/{t}/schedstat") as f:
                total += int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            if task is not None or t == str(pid):
                raise ProcessLookupError(pid)  # the process (or the asked thread) is gone
    return total / 1e9


def cpu_snapshot(pids):
    """{(pid, thread): CPU seconds so far} of every live thread of the given processes."""
    snapshot = {}
    for pid in pids:
        try:
            tasks = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for task in tasks:
            try:
                snapshot[(pid, task)] = cpu_seconds(pid, task)
            except OSError:
                continue
    return snapshot


def cpu_used(before, after):
    """CPU seconds used between two snapshots: each thread's growth, a new thread's whole time.
    A thread that ended in between is missing from `after`; its last share is not counted."""
    return sum(max(0.0, seconds - before.get(key, 0.0)) for key, seconds in after.items())


def pss_kib(pid):
    """Proportional set size of a process, in KiB (0 when it is gone)."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def environ_of(pid):
    """The environment of a process; empty when it has ended (or is another user's) meanwhile."""
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            pairs = [item.split(b"=", 1) for item in f.read().split(b"\0") if b"=" in item]
    except OSError:
        return {}
    return {k.decode(): v.decode(errors="replace") for k, v in pairs}


def processes_on_home(fragment, home):
    """Live processes whose command line holds `fragment` and that run on the agent home `home`
    (their BRISEL_HOME), in order of their ids."""
    return sorted(pid for pid in processes_with_cmdline(fragment)
                  if environ_of(pid).get("BRISEL_HOME") == home.path)


def daemons_of(home, started_by=None):
    """The agent daemons ("nimbrad.mjs start") running for the agent home `home`; with
    `started_by` (a process id), only those that this process started. The short agent commands
    the program runs come and go and are not counted."""
    return [pid for pid in processes_on_home("nimbrad.mjs start", home)
            if started_by is None or environ_of(pid).get("NIMBRA_PARENT_PID") == str(started_by)]


def colour_share(path, rgb, region=None, tolerance=6):
    """The share of pixels (in `region` = (x, y, w, h), else the whole image) within
    `tolerance` of colour `rgb`, from ImageMagick's colour histogram."""
    args = ["convert", path]
    if region:
        x, y, w, h = region
        args += ["-crop", f"{w}x{h}+{x}+{y}", "+repage"]
    args += ["-depth", "8", "-format", "%c", "histogram:info:-"]
    text = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    total = hits = 0
    r0, g0, b0 = rgb
    for line in text.splitlines():
        # "   12345: (21,25,28) #15191C srgb(21,25,28)"
        count, _, rest = line.partition(":")
        try:
            channels = rest.split("(", 1)[1].split(")", 1)[0].split(",")
            r, g, b = (int(float(c)) for c in channels[:3])
            n = int(count)
        except (IndexError, ValueError):
            continue
        total += n
        if abs(r - r0) <= tolerance and abs(g - g0) <= tolerance and abs(b - b0) <= tolerance:
            hits += n
    return hits / total if total else 0.0


class Xvfb:
    """A private X server; picks a free display itself (-displayfd)."""

    def __init__(self, width=1600, height=1000):
        read_fd, write_fd = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp"],
            pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as r:
            number = r.readline().strip()
        if not number:
            self.process.kill()
            raise RuntimeError("Xvfb did not start")
        self.name = f":{number}"
        self.x = xdisplay.Display(self.name)

    def close(self):
        with contextlib.suppress(Exception):
            self.x.close()
        self.process.terminate()
        with contextlib.suppress(subprocess.TimeoutExpired):
            self.process.wait(timeout=10)

    # ---- windows (no window manager: application windows are children of the root) ----

    def windows_titled(self, title):
        found = []
        root = self.x.screen().root
        net_wm_name = self.x.intern_atom("_NET_WM_NAME")
        utf8 = self.x.intern_atom("UTF8_STRING")
        for window in root.query_tree().children:
            try:
                prop = window.get_full_property(net_wm_name, utf8)
                name = prop.value.decode() if prop else window.get_wm_name()
            except Exception:
                continue
            if name == title:
                found.append(window)
        return found

    def is_viewable(self, window):
        try:
            return window.get_attributes().map_state == X.IsViewable
        except Exception:
            return False

    def viewable_window(self, title):
        for window in self.windows_titled(title):
            if self.is_viewable(window):
                return window
        return None

    def geometry(self, window):
        g = window.get_geometry()
        return g.width, g.height

    def min_size_hint(self, window):
        hints = window.get_wm_normal_hints()
        return hints.min_width, hints.min_height

    def request_close(self, window):
        """What a window manager sends when the user closes a window: WM_DELETE_WINDOW."""
        protocols = self.x.intern_atom("WM_PROTOCOLS")
        delete = self.x.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(
            window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(event)
        self.x.flush()

    def _keycode(self, name):
        return self.x.keysym_to_keycode(XK.string_to_keysym(name))

    def _holding(self, modifiers, press, release):
        """Sends the `press` and `release` events (XTEST) with keys such as "Control_L" held."""
        held = [self._keycode(k) for k in modifiers]
        for code in held:
            xtest.fake_input(self.x, X.KeyPress, code)
        xtest.fake_input(self.x, press[0], press[1])
        xtest.fake_input(self.x, release[0], release[1])
        for code in reversed(held):
            xtest.fake_input(self.x, X.KeyRelease, code)
        self.x.sync()

    def click(self, x, y, button=1, modifiers=()):
        """A real pointer click at root coordinates, with `modifiers` held."""
        xtest.fake_input(self.x, X.MotionNotify, x=x, y=y)
        self._holding(modifiers, (X.ButtonPress, button), (X.ButtonRelease, button))

    def key(self, name, modifiers=()):
        """A real key press and release, with `modifiers` held."""
        code = self._keycode(name)
        self._holding(modifiers, (X.KeyPress, code), (X.KeyRelease, code))

    # ---- screenshots ----

    def screenshot(self, path):
        subprocess.run(["import", "-display", self.name, "-window", "root", path], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return path

    def colour_share(self, path, rgb, region=None, tolerance=6):
        return colour_share(path, rgb, region, tolerance)


class AgentHome:
    """A temporary agent home (BRISEL_HOME) whose config.json names a free port."""

    def __init__(self, root, port=None, with_config=True):
        self.path = os.path.join(root, "home")
        os.makedirs(self.path)
        self.port = port or free_port()
        if with_config:
            with open(self.config, "w") as f:
                json.dump({"mode": "demo", "port": self.port,
                           "secrets": {"pill_token": "e2e-token"}}, f)

    @property
    def config(self):
        return os.path.join(self.path, "config.json")

    @property
    def log(self):
        return os.path.join(self.path, "logs", "desktop-daemon.log")

    def requested_pages(self):
        """The pages a stand-in agent (tests/e2e-shell/fake_agent.py) served from this home, in
        order; the shell's own probes left out."""
        return [p for p in file_lines(os.path.join(self.path, "requests.log"))
                if p not in ("/health", "/pill")]

    def log_text(self):
        try:
            with open(self.log, errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""


class DefaultHandlerRecorder:
    """Makes a recorder the desktop's default handler for http, https and mailto (through the
    XDG files that GIO reads), so that links the program opens "in the default browser" are
    written to a file instead, with the value of GDK_GL each opening saw ("unset" without one).
    Pass `env` to the program."""

    def __init__(self, root):
        self.opened_path = os.path.join(root, "opened.txt")
        self.gdk_gl_path = os.path.join(root, "opened-gdk-gl.txt")
        data = os.path.join(root, "xdg-data")
        config = os.path.join(root, "xdg-config")
        os.makedirs(os.path.join(data, "applications"))
        os.makedirs(config)
        recorder = os.path.join(root, "record-url")
        with open(recorder, "w") as f:
            f.write(f"#!/bin/sh\nprintf '%s\\n' \"${{GDK_GL-unset}}\" >> '{self.gdk_gl_path}'\n"
                    f"printf '%s\\n' \"$1\" >> '{self.opened_path}'\n")
        os.chmod(recorder, 0o755)
        with open(os.path.join(data, "applications", "e2e-recorder.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Recorder\n"
                    f"Exec={recorder} %u\nNoDisplay=true\n"
                    "MimeType=x-scheme-handler/http;x-scheme-handler/https;"
                    "x-scheme-handler/mailto;\n")
        defaults = ("[Default Applications]\n"
                    "x-scheme-handler/http=e2e-recorder.desktop\n"
                    "x-scheme-handler/https=e2e-recorder.desktop\n"
                    "x-scheme-handler/mailto=e2e-recorder.desktop\n")
        for folder in (config, os.path.join(data, "applications")):
            with open(os.path.join(folder, "mimeapps.list"), "w") as f:
                f.write(defaults)
        self.env = {"XDG_DATA_HOME": data, "XDG_CONFIG_HOME": config,
                    "XDG_DATA_DIRS": data + ":/usr/share", "XDG_CONFIG_DIRS": config}

    def opened(self):
        return file_lines(self.opened_path)

    def gdk_gl_seen(self):
        return file_lines(self.gdk_gl_path)


def copy_bundle(bundle, destination):
    """A copy of the install tree (brisel, node, resources) that a test may alter."""
    shutil.copytree(bundle, destination, symlinks=True)
    return destination


def bundle_with_runtime(bundle, destination, runtime):
    """A copy of the install tree whose agent runtime `node` is replaced by the executable text
    `runtime` (the agent script stays, so it still passes the integrity check)."""
    copy_bundle(bundle, destination)
    node = os.path.join(destination, "node")
    os.remove(node)
    with open(node, "w") as f:
        f.write(runtime)
    os.chmod(node, 0o755)
    return destination


# A runtime that never answers: the program stays on its splash page.
SILENT_RUNTIME = "#!/bin/sh\nexec sleep 600\n"


class Brisel:
    """The real binary, started with a display, a session bus (inherited) and an agent home.
    With no X server (`xvfb` None), `extra_env` names the display, e.g. a Wayland one."""

    def __init__(self, executable, xvfb, home, workdir, extra_env=None, args=()):
        env = dict(os.environ)
        # A private cache: the picture of the splash kept there by one run never shows in another.
        env.update({"BRISEL_HOME": home.path, "NO_AT_BRIDGE": "1",
                    "XDG_CACHE_HOME": os.path.join(workdir, "cache")})
        env.pop("NIMBRA_HOME", None)
        env.pop("WAYLAND_DISPLAY", None)
        if xvfb is not None:
            env["DISPLAY"] = xvfb.name
        env.update(extra_env or {})
        self.output_path = os.path.join(workdir, "brisel.out")
        self._output = open(self.output_path, "wb")
        self.process = subprocess.Popen([executable, *args], env=env, cwd=workdir,
                                        stdout=self._output, stderr=subprocess.STDOUT)
        self.pid = self.process.pid

    def alive(self):
        return self.process.poll() is None

    def quit(self, timeout=20):
        """Ends the program through its exit path (SIGTERM ends the event loop in order)."""
        if self.alive():
            self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(timeout=timeout)
        finally:
            self._output.close()

    def end(self, timeout=30):
        """The exit status once the program has ended, ending it through its exit path first if it
        still runs (so that a sanitizer build's leak check runs); None if that path hung and the
        program had to be killed."""
        try:
            return self.quit(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            return None

    def kill(self):
        if self.alive():
            self.process.kill()
            self.process.wait()
        self._output.close()

    def output(self):
        with open(self.output_path, errors="replace") as f:
            return f.read()


@contextlib.contextmanager
def session():
    """A temporary folder and a private X server, both cleaned up."""
    workdir = tempfile.mkdtemp(prefix="brisel-e2e-")
    xvfb = Xvfb()
    try:
        yield workdir, xvfb
    finally:
        xvfb.close()
        shutil.rmtree(workdir, ignore_errors=True)


def kill_pid(pid):
    with contextlib.suppress(ProcessLookupError):
        os.kill(pid, signal.SIGKILL)


def shared_libraries(program):
    """The file names of the shared libraries `program` loads, as the dynamic loader finds them."""
    listing = subprocess.run(["ldd", program], capture_output=True, text=True, check=True).stdout
    return {os.path.basename(line.split("=>")[1].split()[0]) for line in listing.splitlines()
            if "=>" in line and line.split("=>")[1].split()}


def file_lines(path):
    """The lines of a text file (none while it does not exist)."""
    try:
        with open(path) as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def json_lines(path):
    """The JSON documents of a file written one a line (none while it does not exist)."""
    try:
        with open(path) as f:
            return [json.loads(line) for line in f if line.strip()]
    except FileNotFoundError:
        return []


class NotificationServer:
    """The desktop's notification service, played by tests/support/notification_server.py on the
    session bus: records what the program shows and clicks an action as the user would."""

    def __init__(self, workdir, actions=True):
        self.record = os.path.join(workdir, "notifications.jsonl")
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "notification_server.py")
        args = ["/usr/bin/python3", script, self.record] + ([] if actions else ["--no-actions"])
        self.process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: os.path.exists(self.record + ".ready"), 30, "the notification service")

    def shown(self):
        """Every notification shown so far, as dicts (id, app, summary, body, actions, ...)."""
        return json_lines(self.record)

    def summaries(self):
        return [n["summary"] for n in self.shown()]

    def closed(self):
        """The ids of the notifications a program asked to close (CloseNotification), in order."""
        return [c["id"] for c in json_lines(self.record + ".closed")]

    def alive(self):
        return self.process.poll() is None

    def invoke(self, notification_id, action):
        subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications",
                        "--object-path", "/org/freedesktop/Notifications",
                        "--method", "org.brisel.TestNotifications.InvokeAction",
                        str(notification_id), action],
                       check=True, stdout=subprocess.DEVNULL, timeout=30)

    def close(self):
        self.process.terminate()
        with contextlib.suppress(subprocess.TimeoutExpired):
            self.process.wait(timeout=10)


class Dunst:
    """Debian's notification daemon, dunst, drawing on `xvfb` and owning the session bus's
    notification service; every notice it shows is recorded by a rule's script (summary, body and
    urgency, one JSON line each), and `dunstctl` acts as the user."""

    def __init__(self, workdir, xvfb):
        self.record = os.path.join(workdir, "dunst-shown.jsonl")
        recorder = os.path.join(workdir, "dunst-record.py")
        with open(recorder, "w") as f:
            f.write("#!/usr/bin/python3\nimport json, os, sys\n"
                    f"with open({self.record!r}, 'a') as f:\n"
                    "    f.write(json.dumps({'app': sys.argv[1], 'summary': sys.argv[2],"
                    " 'body': sys.argv[3], 'urgency': sys.argv[5], 'icon': os.environ.get('DUNST_ICON_PATH'),"
                    " 'desktop_entry': os.environ.get('DUNST_DESKTOP_ENTRY')}) + '\\n')\n")
        os.chmod(recorder, 0o755)
        config = os.path.join(workdir, "dunstrc")
        with open(config, "w") as f:
            f.write(f"[global]\nfont = Monospace 8\n\n[record]\nsummary = \"*\"\nscript = {recorder}\n")
        env = dict(os.environ, DISPLAY=xvfb.name)
        env.pop("WAYLAND_DISPLAY", None)
        self.process = subprocess.Popen(["dunst", "-config", config], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: self.ctl("is-paused") == "false", 30, "dunst on the session bus")

    def ctl(self, *args):
        done = subprocess.run(["dunstctl", *args], capture_output=True, text=True, timeout=30)
        return done.stdout.strip() if done.returncode == 0 else None

    def shown(self):
        return json_lines(self.record)

    def displayed(self):
        return int(self.ctl("count", "displayed") or 0)

    def close(self):
        self.process.terminate()
        with contextlib.suppress(subprocess.TimeoutExpired):
            self.process.wait(timeout=10)


def clipboard_text(display_name):
    """The text on the CLIPBOARD selection of an X display, as another application reads it."""
    program = ("import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk, Gdk; "
               "print(Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text() or '', end='')")
    result = subprocess.run(["/usr/bin/python3", "-c", program], capture_output=True, text=True,
                            env=dict(os.environ, DISPLAY=display_name), timeout=30)
    return result.stdout


def page_text(xvfb, window):
    """The text of the page a window shows, as a user gets it: a click into the page, Ctrl+A,
    Ctrl+C, then the clipboard."""
    origin = window.translate_coords(xvfb.x.screen().root, 0, 0)
    xvfb.click(-origin.x + 20, -origin.y + 20)
    xvfb.key("a", modifiers=["Control_L"])
    xvfb.key("c", modifiers=["Control_L"])
    return clipboard_text(xvfb.name)
def desktop_entry_value(path, key):
    """The value of `key` in a desktop entry file (the first such line), or None."""
    with open(path) as f:
        for line in f:
            if line.startswith(key + "="):
                return line.rstrip("\n").split("=", 1)[1]
    return None
