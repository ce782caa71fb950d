#!/usr/bin/env python3
"""Figures for battle recordings and replay pages (README, "Replays"). Run from the workspace root of a
build (build/default), under the heavy-work lock.

  bench/replay_figures.py cost [--battles N] [--rounds R] [--repeats K]
      the time recording costs: battle_campaign (one worker, Vireo against SittingDuck) with
      --recordings none and --recordings all, alternated K times; notes when each battle is appended to
      the results file and gives the median time between battles (the first quarter left out) of each.
      "all" also writes a replay page per battle, so its figure is an upper bound of the recording's.

  bench/replay_figures.py page RECORDING [--turn T]
      makes RECORDING's page with battle_replay; gives the sizes, the turns in it, and what Chromium
      reports: the time from navigation to the first turn drawn (the page's data-ready-ms) and the time
      one step (drawing a turn, listing its events) took (data-step-ms), each the median of 5 starts,
      with the wall time of a browser start on the page and on an empty page.
"""
import argparse
import gzip
import os
import re
import statistics
import subprocess
import tempfile
import time

ROOT = os.getcwd()
BUILD = os.path.join(ROOT, "build", "default")
VIREO = os.path.join(ROOT, "Vireo_garage")
DUCK = os.path.join(ROOT, "common_libs", "test_framework", "adversaries", "SittingDuck")
CHROMIUM = ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--hide-scrollbars", "--force-device-scale-factor=1", "--window-size=1300,900"]


def campaign_gaps(mode, battles, rounds):
    folder = tempfile.mkdtemp(prefix="replay_cost")
    results = os.path.join(folder, "c.jsonl")
    program = os.path.join(BUILD, "tools", "battle_campaign", "battle_campaign")
    p = subprocess.Popen([program, "--battles", str(battles), "--workers", "1", "--rounds", str(rounds),
                          "--results", results, "--allow-failures", "--recordings", mode, VIREO, DUCK],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    times = []
    while p.poll() is None:
        try:
            with open(results, encoding="utf-8") as f:
                count = sum(1 for line in f if line.startswith('{"battle"'))
        except FileNotFoundError:
            count = 0
        times += [time.monotonic()] * (count - len(times))
        time.sleep(0.002)
    gaps = [b - a for a, b in zip(times, times[1:])]
    return gaps[len(gaps) // 4:]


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


def chromium_run(url, extra):
    with tempfile.TemporaryDirectory(prefix="replay_page") as profile:
        start = time.monotonic()
        run = subprocess.run(CHROMIUM + ["--user-data-dir=" + profile] + extra + [url],
                             capture_output=True, text=True, check=False)
        return time.monotonic() - start, run.stdout


def page(args):
    recording = os.path.abspath(args.recording)
    out = os.path.join(tempfile.mkdtemp(prefix="replay_page"), "page.html")
    subprocess.run([os.path.join(BUILD, "tools", "battle_replay", "battle_replay"), recording, "-o", out],
                   check=True, stdout=subprocess.DEVNULL)
    with gzip.open(recording, "rt", encoding="utf-8") as f:
        turns = sum(1 for line in f if '"TickEventForObserver"' in line)
    size, page_size = os.path.getsize(recording), os.path.getsize(out)
    print(f"{recording}: {size} bytes, {turns} turns; page {page_size} bytes ({page_size / size:.2f} x)")
    empty = os.path.join(os.path.dirname(out), "empty.html")
    with open(empty, "w", encoding="utf-8") as f:
        f.write("<!DOCTYPE html><title>empty</title><p>empty</p>")
    ready, step, wall, base = [], [], [], []
    for _ in range(5):
        seconds, dom = chromium_run(f"file://{out}#round=1&turn={args.turn}", ["--dump-dom"])
        wall.append(seconds)
        m = re.search(r'data-ready-ms="([0-9.]+)"', dom)
        s = re.search(r'data-step-ms="([0-9.]+)"', dom)
        if not m or not s:
            raise SystemExit("the page did not become ready before the DOM was dumped")
        ready.append(float(m.group(1)))
        step.append(float(s.group(1)))
        base.append(chromium_run(f"file://{empty}", ["--dump-dom"])[0])
    print(f"Chromium, median of 5: first turn drawn {statistics.median(ready):.0f} ms after navigation, one step "
          f"{statistics.median(step):.1f} ms; a browser start on the page {statistics.median(wall):.2f} s, "
          f"on an empty page {statistics.median(base):.2f} s")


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
