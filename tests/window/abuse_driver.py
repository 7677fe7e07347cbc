#!/usr/bin/env python3
"""Random but valid user input to the real program under Xvfb, one session in
one skin, with the checks that make it a test.

The session starts the program in a HOME that the caller prepared (the demo
products, the skin's setting), then, until its time is up, chooses what a user
could do next from what the screen shows:
  - on the main window: clicks, right-clicks, ctrl-clicks, double-clicks, drags,
    the wheel, SPACE, ESC, RETURN, ctrl-Z, ctrl-shift-Z, ctrl-Y, ctrl-S,
    ctrl-shift-S, ctrl-O, ctrl-1..4, a short word typed; six clicks in ten
    land on something drawn (a pixel unlike the background), the others
    anywhere, and drags start on something drawn;
  - on an open menu: an item clicked (submenus too), the arrow keys and RETURN,
    ESC, or a click on the window beside it;
  - on a dialog: RETURN, ESC, a name typed and RETURN, or a click inside it;
  - on a file chooser: ESC, its Cancel button, RETURN, or a plain file name
    typed into its name field and RETURN (it starts in the rigs folder, so
    whatever it writes stays in the HOME): nothing else of it is clicked, so
    it never walks out of the HOME;
  - on a call-out box: a click inside it, ESC, or a click beside it;
  - product windows are closed the way a window manager's close button does,
    and the main window is raised before it is used.

Every action goes to the log, a line each, so that `--replay LOG` does the same
again; the same seed chooses the same way as long as the program answers the
same way. The session fails on the first of:
  - the program ending before it is asked to;
  - the window not answering: every 1.5 s a pixel of the main window is
    painted over and the window is asked to paint it again (an Expose event,
    sent again every half second); the program's message thread must repaint
    it within --answer-seconds;
  - a line of stderr that holds "JUCE Assertion failure" or a sanitizer's report;
  - the resident memory growing by more than --rss-growth-mb over what it was
    once the start rig was up;
  - after the time: ESC on what is open (Cancel on a chooser), SIGINT, and the
    program must end with 0 within 30 s;
  - every rig it saved (the working rig "last" and any .moravel in the HOME)
    must load again: `varo-moravel --render <file> 1 out.wav` ends with 0.

Usage: abuse_driver.py --app PROGRAM --home HOME --skin K --seconds N --seed S
                       --log LOG --shots FOLDER [--replay LOG] [--answer-seconds 20]
                       [--rss-growth-mb 400] [--shot-every SECONDS] [--allow TEXT]...
The program's environment: HOME, the XDG folders and TMPDIR inside it, no
JACK server reachable (a name of its own), no Live set to export into, and an
xdg-open of the test's own that only notes what it was asked to open.
"""

import argparse
import ctypes as C
import os
import random
import resource
import shutil
import signal
import subprocess
import sys
import time

# ----------------------------------------------------------------------------
# The X display, through libX11 (the standard library's ctypes).

X = C.CDLL("libX11.so.6")
_p, _ul, _i, _ui, _l = C.c_void_p, C.c_ulong, C.c_int, C.c_uint, C.c_long
for name, res, args in [
    ("XOpenDisplay", _p, [C.c_char_p]),
    ("XDefaultRootWindow", _ul, [_p]),
    ("XInternAtom", _ul, [_p, C.c_char_p, _i]),
    ("XQueryTree", _i, [_p, _ul, C.POINTER(_ul), C.POINTER(_ul), C.POINTER(C.POINTER(_ul)), C.POINTER(_ui)]),
    ("XGetWindowAttributes", _i, [_p, _ul, _p]),
    ("XGetWindowProperty", _i, [_p, _ul, _ul, _l, _l, _i, _ul, C.POINTER(_ul), C.POINTER(_i),
                                C.POINTER(_ul), C.POINTER(_ul), C.POINTER(C.POINTER(C.c_ubyte))]),
    ("XFree", _i, [_p]),
    ("XCreateGC", _p, [_p, _ul, _ul, _p]),
    ("XFreeGC", _i, [_p, _p]),
    ("XSetForeground", _i, [_p, _p, _ul]),
    ("XFillRectangle", _i, [_p, _ul, _p, _i, _i, _ui, _ui]),
    ("XSendEvent", _i, [_p, _ul, _i, _l, _p]),
    ("XSync", _i, [_p, _i]),
    ("XFlush", _i, [_p]),
    ("XGetImage", _p, [_p, _ul, _i, _i, _ui, _ui, _ul, _i]),
    ("XGetPixel", _ul, [_p, _i, _i]),
    ("XDestroyImage", _i, [_p]),
    ("XRaiseWindow", _i, [_p, _ul]),
    ("XSetInputFocus", _i, [_p, _ul, _i, _ul]),
]:
    fn = getattr(X, name)
    fn.restype, fn.argtypes = res, args

# Windows come and go while they are looked at: an X error is not fatal here.
_ERROR_HANDLER = C.CFUNCTYPE(_i, _p, _p)(lambda display, event: 0)
X.XSetErrorHandler.argtypes = [C.c_void_p]
X.XSetErrorHandler(_ERROR_HANDLER)


class WindowAttributes(C.Structure):
    _fields_ = [("x", _i), ("y", _i), ("width", _i), ("height", _i), ("border_width", _i), ("depth", _i),
                ("visual", _p), ("root", _ul), ("c_class", _i), ("bit_gravity", _i), ("win_gravity", _i),
                ("backing_store", _i), ("backing_planes", _ul), ("backing_pixel", _ul), ("save_under", _i),
                ("colormap", _ul), ("map_installed", _i), ("map_state", _i), ("all_event_masks", _l),
                ("your_event_mask", _l), ("do_not_propagate_mask", _l), ("override_redirect", _i),
                ("screen", _p)]


class ExposeEvent(C.Structure):
    _fields_ = [("type", _i), ("serial", _ul), ("send_event", _i), ("display", _p), ("window", _ul),
                ("x", _i), ("y", _i), ("width", _i), ("height", _i), ("count", _i), ("pad", _l * 24)]


class ClientMessageEvent(C.Structure):
    _fields_ = [("type", _i), ("serial", _ul), ("send_event", _i), ("display", _p), ("window", _ul),
                ("message_type", _ul), ("format", _i), ("data", _l * 5), ("pad", _l * 24)]


class XImage(C.Structure):
    _fields_ = [("width", _i), ("height", _i), ("xoffset", _i), ("format", _i), ("data", C.POINTER(C.c_ubyte)),
                ("byte_order", _i), ("bitmap_unit", _i), ("bitmap_bit_order", _i), ("bitmap_pad", _i),
                ("depth", _i), ("bytes_per_line", _i), ("bits_per_pixel", _i)]


EXPOSE, CLIENT_MESSAGE, EXPOSURE_MASK, VIEWABLE, Z_PIXMAP, ALL_PLANES = 12, 33, 1 << 15, 2, 2, 0xffffffff


class Win:
    def __init__(self, wid, name, x, y, w, h, override):
        self.id, self.name, self.x, self.y, self.w, self.h, self.override = wid, name, x, y, w, h, override

    def covers(self, px, py):
        return self.x <= px < self.x + self.w and self.y <= py < self.y + self.h


class Display:
    def __init__(self):
        self.d = X.XOpenDisplay(None)
        if not self.d:
            raise SystemExit("FAILED: no X display (DISPLAY=%s)" % os.environ.get("DISPLAY"))
        self.root = X.XDefaultRootWindow(self.d)
        # A window manager would have made these; without them the framework
        # sets no WM_PROTOCOLS on its windows and can't be asked to close one.
        # They must exist before the program starts.
        self.atom = {n: X.XInternAtom(self.d, n.encode(), 0)
                     for n in ("WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING",
                               "_NET_WM_PID", "_NET_WM_NAME", "UTF8_STRING", "WM_NAME")}
        X.XSync(self.d, 0)
        self.gc = None

    def _property(self, wid, atom):
        kind, fmt, count, after = _ul(), _i(), _ul(), _ul()
        data = C.POINTER(C.c_ubyte)()
        if X.XGetWindowProperty(self.d, wid, atom, 0, 1024, 0, 0, C.byref(kind), C.byref(fmt), C.byref(count),
                                C.byref(after), C.byref(data)) != 0 or not data:
            return None, 0, 0
        try:
            if fmt.value == 8:
                return bytes(data[:count.value]), 8, count.value
            if fmt.value == 32:
                return [C.cast(data, C.POINTER(_ul))[i] for i in range(count.value)], 32, count.value
            return None, fmt.value, count.value
        finally:
            X.XFree(data)

    def toplevels(self, pid):
        """The program's viewable top-level windows, bottom to top."""
        root, parent, children, count = _ul(), _ul(), C.POINTER(_ul)(), _ui()
        if not X.XQueryTree(self.d, self.root, C.byref(root), C.byref(parent), C.byref(children), C.byref(count)):
            return []
        ids = [children[i] for i in range(count.value)]
        if children:
            X.XFree(children)
        found = []
        for wid in ids:
            owner, _, _ = self._property(wid, self.atom["_NET_WM_PID"])
            if not owner or owner[0] != pid:
                continue
            attrs = WindowAttributes()
            if not X.XGetWindowAttributes(self.d, wid, C.byref(attrs)) or attrs.map_state != VIEWABLE:
                continue
            raw, _, _ = self._property(wid, self.atom["_NET_WM_NAME"])
            if raw is None:
                raw, _, _ = self._property(wid, self.atom["WM_NAME"])
            name = raw.decode("utf-8", "replace") if isinstance(raw, bytes) else ""
            found.append(Win(wid, name, attrs.x, attrs.y, attrs.width, attrs.height, bool(attrs.override_redirect)))
        X.XSync(self.d, 0)
        return found

    def close(self, wid):
        """What a window manager's close button sends."""
        ev = ClientMessageEvent(type=CLIENT_MESSAGE, send_event=1, window=wid,
                                message_type=self.atom["WM_PROTOCOLS"], format=32)
        ev.data[0] = self.atom["WM_DELETE_WINDOW"]
        X.XSendEvent(self.d, wid, 0, 0, C.byref(ev))
        X.XSync(self.d, 0)

    def raise_and_focus(self, wid, lift):
        if lift:
            X.XRaiseWindow(self.d, wid)
        X.XSetInputFocus(self.d, wid, 2, 0)  # RevertToParent, CurrentTime
        X.XSync(self.d, 0)

    def focus(self, wid):
        X.XSetInputFocus(self.d, wid, 2, 0)
        X.XSync(self.d, 0)

    def _pixel(self, wid, x, y):
        img = X.XGetImage(self.d, wid, x, y, 1, 1, ALL_PLANES, Z_PIXMAP)
        if not img:
            return None
        value = X.XGetPixel(img, 0, 0) & 0xffffff
        X.XDestroyImage(img)
        return value

    def answers(self, win, others, seconds):
        """Paints one pixel of the window over and asks the window to paint
        that corner again: True when it does within the time, None when every
        corner is under another window (nothing learned)."""
        spots = [(2, 2), (win.w - 3, 2), (2, win.h - 3), (win.w - 3, win.h - 3)]
        spot = next(((x, y) for x, y in spots
                     if not any(o.covers(win.x + x, win.y + y) for o in others)), None)
        if spot is None:
            return None
        x, y = spot
        if self.gc is None:
            self.gc = X.XCreateGC(self.d, win.id, 0, None)
        before = self._pixel(win.id, x, y)
        marker = 0xff00ff if before != 0xff00ff else 0x00ff00
        X.XSetForeground(self.d, self.gc, marker)
        X.XFillRectangle(self.d, win.id, self.gc, x, y, 1, 1)
        X.XSync(self.d, 0)
        ev = ExposeEvent(type=EXPOSE, send_event=1, window=win.id, x=max(0, x - 4), y=max(0, y - 4),
                         width=8, height=8, count=0)
        # Asked again every half second: the framework reads X events only
        # when its connection turns readable, and one that Xlib has already
        # queued while the window paints can wait there until the next event
        # comes (many seconds when the machine is loaded); a window that
        # answers none of them is stuck.
        end = time.monotonic() + seconds
        again = 0.0
        while time.monotonic() < end:
            if time.monotonic() >= again:
                again = time.monotonic() + 0.5
                X.XSendEvent(self.d, win.id, 0, EXPOSURE_MASK, C.byref(ev))
                X.XSync(self.d, 0)
            if self._pixel(win.id, x, y) != marker:
                return True
            time.sleep(0.02)
        return False

    def image(self, win):
        """The window's pixels: (width, height, bytes per line, bytes), 32 bits a pixel."""
        img = X.XGetImage(self.d, win.id, 0, 0, win.w, win.h, ALL_PLANES, Z_PIXMAP)
        if not img:
            return None
        head = C.cast(img, C.POINTER(XImage)).contents
        if head.bits_per_pixel != 32:
            X.XDestroyImage(img)
            return None
        data = C.string_at(head.data, head.bytes_per_line * head.height)
        result = (head.width, head.height, head.bytes_per_line, data)
        X.XDestroyImage(img)
        return result


def allow_core():
    """In the program's process: a core file when it crashes, as large as the
    hard limit allows."""
    _, hard = resource.getrlimit(resource.RLIMIT_CORE)
    resource.setrlimit(resource.RLIMIT_CORE, (hard, hard))


# ----------------------------------------------------------------------------
# Input, through xdotool.

def xdo(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], check=False,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


CHOOSERS = ("SAVE THE RIG", "OPEN A RIG")
CHOOSER_NAME_FROM_FOOT = 64
CHOOSER_CANCEL_FROM_RIGHT, CHOOSER_CANCEL_FROM_FOOT = 119, 25
PRODUCT_TAIL = "   |   VARO MORAVEL"
MAIN = "VARO MORAVEL"
KEYS = ["space", "Escape", "Return", "ctrl+z", "ctrl+shift+z", "ctrl+y", "ctrl+s", "ctrl+shift+s", "ctrl+o",
        "ctrl+1", "ctrl+2", "ctrl+3", "ctrl+4"]
KEY_WEIGHTS = [3, 3, 2, 4, 3, 1, 2, 1, 1, 2, 2, 2, 2]
WORDS = ["abuse", "rig two", "Zz 9", "x", "  spaced  ", "NEW RIG", "agua primera", "120", "77.5", "-3"]
BAD_LINES = ("JUCE Assertion failure", "AddressSanitizer", "LeakSanitizer", "ThreadSanitizer",
             "UndefinedBehaviorSanitizer", "runtime error:", "SUMMARY: ")


class Failure(Exception):
    pass


class Session:
    def __init__(self, opts):
        self.o = opts
        self.x = Display()
        self.log_lines = []
        self.t0 = None
        self.proc = None
        self.err_seen = 0
        self.rss_base = None
        self.rss_peak = 0
        self.next_probe = 0.0
        self.next_rss = 0.0
        self.probes = self.skipped_probes = 0
        self.counts = {}
        self.allowed = {}
        self.next_shot = 0.0
        self.shots_taken = 0
        seed_text = "%s:%s" % (opts.seed, opts.skin)
        self.rng = random.Random(seed_text)
        self.log = open(opts.log, "w")
        self.home = os.path.abspath(opts.home)
        self.rigs = os.path.join(self.home, "Music", "Quillmoor", "VARO MORAVEL", "Rigs")
        self.err_path = os.path.join(opts.work, "program-%s.err" % opts.skin)
        self.out_path = os.path.join(opts.work, "program-%s.out" % opts.skin)
        self.events_path = os.path.join(opts.work, "program-%s.events" % opts.skin)

    # -- the log ---------------------------------------------------------------

    def note(self, *words):
        line = "%.3f %s" % (time.monotonic() - self.t0, " ".join(str(w) for w in words))
        self.log.write(line + "\n")
        self.log.flush()
        self.log_lines.append(line)
        self.counts[words[0]] = self.counts.get(words[0], 0) + 1

    # -- the program -----------------------------------------------------------

    def environment(self):
        env = dict(os.environ)
        home = self.home
        bin_dir = os.path.join(home, ".abuse-bin")
        os.makedirs(bin_dir, exist_ok=True)
        opener = os.path.join(bin_dir, "xdg-open")
        with open(opener, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s/xdg-open.log"\n' % home)
        os.chmod(opener, 0o755)
        for folder in ("tmp", "Applications"):
            os.makedirs(os.path.join(home, folder), exist_ok=True)
        env.update({
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "TMPDIR": os.path.join(home, "tmp"),
            "PATH": bin_dir + os.pathsep + env.get("PATH", "/usr/bin:/bin"),
            "JACK_DEFAULT_SERVER": "varo-abuse-%d-none" % os.getpid(),
            "JACK_NO_START_SERVER": "1",
            "VARO_APPLICATIONS": os.path.join(home, "Applications"),
            "VARO_WINDOW_CHECK": "1",
            "VARO_TEST_EVENTS": self.events_path,
        })
        env.pop("XDG_RUNTIME_DIR", None)
        return env

    def start(self):
        open(self.events_path, "w").close()
        self.proc = subprocess.Popen([self.o.app], env=self.environment(), cwd=self.home,
                                     stdout=open(self.out_path, "w"), stderr=open(self.err_path, "w"),
                                     start_new_session=True, preexec_fn=allow_core)
        end = time.monotonic() + 60
        while time.monotonic() < end:
            self.check_alive()
            if self.main() is not None:
                break
            time.sleep(0.1)
        else:
            raise Failure("no main window within 60 s")
        # The program's word that the start rig's products are built and painted.
        end = time.monotonic() + 60
        while not self.said_ready():
            self.check_alive()
            if time.monotonic() > end:
                raise Failure("no word from the program within 60 s that its products were built and painted")
            time.sleep(0.05)
        self.rss_base = self.rss()
        self.rss_peak = self.rss_base

    def said_ready(self):
        try:
            with open(self.events_path) as f:
                return any(line.startswith("ready ") for line in f)
        except OSError:
            return False

    def windows(self):
        return self.x.toplevels(self.proc.pid)

    def main_windows(self):
        """The windows, once the main window is among them (a moment without
        it, while it is made again, is allowed)."""
        end = time.monotonic() + 5
        while True:
            wins = self.windows()
            if self.main(wins) is not None:
                return wins
            self.check_alive()
            if time.monotonic() > end:
                raise Failure("the main window is gone")
            time.sleep(0.1)

    def main(self, wins=None):
        for w in (wins if wins is not None else self.windows()):
            if w.name == MAIN and not w.override:
                return w
        return None

    def rss(self):
        try:
            with open("/proc/%d/status" % self.proc.pid) as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        return int(line.split()[1]) // 1024
        except OSError:
            pass
        return 0

    def check_alive(self):
        code = self.proc.poll()
        if code is not None:
            self.check_stderr(whole=True)  # a sanitizer's report says more than the death
            how = "killed by signal %d" % -code if code < 0 else "ended with %d" % code
            raise Failure("the program died: %s%s" % (how, self.crash_stacks()))

    def crash_stacks(self):
        """With a core file in the HOME (where the system's core pattern puts
        one) and gdb: every thread's stack, written beside the log."""
        cores = [os.path.join(self.home, f) for f in os.listdir(self.home)
                 if f == "core" or f == "core.%d" % self.proc.pid]
        if not cores or not shutil.which("gdb"):
            return ""
        stacks = os.path.join(self.o.shots, "abuse-crash-skin%s.txt" % self.o.skin)
        with open(stacks, "w") as f:
            subprocess.run(["gdb", "-batch", "-ex", "thread apply all bt", self.o.app, cores[0]],
                           stdout=f, stderr=subprocess.STDOUT, timeout=300)
        for core in cores:
            os.remove(core)
        return "; stacks in " + stacks

    def check_stderr(self, whole=False):
        """New complete lines of stderr; every line that is left once the program ended."""
        with open(self.err_path, "rb") as f:
            f.seek(self.err_seen)
            text = f.read()
        cut = len(text) if whole else text.rfind(b"\n") + 1
        self.err_seen += cut
        for line in text[:cut].decode("utf-8", "replace").splitlines():
            if any(bad in line for bad in BAD_LINES):
                if any(known in line for known in self.o.allow):
                    self.allowed[line.strip()] = self.allowed.get(line.strip(), 0) + 1
                    self.note("allowed", line.strip().replace(" ", "_"))
                    continue
                raise Failure("stderr: %s" % line.strip())

    def check(self, wins):
        self.check_alive()
        self.check_stderr()
        now = time.monotonic()
        if now >= self.next_rss:
            self.next_rss = now + 1.0
            rss = self.rss()
            self.rss_peak = max(self.rss_peak, rss)
            if rss - self.rss_base > self.o.rss_growth_mb:
                raise Failure("memory: %d MB resident, %d MB more than at the start (bound %d MB)"
                              % (rss, rss - self.rss_base, self.o.rss_growth_mb))
        if now >= self.next_probe:
            self.next_probe = now + 1.5
            main = self.main(wins)
            if main is None:
                return
            above = wins[wins.index(main) + 1:]
            answered = self.x.answers(main, above, self.o.answer_seconds)
            if answered is None:
                self.skipped_probes += 1
            elif answered:
                self.probes += 1
            else:
                self.check_alive()
                raise Failure("the window did not repaint within %g s (%s)"
                              % (self.o.answer_seconds, self.hang_report(main, above)))

    # -- choosing --------------------------------------------------------------

    def state(self, wins):
        menus = [w for w in wins if w.override and w.name == "menu"]
        if menus:
            return "menu", menus[-1]
        popups = [w for w in wins if w.override and w.name not in ("menu", "tooltip")]
        if popups:
            return "popup", popups[-1]
        dialogs = [w for w in wins if not w.override and w.name != MAIN and not w.name.endswith(PRODUCT_TAIL)]
        if dialogs:
            d = dialogs[-1]
            return ("chooser" if d.name in CHOOSERS and d.h >= 300 else "dialog"), d
        return "main", None

    def interesting(self, main):
        """A point of the main window on something drawn, else anywhere."""
        shot = self.x.image(main)
        if shot is not None:
            w, h, stride, data = shot
            def colour(px, py):
                o = py * stride + px * 4
                return data[o], data[o + 1], data[o + 2]
            sample = [colour(self.rng.randrange(w), self.rng.randrange(h)) for _ in range(64)]
            ground = max(set(sample), key=sample.count)
            for _ in range(400):
                px, py = self.rng.randrange(4, w - 4), self.rng.randrange(4, h - 4)
                c = colour(px, py)
                if sum(abs(a - b) for a, b in zip(c, ground)) > 40:
                    return px, py
        return self.anywhere(main)

    def anywhere(self, main):
        return self.rng.randrange(2, main.w - 2), self.rng.randrange(2, main.h - 2)

    def point(self, main):
        return self.interesting(main) if self.rng.random() < 0.6 else self.anywhere(main)

    def choose(self, wins):
        """The next action: one of the table for what is open, by weight."""
        kind, top = self.state(wins)
        main = self.main(wins)
        r = self.rng
        share = lambda: "%.3f" % r.random()  # a place inside a window, as a share of its size
        escape = lambda: ["key", "Escape"]
        beside = lambda: ["main-click", 1] + list(self.anywhere(main))
        word = lambda: r.choice(WORDS).replace(" ", "_")
        products = [w for w in wins if w.name.endswith(PRODUCT_TAIL)]
        if kind == "main" and products and (len(products) > 2 or r.random() < 0.08):
            return ["close-product", r.choice(products).name[:-len(PRODUCT_TAIL)].replace(" ", "_")]
        table = {
            "menu": [(45, lambda: ["menu-click", share(), share()]),
                     (25, self.menu_keys),
                     (15, escape),
                     (15, beside)],
            "popup": [(45, lambda: ["popup-click", r.choice([1, 1, 1, 3]), share(), share()]),
                      (20, escape),
                      (15, beside),
                      (20, lambda: ["popup-drag", share(), share(), share(), share()])],
            "chooser": [(30, lambda: ["dialog-key", "Escape"]),
                        (15, lambda: ["chooser-cancel"]),
                        (15, lambda: ["dialog-key", "Return"]),
                        (40, lambda: ["chooser-name", self.file_name(top)])],
            "dialog": [(30, lambda: ["dialog-key", "Escape"]),
                       (25, lambda: ["dialog-key", "Return"]),
                       (20, lambda: ["dialog-type", word()]),
                       (25, lambda: ["dialog-click", r.choice([1, 1, 3]), share(), share()])],
            "main": [(28, lambda: ["main-click", 1] + list(self.point(main))),
                     (14, lambda: ["main-click", 3] + list(self.point(main))),
                     (6, lambda: ["main-ctrl-click"] + list(self.point(main))),
                     (6, lambda: ["main-double"] + list(self.point(main))),
                     (10, lambda: ["main-drag"] + list(self.interesting(main)) + list(self.point(main))),
                     (4, lambda: ["main-wheel", r.choice([4, 5]), r.randint(1, 4)] + list(self.point(main))),
                     (24, lambda: ["main-key", r.choices(KEYS, KEY_WEIGHTS)[0]]),
                     (1, lambda: ["main-type", word()])],
        }[kind]
        weights, makers = zip(*table)
        return r.choices(makers, weights)[0]()

    def menu_keys(self):
        """Down to an item, now and then into a submenu, and RETURN."""
        r = self.rng
        keys = ["Down"] * r.randint(1, 9)
        if r.random() < 0.3:
            keys += ["Right"] + ["Down"] * r.randint(0, 5)
        return ["menu-keys"] + keys + ["Return"]

    def file_name(self, chooser):
        """A plain file name for the chooser (blanks written as _ in the log):
        one of the rigs saved so far, or a new one; with or without the
        extension (OPEN takes only a whole name)."""
        r = self.rng
        saved = sorted(f for f in os.listdir(self.rigs) if f.endswith(".moravel")) if os.path.isdir(self.rigs) else []
        if saved and r.random() < 0.5:
            name = saved[r.randrange(len(saved))]
        else:
            name = r.choice(["abuse", "abuse two", "Rig %d" % r.randint(1, 5), "x", "no such rig"])
            if r.random() < 0.5:
                name += ".moravel"
        if r.random() < 0.2 and name.endswith(".moravel"):
            name = name[:-len(".moravel")]
        return name.replace(" ", "_")

    # -- doing -----------------------------------------------------------------

    def do(self, action, wins):
        """Performs one logged action against the windows as they are now."""
        what, args = action[0], action[1:]
        main = self.main(wins)
        kind, top = self.state(wins)
        at = lambda px, py: (main.x + int(px), main.y + int(py))
        inside = lambda w, fx, fy: (w.x + 2 + int(float(fx) * max(1, w.w - 4)), w.y + 2 + int(float(fy) * max(1, w.h - 4)))
        if what.startswith("main-") and kind == "main" and main is not None:
            # As a window manager does for a click on a window under another:
            # raise it; and give it the keyboard.
            covered = any(w.name.endswith(PRODUCT_TAIL) for w in wins[wins.index(main) + 1:])
            self.x.raise_and_focus(main.id, covered)
        if what == "main-click":
            xdo("mousemove", *at(args[1], args[2]), "click", args[0])
        elif what == "main-ctrl-click":
            xdo("mousemove", *at(args[0], args[1]), "keydown", "ctrl", "click", 1, "keyup", "ctrl")
        elif what == "main-double":
            xdo("mousemove", *at(args[0], args[1]), "click", "--repeat", 2, "--delay", 60, 1)
        elif what == "main-drag":
            (x1, y1), (x2, y2) = at(args[0], args[1]), at(args[2], args[3])
            steps = ["mousemove", x1, y1, "mousedown", 1]
            for i in range(1, 6):
                steps += ["sleep", 0.03, "mousemove", x1 + (x2 - x1) * i // 5, y1 + (y2 - y1) * i // 5]
            xdo(*(steps + ["sleep", 0.05, "mouseup", 1]))
        elif what == "main-wheel":
            xdo("mousemove", *at(args[2], args[3]), "click", "--repeat", args[1], "--delay", 40, args[0])
        elif what in ("main-key", "key"):
            xdo("key", args[0])
        elif what == "main-type":
            xdo("type", "--delay", 20, args[0].replace("_", " "))
        elif what == "menu-click":
            if kind == "menu":
                xdo("mousemove", *inside(top, args[0], args[1]), "click", 1)
        elif what == "menu-keys":
            xdo("key", "--delay", 30, *args)
        elif what == "popup-click":
            if kind == "popup":
                xdo("mousemove", *inside(top, args[1], args[2]), "click", args[0])
        elif what == "popup-drag":
            if kind == "popup":
                (x1, y1), (x2, y2) = inside(top, args[0], args[1]), inside(top, args[2], args[3])
                xdo("mousemove", x1, y1, "mousedown", 1, "sleep", 0.05, "mousemove", (x1 + x2) // 2, (y1 + y2) // 2,
                    "sleep", 0.05, "mousemove", x2, y2, "sleep", 0.05, "mouseup", 1)
        elif what in ("dialog-key", "dialog-type", "chooser-name", "dialog-click"):
            if kind in ("dialog", "chooser"):
                self.x.focus(top.id)
            if what == "dialog-key":
                xdo("key", args[0])
            elif what == "dialog-click":
                if kind in ("dialog", "chooser"):
                    xdo("mousemove", *inside(top, args[1], args[2]), "click", args[0])
            else:
                if what == "chooser-name" and kind == "chooser":
                    # The file name field runs along the chooser's foot, above
                    # its buttons; the keyboard isn't in it when it opens.
                    xdo("mousemove", top.x + top.w // 2, top.y + top.h - CHOOSER_NAME_FROM_FOOT, "click", 1)
                text = args[0].replace("_", " ")
                xdo("key", "ctrl+a")
                xdo("type", "--delay", 15, text)
                xdo("key", "Return")
        elif what == "chooser-cancel":
            if kind == "chooser":
                self.press_cancel(top)
        elif what == "close-product":
            title = args[0].replace("_", " ") + PRODUCT_TAIL
            for w in wins:
                if w.name == title:
                    self.x.close(w.id)
        else:
            raise SystemExit("unknown action in the log: %s" % " ".join(action))

    def press_cancel(self, chooser):
        """Its Cancel button, at the right of its foot (ESC does not reach it
        while the name field has the keyboard: the field keeps ESC)."""
        xdo("mousemove", chooser.x + chooser.w - CHOOSER_CANCEL_FROM_RIGHT, chooser.y + chooser.h - CHOOSER_CANCEL_FROM_FOOT,
            "click", 1)

    # Actions that may open a menu, a dialog or a window: the next choice waits
    # (a little) to see it. The same for a replay, so that it sees what the
    # run saw.
    OPENING_KEYS = ("ctrl+o", "ctrl+s", "ctrl+shift+s", "Return")

    def pause(self, action, before):
        time.sleep(0.06)
        what = action[0]
        if what in ("main-click", "main-ctrl-click") or what.startswith(("menu-", "popup-", "dialog-", "chooser-")) \
                or (what in ("main-key", "key") and action[1] in self.OPENING_KEYS):
            likely = what != "main-click" or str(action[1]) == "3"
            end = time.monotonic() + (0.35 if likely else 0.12)
            while time.monotonic() < end:
                if [w.id for w in self.windows()] != before:
                    time.sleep(0.05)
                    return
                time.sleep(0.03)

    # -- the session -------------------------------------------------------------

    def replay_actions(self):
        with open(self.o.replay) as f:
            for line in f:
                line = line.strip()
                if not line or line.startswith("#"):
                    continue
                stamp, *action = line.split()
                yield float(stamp), action

    def run(self):
        self.t0 = time.monotonic()
        self.log.write("# seed %s skin %s seconds %s\n" % (self.o.seed, self.o.skin, self.o.seconds))
        self.start()
        self.note("started", "rss", self.rss_base)
        end = self.t0 + self.o.seconds
        if self.o.replay:
            for stamp, action in self.replay_actions():
                if action[0] in ("started", "quit", "quit-key", "quit-cancel", "FAILED", "allowed"):
                    continue
                while time.monotonic() - self.t0 < stamp:
                    time.sleep(0.01)
                wins = self.main_windows()
                self.check(wins)
                self.note(*action)
                self.do(action, wins)
                self.pause(action, [w.id for w in wins])
                self.shoot_now()
        else:
            while time.monotonic() < end:
                wins = self.main_windows()
                self.check(wins)
                action = self.choose(wins)
                self.note(*action)
                wins = self.main_windows()
                self.do(action, wins)
                self.pause(action, [w.id for w in wins])
                self.shoot_now()
        self.shot("abuse-end-skin%s" % self.o.skin)
        self.quit()

    def shoot_now(self):
        """A screenshot every --shot-every seconds, for a person to look at."""
        if self.o.shot_every > 0 and time.monotonic() >= self.next_shot:
            self.next_shot = time.monotonic() + self.o.shot_every
            self.shots_taken += 1
            self.shot("abuse-skin%s-%03d" % (self.o.skin, self.shots_taken))

    def quit(self):
        # A user ends with ESC on what is open, then quits.
        for _ in range(12):
            wins = self.windows()
            kind, top = self.state(wins)
            if kind == "main":
                break
            if kind in ("dialog", "chooser"):
                self.x.focus(top.id)
            if kind == "chooser":
                self.note("quit-cancel")
                self.press_cancel(top)
            else:
                self.note("quit-key", "Escape")
                xdo("key", "Escape")
            # Until what was on top has gone (up to 5 s; a key that closes
            # nothing leaves it, and the next round tries again).
            end = time.monotonic() + 5
            while time.monotonic() < end and self.state(self.windows()) == (kind, top):
                self.check_alive()
                time.sleep(0.05)
        self.check(self.windows())
        self.note("quit", "SIGINT")
        self.proc.send_signal(signal.SIGINT)
        try:
            code = self.proc.wait(30)
        except subprocess.TimeoutExpired:
            raise Failure("SIGINT did not end the program within 30 s")
        self.check_stderr(whole=True)
        if code != 0:
            raise Failure("SIGINT ended the program with %d" % code)

    def stop(self):
        if self.proc is None or self.proc.poll() is not None:
            return
        try:
            os.killpg(self.proc.pid, signal.SIGINT)
            self.proc.wait(20)
        except (OSError, subprocess.TimeoutExpired):
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except OSError:
                pass
            self.proc.wait()

    def saved_rigs(self):
        rigs = []
        for top, dirs, files in os.walk(self.home):
            dirs[:] = [d for d in dirs if d not in (".vst3", "tmp")]
            rigs += [os.path.join(top, f) for f in files if f.endswith(".moravel")]
        return sorted(rigs)

    def check_renders(self):
        problems = []
        rigs = self.saved_rigs()
        for number, rig in enumerate(rigs):
            out = os.path.join(self.o.work, "render-%s-%d.wav" % (self.o.skin, number))
            try:
                done = subprocess.run([self.o.app, "--render", rig, "1", out], env=self.environment(),
                                      cwd=self.home, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                      timeout=120, start_new_session=True)
                code, text = done.returncode, done.stdout.decode("utf-8", "replace")
            except subprocess.TimeoutExpired:
                code, text = "no end within 120 s", ""
            if code != 0 or not os.path.isfile(out) or os.path.getsize(out) <= 44:
                problems.append("%s does not load again (--render: %s) %s"
                                % (os.path.relpath(rig, self.home), code, text.strip().splitlines()[-1:]))
        return rigs, problems

    def hang_report(self, main, above):
        """What the program does while its window doesn't answer: its processor
        time over a second, its windows, and (with gdb) every thread's stack,
        written beside the log."""
        def ticks():
            try:
                with open("/proc/%d/stat" % self.proc.pid) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                return int(fields[11]) + int(fields[12])
            except (OSError, IndexError, ValueError):
                return 0
        before = ticks()
        time.sleep(1.0)
        busy = (ticks() - before) * 100 // os.sysconf("SC_CLK_TCK")
        words = ["%d %% of a core over 1 s, load average %.1f" % (busy, os.getloadavg()[0]),
                 "windows: " + ", ".join("[%s]%s %dx%d+%d+%d" % (w.name, " (override)" if w.override else "",
                                                                 w.w, w.h, w.x, w.y) for w in self.windows())]
        if shutil.which("gdb"):
            stacks = os.path.join(self.o.shots, "abuse-stacks-skin%s.txt" % self.o.skin)
            with open(stacks, "w") as f:
                subprocess.run(["gdb", "-p", str(self.proc.pid), "-batch", "-ex", "thread apply all bt"],
                               stdout=f, stderr=subprocess.STDOUT, timeout=120)
            words.append("stacks in " + stacks)
        return "; ".join(words)

    def keep_output(self):
        """The program's stdout and stderr beside the log."""
        stem = os.path.splitext(self.o.log)[0]
        for path, tail in ((self.out_path, ".out"), (self.err_path, ".err")):
            if os.path.isfile(path):
                shutil.copy(path, stem + tail)

    def opened(self):
        """How often the program asked xdg-open to show something."""
        try:
            with open(os.path.join(self.home, "xdg-open.log")) as f:
                return sum(1 for _ in f)
        except OSError:
            return 0

    def shot(self, name):
        path = os.path.join(self.o.shots, name + ".png")
        subprocess.run(["import", "-window", "root", path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return path


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--app", required=True)
    ap.add_argument("--home", required=True)
    ap.add_argument("--skin", required=True)
    ap.add_argument("--seconds", type=float, default=30)
    ap.add_argument("--seed", default="1")
    ap.add_argument("--log", required=True)
    ap.add_argument("--shots", required=True)
    ap.add_argument("--work", default=None)
    ap.add_argument("--replay", default=None)
    ap.add_argument("--answer-seconds", type=float, default=20.0)
    ap.add_argument("--rss-growth-mb", type=int, default=400)
    ap.add_argument("--shot-every", type=float, default=0)
    ap.add_argument("--allow", action="append", default=[],
                    help="a stderr line holding this text does not fail the session (a fault known and "
                         "being mended); it is counted and named at the end")
    o = ap.parse_args()
    o.app = os.path.abspath(o.app)
    o.work = o.work or os.path.dirname(os.path.abspath(o.log))
    os.makedirs(o.shots, exist_ok=True)

    s = Session(o)
    label = "skin %s, seed %s" % (o.skin, o.seed) + (", replay of %s" % o.replay if o.replay else "")
    failed = []
    try:
        s.run()
    except Failure as f:
        failed.append(str(f))
        s.note("FAILED", str(f))
        path = s.shot("abuse-failed-skin%s" % o.skin)
        print("FAILED: %s: %s" % (label, f))
        print("  the last actions (the whole log: %s; screen: %s):" % (o.log, path))
        for line in s.log_lines[-15:]:
            print("    " + line)
    finally:
        s.stop()
        s.keep_output()
    rigs, problems = s.check_renders()
    for p in problems:
        print("FAILED: %s: %s" % (label, p))
    failed += problems
    summary = ", ".join("%s %d" % (k, v) for k, v in sorted(s.counts.items()))
    print("%s: %s; %d repaint probes answered (%d with the corners covered); memory %d MB at the start, %d MB at most; "
          "%d saved rig(s) loaded again with --render; %d file(s) shown through xdg-open; log %s"
          % ("ok" if not failed else "done", label, s.probes, s.skipped_probes, s.rss_base or 0, s.rss_peak,
             len(rigs) - len(problems), s.opened(), o.log))
    print("  actions: " + summary)
    for line, count in sorted(s.allowed.items()):
        print("  allowed by --allow, %d time(s): %s" % (count, line))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
