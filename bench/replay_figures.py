#!/usr/bin/env python3
"""Figures for battle recordings and replay pages (README, "Replays"). Run from the workspace root of a
build (build/default), under the heavy-work lock.

  bench/replay_figures.py cost [--battles N] [--rounds R] [--repeats K]
      the time recording costs: battle_campaign (one worker, Vireo against SittingDuck) with
      --recordings none and --recordings all, alternated K times; notes when each battle is appended to
      the results file and gives the median time between battles (the first quarter left out) of each.
      "all" also writes a replay page per battle, so its figure is an upper bound of the recording's.

  bench/replay_figures.py page RECORDING [--turn T]
      makes RECORDING's page with battle_replay; gives the sizes and the turns in it, then opens the page
      at turn T in headless Chromium 5 times and asks it over the DevTools protocol (loopback only) for
      the time from navigation to the first turn drawn and for the time of one step (200 right-arrow
      key presses, each drawing a turn and listing its events); medians.
"""
import argparse
import base64
import gzip
import json
import os
import re
import socket
import statistics
import struct
import subprocess
import tempfile
import time
import urllib.request

import campaign_pace  # beside this script

BUILD, VIREO, DUCK = campaign_pace.BUILD, campaign_pace.VIREO, campaign_pace.DUCK
CHROMIUM = ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--hide-scrollbars", "--force-device-scale-factor=1", "--window-size=1300,900"]


def campaign_gaps(mode, battles, rounds):
    results = os.path.join(tempfile.mkdtemp(prefix="replay_cost"), "c.jsonl")
    times = campaign_pace.battle_times(["--battles", str(battles), "--workers", "1", "--rounds", str(rounds),
                                        "--allow-failures", "--recordings", mode, VIREO, DUCK], results, rounds)
    return campaign_pace.warm([b - a for a, b in zip(times, times[1:])])


def cost(args):
    gaps = {"none": [], "all": []}
    for _ in range(args.repeats):
        for mode in ("none", "all"):
            gaps[mode] += campaign_gaps(mode, args.battles, args.rounds)
    none, every = statistics.median(gaps["none"]), statistics.median(gaps["all"])
    print(f"{args.rounds}-round battles, Vireo against SittingDuck, one worker, {args.repeats} runs of "
          f"{args.battles} battles each way: median time between battles {none:.3f} s without recordings "
          f"({len(gaps['none'])} gaps), {every:.3f} s recording every battle and writing its page "
          f"({len(gaps['all'])} gaps): {100 * (every - none) / none:+.1f} %")


class ContextGone(Exception):
    """The page navigated while an expression ran."""


class DevTools:
    """The smallest WebSocket client the DevTools protocol needs (text frames, one connection)."""

    def __init__(self, url):
        m = re.match(r"ws://([^:/]+):(\d+)(/.*)", url)
        self.sock = socket.create_connection((m.group(1), int(m.group(2))), timeout=60)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET {m.group(3)} HTTP/1.1\r\nHost: {m.group(1)}:{m.group(2)}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n")
                          .encode())
        head = b""
        while b"\r\n\r\n" not in head:
            head += self.sock.recv(1)
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise SystemExit("DevTools refused the WebSocket: " + head.decode(errors="replace"))
        self.next_id = 0

    def _exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise SystemExit("DevTools closed the connection")
            data += chunk
        return data

    def _send(self, text):
        payload = text.encode()
        mask = os.urandom(4)
        n = len(payload)
        head = bytes([0x81]) + (bytes([0x80 | n]) if n < 126 else bytes([0x80 | 126]) + struct.pack(">H", n)
                                if n < 65536 else bytes([0x80 | 127]) + struct.pack(">Q", n))
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def _receive(self):
        message = b""
        while True:
            first, second = self._exact(2)
            n = second & 0x7F
            n = struct.unpack(">H", self._exact(2))[0] if n == 126 else struct.unpack(">Q", self._exact(8))[0] \
                if n == 127 else n
            data = self._exact(n)
            if first & 0x0F in (0x1, 0x0):
                message += data
                if first & 0x80:
                    return json.loads(message)

    def evaluate(self, expression):
        self.next_id += 1
        self._send(json.dumps({"id": self.next_id, "method": "Runtime.evaluate",
                               "params": {"expression": expression, "awaitPromise": True, "returnByValue": True}}))
        while True:
            answer = self._receive()
            if answer.get("id") == self.next_id:
                if "Execution context was destroyed" in str(answer.get("error")):
                    raise ContextGone()
                if "result" not in answer or "exceptionDetails" in answer["result"]:
                    raise SystemExit(f"DevTools: {answer}")
                return answer["result"]["result"].get("value")


# In the page: wait until the first turn is drawn; give the page's own clock then (ms since navigation).
READY = """new Promise((done) => { const check = () => document.body && document.body.dataset.ready
    ? done([Number(document.body.dataset.readyMs), Number(document.body.dataset.openMs)])
    : setTimeout(check, 10); check(); })"""
# In the page: 200 steps by the right-arrow key, each drawn and its events listed; the mean ms per step.
STEPS = """(() => { const t0 = performance.now();
    for (let i = 0; i < 200; i++) document.dispatchEvent(new KeyboardEvent("keydown", {key: "ArrowRight"}));
    return (performance.now() - t0) / 200; })()"""


def measure(url):
    with tempfile.TemporaryDirectory(prefix="replay_page", ignore_cleanup_errors=True) as profile:
        browser = subprocess.Popen(CHROMIUM + ["--user-data-dir=" + profile, "--remote-debugging-port=0", url],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        try:
            for line in browser.stderr:
                m = re.search(r"DevTools listening on ws://([^/]+)/", line)
                if m:
                    break
            else:
                raise SystemExit("Chromium gave no DevTools address")
            deadline = time.monotonic() + 30
            target = None
            while target is None and time.monotonic() < deadline:
                with urllib.request.urlopen(f"http://{m.group(1)}/json/list") as answer:
                    pages = [t for t in json.load(answer) if t.get("type") == "page" and t["url"].startswith("file:")]
                target = pages[0]["webSocketDebuggerUrl"] if pages else None
                time.sleep(0.05)
            tools = DevTools(target)
            ready = None
            while ready is None:  # the first tries may meet the navigation still under way
                try:
                    ready = tools.evaluate(READY)
                except ContextGone:
                    time.sleep(0.05)
            step = tools.evaluate(STEPS)
            return ready, step
        finally:
            browser.terminate()
            browser.wait()


def page(args):
    recording = os.path.abspath(args.recording)
    out = os.path.join(tempfile.mkdtemp(prefix="replay_page"), "page.html")
    subprocess.run([os.path.join(BUILD, "tools", "battle_replay", "battle_replay"), recording, "-o", out],
                   check=True, stdout=subprocess.DEVNULL)
    with gzip.open(recording, "rt", encoding="utf-8") as f:
        turns = sum(1 for line in f if '"TickEventForObserver"' in line)
    size, page_size = os.path.getsize(recording), os.path.getsize(out)
    print(f"{recording}: {size} bytes, {turns} turns; page {page_size} bytes ({page_size / size:.2f} x)")
    # The same page for the recording's first turn alone: what opening a page costs without the data.
    small_recording = os.path.join(os.path.dirname(out), "small.battle.gz")
    with gzip.open(recording, "rt", encoding="utf-8") as f, gzip.open(small_recording, "wt", encoding="utf-8") as g:
        g.write(f.readline())
        g.write(next(line for line in f if '"TickEventForObserver"' in line))
    small = os.path.join(os.path.dirname(out), "small.html")
    subprocess.run([os.path.join(BUILD, "tools", "battle_replay", "battle_replay"), small_recording, "-o", small],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ready, opened, step, base = [], [], [], []
    for _ in range(5):
        (r, o), s = measure(f"file://{out}#round=1&turn={args.turn}")
        ready.append(r)
        opened.append(o)
        step.append(s)
        base.append(measure(f"file://{small}")[0][0])
    print(f"Chromium (DevTools, the page's own clock), median of 5 fresh browsers: first turn drawn "
          f"{statistics.median(ready):.0f} ms after navigation (the page of the first turn alone: "
          f"{statistics.median(base):.0f} ms), of which the page's script (decode, parse, first turn) "
          f"{statistics.median(opened):.0f} ms; one step by the arrow key {statistics.median(step):.2f} ms "
          f"(mean of 200)")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    c = sub.add_parser("cost")
    c.add_argument("--battles", type=int, default=12)
    c.add_argument("--rounds", type=int, default=10)
    c.add_argument("--repeats", type=int, default=2)
    p = sub.add_parser("page")
    p.add_argument("recording")
    p.add_argument("--turn", type=int, default=100)
    args = parser.parse_args()
    cost(args) if args.command == "cost" else page(args)


if __name__ == "__main__":
    main()
