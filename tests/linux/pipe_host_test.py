#!/usr/bin/env python3
"""duskpane-pipe (Linux) as the end-to-end harness drives it: JSON lines on
stdin/stdout, the card a real GTK window on the test's X display (with-x.sh).
   tests/linux/with-x.sh python3 tests/linux/pipe_host_test.py PATH/duskpane-pipe"""
import json
import os
import queue
import subprocess
import sys
import threading
import time

PROGRAM = sys.argv[1]
TIMEOUT = 15
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


class Host:
    def __init__(self):
        self.p = subprocess.Popen([PROGRAM], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.p.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def send(self, obj_or_text):
        text = obj_or_text if isinstance(obj_or_text, str) else json.dumps(obj_or_text)
        self.p.stdin.write(text + "\n")
        self.p.stdin.flush()

    def wait_for(self, pred, what):
        """The first line (raw text, parsed in order) for which pred holds."""
        end = time.monotonic() + TIMEOUT
        while time.monotonic() < end:
            try:
                raw = self.lines.get(timeout=max(0.01, end - time.monotonic()))
            except queue.Empty:
                break
            if raw is None:
                break
            msg = json.loads(raw, object_pairs_hook=lambda kv: kv)
            if pred(dict(msg), raw, msg):
                return dict(msg), raw, msg
        raise AssertionError("no line: " + what)


def window_of(msg):
    return dict(msg["window"]) if "window" in msg else None


def root_size():
    out = subprocess.run(["xwininfo", "-root"], capture_output=True, text=True).stdout
    vals = {k.strip(): v.strip() for k, v in (l.split(":", 1) for l in out.splitlines() if ":" in l)}
    return int(vals["Width"]), int(vals["Height"])


def xwininfo(xid):
    out = subprocess.run(["xwininfo", "-id", xid], capture_output=True, text=True).stdout
    return {k.strip(): v.strip() for k, v in (l.split(":", 1) for l in out.splitlines() if ":" in l)}


host = Host()
try:
    # The card's place: shown, 300 x 330, centred on the (panel-less) screen,
    # and the window the X server knows by that id has that rectangle.
    m, _, _ = host.wait_for(lambda m, r, o: "window" in m and dict(m["window"])["visible"], "a visible window")
    w = window_of(m)
    sw, sh = root_size()
    check((w["w"], w["h"]) == (300, 330), "the card is 300 x 330: %r" % w)
    check((w["x"], w["y"]) == ((sw - 300) // 2, (sh - 330) // 2), "the card is centred: %r" % w)
    xi = xwininfo(w["hwnd"])
    check(xi.get("Absolute upper-left X") == str(w["x"]) and xi.get("Width") == "300"
          and xi.get("Map State") == "IsViewable", "X agrees with the window line: %r" % xi)

    # A call answered with the state, its keys in the program's order, and
    # the id exactly as it was written.
    host.send('{"id":7.50,"method":"GetState","args":[]}')
    m, raw, ordered = host.wait_for(lambda m, r, o: "result" in m, "the GetState answer")
    check(raw.startswith('{"id":7.50,'), "the id comes back as written: " + raw[:40])
    keys = [k for k, _ in ordered[1][1]] if ordered[0][0] == "id" else []
    check(keys[:5] == ["phase", "running", "remainingSec", "workMin", "breakMin"], "State keys in order: %r" % keys[:5])

    # Errors: an unknown method and a line that is not JSON (that one is dropped).
    host.send("not json at all")
    host.send({"id": 8, "method": "NoSuchMethod", "args": []})
    m, _, _ = host.wait_for(lambda m, r, o: m.get("id") == 8, "the answer to a bad method")
    check("error" in m, "an unknown method is an error: %r" % m)

    # An asset of the embedded page, and one that is not there.
    host.send({"id": 9, "asset": "/nope.js"})
    m, _, _ = host.wait_for(lambda m, r, o: m.get("id") == 9, "the missing asset")
    check(m.get("error") == "not found", "a missing asset is 'not found': %r" % m)

    # A drag moves the card by that many pixels.
    host.send({"drag": [10, 5]})
    m, _, _ = host.wait_for(lambda m, r, o: "window" in m and dict(m["window"])["x"] != w["x"], "the moved window")
    moved = window_of(m)
    check((moved["x"] - w["x"], moved["y"] - w["y"]) == (10, 5), "drag moves by (10,5): %r" % moved)

    # A second launch hands over to the first and ends at once, with 0.
    second = subprocess.run([PROGRAM], stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=TIMEOUT)
    check(second.returncode == 0 and second.stdout == "", "a second launch ends with 0 and says nothing (rc %d)" % second.returncode)

    # End of input is the card closed: the program saves and exits 0.
    host.p.stdin.close()
    rc = host.p.wait(timeout=TIMEOUT)
    check(rc == 0, "end of input ends the program with 0 (rc %d)" % rc)
    # Settings belong in the config folder; the cache folder, which cleaners
    # empty, holds nothing of ours.
    config = os.path.join(os.environ.get("XDG_CONFIG_HOME", ""), "duskpane", "duskpane-prefs.json")
    check(os.path.isfile(config), "the preferences were saved in the config folder")
    cache = os.environ.get("XDG_CACHE_HOME", "")
    check(not any(f.startswith("duskpane") for _, _, fs in os.walk(cache) for f in fs),
          "nothing of ours in the cache folder")
except Exception as e:  # a missing line or a hung program
    failures.append(repr(e))
    print("FAIL " + repr(e), flush=True)
finally:
    if host.p.poll() is None:
        host.p.kill()
        host.p.wait()

sys.exit(1 if failures else 0)
