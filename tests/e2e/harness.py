"""Drives the real vantrell_uploader from outside, the way a user does.

Each scenario gets its own X display (Xvfb), a private session bus that can
start the accessibility bus and nothing else (no keyring, no notification
daemon), the reference service on an ephemeral loopback port and a fresh
profile. Widgets are found in the accessibility tree by role and name; the
pointer and the keyboard are real X events sent by xdotool.

Every check prints one line. Screenshots and the program's output stay in the
scenario's artefact folder.
"""

import hashlib
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request
import zlib

SCREEN_W, SCREEN_H = 1280, 800
A11Y_SERVICE = "/usr/share/dbus-1/services/org.a11y.Bus.service"

# Qt prints a few lines on every start under Xvfb; anything else repeated this
# often is a fault of its own.
WARNING_REPEAT_LIMIT = 10


class CheckFailed(Exception):
    pass


def _die_with_parent():
    # Nothing of a scenario outlives it, even when the runner is killed.
    import ctypes
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


_STARTED = time.time()


def log(text):
    print("[%5.1fs] %s" % (time.time() - _STARTED, text), flush=True)


def norm(text):
    """Lower case, letters and digits only: names match across punctuation changes."""
    return re.sub(r"[\W_]+", "", (text or "").lower())


def sha256_file(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        while True:
            block = f.read(1 << 20)
            if not block:
                break
            digest.update(block)
    return digest.hexdigest()


def write_png(path, width, height, rgb):
    rows = b"".join(b"\0" + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows, 3)))
        f.write(chunk(b"IEND", b""))


class Shot:
    """One screenshot: width, height and packed RGB bytes."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def region(self, x, y, w, h):
        x0, y0 = max(0, int(x)), max(0, int(y))
        x1, y1 = min(self.width, int(x + w)), min(self.height, int(y + h))
        out = bytearray()
        for row in range(y0, y1):
            start = (row * self.width + x0) * 3
            out += self.rgb[start:start + (x1 - x0) * 3]
        return bytes(out)

    def changed_fraction(self, other, rect, threshold=24):
        a, b = self.region(*rect), other.region(*rect)
        if not a or len(a) != len(b):
            return 0.0
        changed = 0
        pixels = len(a) // 3
        for i in range(0, len(a), 3):
            if (abs(a[i] - b[i]) + abs(a[i + 1] - b[i + 1]) + abs(a[i + 2] - b[i + 2])) > threshold:
                changed += 1
        return changed / pixels

    def distinct_colours(self, rect, step=7):
        data = self.region(*rect)
        seen = set()
        for i in range(0, len(data) - 2, 3 * step):
            seen.add((data[i] >> 4, data[i + 1] >> 4, data[i + 2] >> 4))
        return len(seen)


def parse_ppm(data):
    # P6 <w> <h> <max>\n<bytes>
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    if fields[0] != b"P6" or fields[3] != b"255":
        raise RuntimeError("screenshot is not an 8-bit PPM image")
    width, height = int(fields[1]), int(fields[2])
    return Shot(width, height, data[pos:pos + width * height * 3])


class Session:
    """The environment of one scenario: display, buses, service, program."""

    def __init__(self, name):
        self.name = name
        self.bin_dir = os.environ["VANTRELL_BIN"]
        self.artifacts = os.path.join(os.environ["VANTRELL_E2E_ARTIFACTS"], name)
        shutil.rmtree(self.artifacts, ignore_errors=True)
        os.makedirs(self.artifacts)
        self.work = tempfile.mkdtemp(prefix="vantrell-e2e-%s." % name)
        self.data_dir = os.path.join(self.work, "service")
        self.profile = os.path.join(self.work, "profile")
        self.sessions_dir = os.path.join(self.work, "sessions")
        for d in (self.data_dir, self.profile, self.sessions_dir):
            os.makedirs(d)
        self.failures = 0
        self.shot_index = 0
        self.program = None
        self.program_runs = 0
        self.program_logs = []
        self.service = None
        # The program talks to the service address it was built with only; each
        # scenario runs in a network namespace of its own, so that port is free.
        server = os.environ.get("VANTRELL_E2E_SERVER", "http://127.0.0.1:8006/vantrell")
        match = re.match(r"^http://127\.0\.0\.1:(\d+)(/[^?#]*)?$", server)
        if not match:
            raise RuntimeError("the build's service address %s is not on 127.0.0.1" % server)
        self.service_port = int(match.group(1))
        self.base_path = (match.group(2) or "/").rstrip("/") or "/"
        self._procs = []
        self.registry = None
        self.app = None
        self.display = None
        self.env = None

    # ---- set-up ------------------------------------------------------------------------
    def start(self):
        self._start_display()
        self._start_bus()
        self.start_service()
        self._write_profile()

    def _claim_display(self):
        """A display number no other scenario uses. In a user namespace Xvfb cannot take
        its own lock file, and a client that finds the socket file of another display with
        the same number would talk to that one."""
        import fcntl
        for number in range(400, 700):
            if os.path.exists("/tmp/.X%d-lock" % number) or os.path.exists("/tmp/.X11-unix/X%d" % number):
                continue
            lock = open(os.path.join(tempfile.gettempdir(), "vantrell-e2e-display-%d.lock" % number), "w")
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except OSError:
                lock.close()
                continue
            self._display_lock = lock
            return number
        raise RuntimeError("no free display number")

    def _start_display(self):
        number = self._claim_display()
        read_fd, write_fd = os.pipe()
        proc = subprocess.Popen(
            ["Xvfb", ":%d" % number, "-displayfd", str(write_fd), "-screen", "0", "%dx%dx24" % (SCREEN_W, SCREEN_H),
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, preexec_fn=_die_with_parent,
            stderr=open(os.path.join(self.artifacts, "xvfb.log"), "wb"))
        os.close(write_fd)
        self._procs.append(proc)
        number = b""
        deadline = time.time() + 30
        while not number.endswith(b"\n"):
            if time.time() > deadline:
                raise RuntimeError("Xvfb did not report its display")
            piece = os.read(read_fd, 16)
            if not piece:
                raise RuntimeError("Xvfb ended before reporting its display")
            number += piece
        os.close(read_fd)
        self.display = ":" + number.decode().strip()

    def _start_bus(self):
        # The bus may activate the accessibility bus launcher and nothing else.
        services = os.path.join(self.work, "bus-services")
        os.makedirs(services)
        shutil.copy(A11Y_SERVICE, services)
        config = os.path.join(self.work, "session-bus.conf")
        with open(config, "w") as f:
            f.write("""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=%s</listen>
  <auth>EXTERNAL</auth>
  <servicedir>%s</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
""" % (self.work, services))
        base_env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("DBUS_", "AT_SPI", "WAYLAND", "XDG_RUNTIME", "DISPLAY"))}
        base_env["DISPLAY"] = self.display
        # The accessibility bus puts its socket there: one per scenario.
        runtime = os.path.join(self.work, "runtime")
        os.makedirs(runtime, mode=0o700)
        base_env["XDG_RUNTIME_DIR"] = runtime
        read_fd, write_fd = os.pipe()
        proc = subprocess.Popen(
            ["dbus-daemon", "--nofork", "--config-file=" + config, "--print-address=%d" % write_fd],
            pass_fds=(write_fd,), env=base_env, stdout=subprocess.DEVNULL, preexec_fn=_die_with_parent,
            stderr=open(os.path.join(self.artifacts, "dbus.log"), "wb"))
        os.close(write_fd)
        self._procs.append(proc)
        address = b""
        deadline = time.time() + 30
        while not address.endswith(b"\n"):
            if time.time() > deadline:
                raise RuntimeError("dbus-daemon did not report its address")
            piece = os.read(read_fd, 256)
            if not piece:
                raise RuntimeError("dbus-daemon ended before reporting its address")
            address += piece
        os.close(read_fd)
        base_env["DBUS_SESSION_BUS_ADDRESS"] = address.decode().strip()
        self.env = base_env
        # Start the accessibility bus before the program, which asks for it once.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = base_env["DBUS_SESSION_BUS_ADDRESS"]
        os.environ["DISPLAY"] = self.display
        for key in list(os.environ):
            if key.startswith("AT_SPI"):
                del os.environ[key]
        deadline = time.time() + 30
        while True:
            result = subprocess.run(
                ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                 "org.a11y.Bus.GetAddress"], env=base_env, capture_output=True, text=True)
            if result.returncode == 0 and "unix:" in result.stdout:
                break
            if time.time() > deadline:
                raise RuntimeError("the accessibility bus did not start: " + result.stderr)
            time.sleep(0.2)
        import pyatspi  # after the bus exists: it connects on import
        self.registry = pyatspi

    def start_service(self):
        log_path = os.path.join(self.artifacts, "service.log")
        proc = subprocess.Popen(
            [os.path.join(self.bin_dir, "vantrell-devservice"), "--port", str(self.service_port),
             "--base-path", self.base_path, "--data", self.data_dir],
            stdout=subprocess.PIPE, stderr=open(log_path, "ab"), env=self.env, preexec_fn=_die_with_parent)
        line = proc.stdout.readline().decode()
        match = re.search(r"VANTRELL_DEVSERVICE_READY port=(\d+) base=(\S+)", line)
        if not match:
            proc.kill()
            raise RuntimeError("the reference service did not start: " + line)
        self.service = proc
        self.service_port = int(match.group(1))
        self.base_url = match.group(2)
        self.origin = "http://127.0.0.1:%d" % self.service_port

    def stop_service(self):
        if self.service and self.service.poll() is None:
            self.service.send_signal(signal.SIGTERM)
            try:
                self.service.wait(20)
            except subprocess.TimeoutExpired:
                self.service.kill()
                self.service.wait()
        self.service = None

    def _write_profile(self):
        for sub in ("config/Vantrell", "data", "cache", "state", "home"):
            os.makedirs(os.path.join(self.profile, sub), exist_ok=True)
        with open(os.path.join(self.profile, "config/Vantrell/Uploader.conf"), "w") as f:
            f.write("[General]\nzh=false\ntheme=dark\n")

    # ---- the program ------------------------------------------------------------------------
    def launch(self):
        self.program_runs += 1
        env = dict(self.env)
        env.update({
            "HOME": os.path.join(self.profile, "home"),
            "XDG_CONFIG_HOME": os.path.join(self.profile, "config"),
            "XDG_DATA_HOME": os.path.join(self.profile, "data"),
            "XDG_CACHE_HOME": os.path.join(self.profile, "cache"),
            "XDG_STATE_HOME": os.path.join(self.profile, "state"),
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
        })
        log_path = os.path.join(self.artifacts, "program-%d.log" % self.program_runs)
        self.program_logs.append(log_path)
        self.program = subprocess.Popen(
            [os.path.join(self.bin_dir, "vantrell_uploader")], env=env,
            stdout=open(log_path, "wb"), stderr=subprocess.STDOUT, preexec_fn=_die_with_parent)
        self.app = None
        self.app = self.wait_for(self._find_app, 60, "the program in the accessibility tree")
        self.window = self.wait_for(
            lambda: self._first_child_with_role(self.app, "frame"), 30, "the main window")
        return self.program

    def _find_app(self):
        desktop = self.registry.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is None:
                continue
            try:
                if app.get_process_id() == self.program.pid:
                    return app
            except Exception:
                continue
        return None

    def _first_child_with_role(self, node, role):
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None and child.getRoleName() == role:
                return child
        return None

    def kill_program(self):
        self.program.send_signal(signal.SIGKILL)
        self.program.wait()
        self.program = None
        self.app = None
        log("kill: the program was killed (SIGKILL)")

    def close_window(self):
        """Asks the program's top-level windows to close, as a window manager's close button does."""
        self.wait_for(self._send_close, 30, "a window of the program to close")

    def _send_close(self):
        # The display is the scenario's own: every mapped top-level window that
        # takes WM_DELETE_WINDOW is the program's.
        from Xlib import X, display, protocol
        conn = display.Display(self.display)
        protocols = conn.intern_atom("WM_PROTOCOLS")
        delete = conn.intern_atom("WM_DELETE_WINDOW")
        sent = 0
        for window in conn.screen().root.query_tree().children:
            try:
                if window.get_attributes().map_state != X.IsViewable:
                    continue
                if delete not in (window.get_wm_protocols() or []):
                    continue
                event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                                     data=(32, [delete, X.CurrentTime, 0, 0, 0]))
                window.send_event(event)
                sent += 1
            except Exception as error:
                log("close: window %s: %s" % (window.id, error))
        conn.flush()
        conn.close()
        return sent

    def wait_exit(self, timeout=60):
        try:
            return self.program.wait(timeout)
        except subprocess.TimeoutExpired:
            self.program.kill()
            self.program.wait()
            raise CheckFailed("the program did not exit within %d s" % timeout)

    # ---- waiting and finding ------------------------------------------------------------------
    def wait_for(self, probe, timeout, what):
        deadline = time.time() + timeout
        last_error = None
        while True:
            if self.program is not None and self.program.poll() is not None and self.app is not None:
                raise CheckFailed("the program ended (status %s) while waiting for %s"
                                  % (self.program.returncode, what))
            try:
                result = probe()
                if result:
                    return result
            except CheckFailed:
                raise
            except Exception as error:  # the tree changes under us
                last_error = error
            if time.time() > deadline:
                raise CheckFailed("timed out after %d s waiting for %s%s" % (
                    timeout, what, " (%s)" % last_error if last_error else ""))
            time.sleep(0.15)

    def walk(self, node=None, showing_only=True):
        """Every descendant (depth first) that is showing."""
        node = node or self.app
        stack = [node]
        while stack:
            current = stack.pop()
            try:
                count = current.childCount
            except Exception:
                continue
            children = []
            for i in range(count):
                try:
                    child = current.getChildAtIndex(i)
                except Exception:
                    continue
                if child is None:
                    continue
                if showing_only:
                    try:
                        if not child.getState().contains(self.registry.STATE_SHOWING):
                            continue
                    except Exception:
                        continue
                children.append(child)
            for child in reversed(children):
                yield child
                stack.append(child)

    def _matches(self, node, role, name, exact):
        try:
            if role and node.getRoleName() != role:
                return False
            if name is None:
                return True
            texts = [node.name or "", node.description or ""]
        except Exception:
            return False
        want = norm(name)
        for text in texts:
            have = norm(text)
            if (have == want) if exact else (want and want in have):
                return True
        return False

    def find_all(self, role=None, name=None, exact=True, root=None):
        return [n for n in self.walk(root or self.app) if self._matches(n, role, name, exact)]

    def find(self, role=None, name=None, exact=True, root=None, timeout=20):
        what = "%s %r" % (role or "widget", name)
        return self.wait_for(lambda: next(iter(self.find_all(role, name, exact, root)), None),
                             timeout, what)

    def top_container(self, node):
        """The outermost widget below the window frame that holds the node (a page or an overlay)."""
        while node.parent is not None and node.parent.getRoleName() not in ("frame", "dialog", "application"):
            node = node.parent
        return node

    def exists(self, role=None, name=None, exact=True, root=None):
        return bool(self.find_all(role, name, exact, root))

    def texts(self, root=None):
        """Every name and description that is showing (what a user can read)."""
        out = []
        for node in self.walk(root or self.app):
            try:
                for text in (node.name, node.description):
                    if text:
                        out.append(text)
                if node.getRoleName() in ("text", "label"):
                    try:
                        t = node.queryText()
                        value = t.getText(0, -1)
                        if value:
                            out.append(value)
                    except Exception:
                        pass
            except Exception:
                continue
        return out

    def wait_text(self, pattern, timeout=30, root=None):
        regex = re.compile(pattern, re.I)
        return self.wait_for(
            lambda: next((t for t in self.texts(root) if regex.search(t)), None), timeout,
            "text /%s/" % pattern)

    def dump(self, path=None, root=None):
        lines = []
        root = root or self.app

        def visit(node, depth):
            try:
                ext = node.queryComponent().getExtents(self.registry.DESKTOP_COORDS)
                box = "%d,%d %dx%d" % (ext.x, ext.y, ext.width, ext.height)
            except Exception:
                box = "?"
            try:
                showing = node.getState().contains(self.registry.STATE_SHOWING)
                lines.append("%s%s %r desc=%r %s%s" % (
                    "  " * depth, node.getRoleName(), node.name, node.description, box,
                    "" if showing else " (hidden)"))
                for i in range(node.childCount):
                    child = node.getChildAtIndex(i)
                    if child is not None:
                        visit(child, depth + 1)
            except Exception as error:
                lines.append("%s<gone: %s>" % ("  " * depth, error))

        visit(root, 0)
        text = "\n".join(lines)
        if path:
            with open(os.path.join(self.artifacts, path), "w") as f:
                f.write(text + "\n")
        return text

    # ---- input ---------------------------------------------------------------------------------
    def extents(self, node):
        ext = node.queryComponent().getExtents(self.registry.DESKTOP_COORDS)
        return ext.x, ext.y, ext.width, ext.height

    def xdotool(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, check=True,
                       capture_output=True)

    def visible_rect(self, node):
        """The part of the window a node's ancestors leave visible, and the scroll
        viewport: the nearest ancestor smaller than its child."""
        left, top, right, bottom = -10 ** 6, -10 ** 6, 10 ** 6, 10 ** 6
        viewport = None
        child = self.extents(node)
        current = node.parent
        while current is not None:
            try:
                if current.getRoleName() == "application":
                    break
                x, y, w, h = self.extents(current)
            except Exception:
                break
            if w > 0 and h > 0:
                left, top = max(left, x), max(top, y)
                right, bottom = min(right, x + w), min(bottom, y + h)
                if viewport is None and (y > child[1] or y + h < child[1] + child[3]):
                    viewport = (x, y, w, h)
                child = (x, y, w, h)
            current = current.parent
        return (left, top, right, bottom), viewport

    def scroll_into_view(self, node):
        for _ in range(60):
            x, y, w, h = self.extents(node)
            (left, top, right, bottom), viewport = self.visible_rect(node)
            cy = y + h // 2
            if top <= cy - min(h // 2, 8) and cy + min(h // 2, 8) <= bottom:
                return
            if viewport is None:
                break
            vx, vy, vw, vh = viewport
            self.pointer(vx + vw // 2, vy + vh // 2)
            self.xdotool("click", "5" if cy > vy + vh // 2 else "4")
            time.sleep(0.15)
        raise CheckFailed("%s %r cannot be scrolled into view" % (node.getRoleName(), node.name))

    def pointer(self, x, y):
        # Not --sync: it waits forever when the pointer is already there.
        self.xdotool("mousemove", int(x), int(y))
        time.sleep(0.08)

    def click(self, node, settle=0.3, dx=None, dy=None, scroll=True):
        if scroll:
            self.scroll_into_view(node)
        x, y, w, h = self.extents(node)
        if w <= 0 or h <= 0:
            raise CheckFailed("%s %r has no area to click" % (node.getRoleName(), node.name))
        px = x + (dx if dx is not None else w // 2)
        py = y + (dy if dy is not None else h // 2)
        self.pointer(px, py)
        self.xdotool("click", "1")
        time.sleep(settle)

    def click_named(self, role, name, exact=True, timeout=20, settle=0.3):
        node = self.find(role, name, exact, timeout=timeout)
        self.wait_for(lambda: node.getState().contains(self.registry.STATE_ENABLED), timeout,
                      "%s %r to be enabled" % (role, name))
        self.click(node, settle)
        return node

    def drag(self, x0, y0, x1, y1, steps=8):
        """Presses the left button at one point, moves in steps and releases at another."""
        self.pointer(x0, y0)
        self.xdotool("mousedown", "1")
        time.sleep(0.15)
        for i in range(1, steps + 1):
            self.pointer(x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps)
        time.sleep(0.15)
        self.xdotool("mouseup", "1")
        time.sleep(0.3)

    def type_into(self, node, text, clear=True):
        self.click(node, 0.2)
        if clear:
            self.key("ctrl+a")
            self.key("BackSpace")
        self.xdotool("type", "--delay", "20", text)
        time.sleep(0.2)

    def key(self, *keys):
        self.xdotool("key", "--delay", "40", *keys)
        time.sleep(0.15)

    def text_of(self, node):
        try:
            return node.queryText().getText(0, -1)
        except Exception:
            return node.name or ""

    # ---- checks and screenshots -------------------------------------------------------------------
    def check(self, ok, what, detail=""):
        log("%s: %s%s" % ("PASS" if ok else "FAIL", what, (" (%s)" % detail) if detail and not ok else ""))
        if not ok:
            self.failures += 1
            self.screenshot("failed")
        return ok

    def require(self, ok, what, detail=""):
        if not self.check(ok, what, detail):
            raise CheckFailed(what)

    def screenshot(self, label):
        self.shot_index += 1
        data = subprocess.run(["import", "-display", self.display, "-window", "root", "-depth", "8", "ppm:-"],
                              env=self.env, capture_output=True, check=True).stdout
        shot = parse_ppm(data)
        name = "%02d-%s.png" % (self.shot_index, re.sub(r"[^\w.-]+", "-", label))
        write_png(os.path.join(self.artifacts, name), shot.width, shot.height, shot.rgb)
        return shot

    # ---- the reference service -----------------------------------------------------------------------
    def http(self, method, path, body=None, token=None, base=None):
        url = (base or self.origin) + path
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(url, data=data, method=method)
        if data is not None:
            request.add_header("Content-Type", "application/json")
        if token:
            request.add_header("Authorization", "Bearer " + token)
        try:
            with urllib.request.urlopen(request, timeout=30) as reply:
                raw = reply.read()
        except urllib.error.HTTPError as error:
            raise RuntimeError("%s %s: %s %s" % (method, path, error.code, error.read()[:200]))
        try:
            return json.loads(raw)
        except ValueError:
            return raw.decode(errors="replace")

    def upload_config(self, **values):
        return self.http("POST", "/__dev/uploads/config", values)

    def uploaded_bytes(self):
        return self.http("GET", "/__dev/uploads/bytes")

    def service_token(self, user="demo", password="demo1234"):
        reply = self.http("POST", "/vantrell/api/auth/login/password",
                          {"username": user, "password": password})
        return reply.get("access_token") or reply.get("token")

    def stored_upload(self, upload_id):
        return self.http("GET", "/__dev/uploads/%d" % upload_id)

    def upload_ids(self):
        # Upload ids are small integers handed out from 1.
        ids = []
        for upload_id in range(1, 50):
            try:
                self.stored_upload(upload_id)
                ids.append(upload_id)
            except RuntimeError:
                if ids:
                    break
        return ids

    def stored_file_path(self, upload_id, file_id):
        return os.path.join(self.data_dir, "files", str(upload_id), str(file_id))

    def expect_uploaded(self, upload_id, folder):
        """Every file of the folder is on the service, assembled, with the same bytes."""
        upload = self.stored_upload(upload_id)
        names = sorted(os.listdir(folder))
        remote = {f["filename"]: f for f in upload["files"] if f.get("kind", "original") == "original"}
        ok = True
        detail = []
        for name in names:
            local = os.path.join(folder, name)
            if not os.path.isfile(local):
                continue
            f = remote.get(name)
            if f is None:
                ok = False
                detail.append("%s missing on the service" % name)
                continue
            # The stored object itself where the service has assembled it, else its digest.
            path = self.stored_file_path(upload_id, f["id"])
            digest = sha256_file(path) if os.path.exists(path) else f.get("assembled_sha256")
            if digest != sha256_file(local):
                ok = False
                detail.append("%s differs (%s)" % (name, digest))
        return ok, "; ".join(detail)

    # ---- session folders --------------------------------------------------------------------------------
    def make_session(self, mode, folder_name, *args):
        out = subprocess.run(
            [os.path.join(self.bin_dir, "vantrell-sessiongen"), mode, self.sessions_dir,
             "--folder-name", folder_name] + list(args),
            capture_output=True, text=True, env=self.env)
        if out.returncode != 0:
            raise RuntimeError("vantrell-sessiongen failed: " + out.stderr)
        return out.stdout.splitlines()[0]

    # ---- the end ----------------------------------------------------------------------------------------
    def scan_program_output(self):
        """A crash, or a warning printed more often than the limit, fails the run."""
        for path in self.program_logs:
            counts = {}
            with open(path, errors="replace") as f:
                for line in f:
                    line = line.strip()
                    if not line:
                        continue
                    key = re.sub(r"0x[0-9a-f]+|\d+", "#", line)
                    counts[key] = counts.get(key, 0) + 1
            name = os.path.basename(path)
            repeated = [(n, k) for k, n in counts.items() if n > WARNING_REPEAT_LIMIT]
            self.check(not repeated, "%s: no message repeated more than %d times" % (
                name, WARNING_REPEAT_LIMIT), "; ".join("%dx %s" % r for r in repeated[:3]))
            with open(path, errors="replace") as f:
                text = f.read()
            crash = re.search(r"Segmentation fault|Aborted|AddressSanitizer|terminate called|"
                              r"QFATAL|ASSERT failure", text, re.I)
            self.check(crash is None, "%s: no crash reported" % name, crash and crash.group(0))

    def finish(self):
        try:
            if self.program and self.program.poll() is not None:
                status = self.program.returncode
                self.check(status == 0, "the program ended by itself with status 0", "status %s" % status)
            if self.program and self.program.poll() is None:
                self.program.terminate()
                try:
                    self.program.wait(20)
                except subprocess.TimeoutExpired:
                    self.program.kill()
                    self.program.wait()
            if self.program_logs:
                self.scan_program_output()
        finally:
            self.stop_service()
            for proc in reversed(self._procs):
                if proc.poll() is None:
                    proc.terminate()
                    try:
                        proc.wait(10)
                    except subprocess.TimeoutExpired:
                        proc.kill()
                        proc.wait()
            shutil.rmtree(self.work, ignore_errors=True)


def loopback_up():
    import fcntl
    import socket
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    request = struct.pack("16sH", b"lo", 0)
    flags = struct.unpack("16sH", fcntl.ioctl(sock, 0x8913, request))[1]  # SIOCGIFFLAGS
    fcntl.ioctl(sock, 0x8914, struct.pack("16sH", b"lo", flags | 1))  # SIOCSIFFLAGS, IFF_UP
    sock.close()


_PORT_LOCK = None


def enter_private_network():
    """Re-runs this script in a network namespace of its own (with its own loopback)."""
    if os.environ.get("VANTRELL_E2E_NETNS") == "1":
        loopback_up()
        return
    os.environ["VANTRELL_E2E_NETNS"] = "1"
    try:
        probe = subprocess.run(["unshare", "-rn", "true"], capture_output=True)
        reason = probe.stderr.decode(errors="replace").strip()
        if probe.returncode == 0:
            os.execvp("unshare", ["unshare", "-rn", sys.executable] + sys.argv)
    except OSError as error:
        reason = str(error)
    # Without one, the scenarios share the machine's loopback and so the
    # service's port: they take turns.
    log("NOTE: no private network namespace (%s); waiting for the machine's service port" % reason)
    os.environ["VANTRELL_E2E_NETNS"] = "0"
    import fcntl
    global _PORT_LOCK
    _PORT_LOCK = open(os.path.join(tempfile.gettempdir(), "vantrell-e2e-port.lock"), "w")
    fcntl.flock(_PORT_LOCK, fcntl.LOCK_EX)


def _terminated(signum, frame):
    raise SystemExit("terminated by signal %d" % signum)


def run(name, scenarios):
    """Runs the scenario functions in one session; exit status 1 on any failed check."""
    enter_private_network()
    signal.signal(signal.SIGTERM, _terminated)
    signal.signal(signal.SIGHUP, _terminated)
    session = Session(name)
    started = time.time()
    status = 0
    try:
        session.start()
        for scenario in scenarios:
            scenario(session)
    except CheckFailed as error:
        log("FAIL: %s" % error)
        session.failures += 1
        try:
            session.screenshot("aborted")
            if session.app is not None:
                session.dump("tree-at-failure.txt")
        except Exception:
            pass
    except Exception as error:
        log("FAIL: %s: %s" % (type(error).__name__, error))
        session.failures += 1
    finally:
        session.finish()
    if session.failures:
        status = 1
    log("%s: %d failed check(s) in %.0f s; artefacts in %s" % (
        name, session.failures, time.time() - started, session.artifacts))
    sys.exit(status)
