#!/usr/bin/env python3
"""Warm pace of battle campaigns (README, "Campaign figures"). Run from the workspace root of a build.

  bench/campaign_pace.py campaign [--workers W] [--battles N] [--opponent DIR]
      runs battle_campaign (one-round battles, Vireo against DIR) and notes when each battle is
      appended to its results file: the first battle's time, battles per second over the last three
      quarters (start-up left out) and the median time between battles.

  bench/campaign_pace.py runner [--battles N] [--rounds R]
      starts a server and one CampaignBattleRunner (the campaign's JVM options), queues N requests of
      Vireo against SittingDuck and notes when each output line arrives: per battle, the time before
      the game (request to game_started), the game (to the last round_ended) and after it (to the end
      line); medians over the last three quarters.
"""
import argparse
import json
import os
import statistics
import subprocess
import tempfile
import time

ROOT = os.getcwd()
BUILD = os.path.join(ROOT, "build", "default")
TANK_ROYALE = os.path.join(BUILD, "projects", "tank-royale")
SERVER_JAR = os.path.join(TANK_ROYALE, "server", "build", "libs", "robocode-tankroyale-server-0.35.5-all.jar")
RUNNER_JAR = os.path.join(TANK_ROYALE, "runner", "examples", "lib", "robocode-tankroyale-runner.jar")
JVM_OPTIONS = ["-XX:TieredStopAtLevel=1", "-XX:+UseSerialGC"]  # as kCampaignJvmOptions
VIREO = os.path.join(ROOT, "Vireo_garage")
DUCK = os.path.join(ROOT, "common_libs", "test_framework", "adversaries", "SittingDuck")


def warm(values):
    return values[len(values) // 4:]


def battle_times(options, results, rounds=1):
    """Runs battle_campaign with `options` and `--results results`; when each battle (of `rounds` rounds, a
    line each) was appended."""
    program = os.path.join(BUILD, "tools", "battle_campaign", "battle_campaign")
    p = subprocess.Popen([program] + options + ["--results", results], stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    times = []
    while p.poll() is None:
        try:
            with open(results, encoding="utf-8") as f:
                count = sum(1 for line in f if line.startswith('{"battle"')) // rounds
        except FileNotFoundError:
            count = 0
        times += [time.monotonic()] * (count - len(times))
        time.sleep(0.002)
    if len(times) < 4:
        raise SystemExit(f"only {len(times)} battles were written (exit status {p.returncode})")
    return times


def campaign(args):
    results = os.path.join(tempfile.mkdtemp(prefix="campaign_pace"), "c.jsonl")
    start = time.monotonic()
    times = battle_times(["--battles", str(args.battles), "--workers", str(args.workers), "--allow-failures", VIREO,
                          os.path.abspath(args.opponent)], results)
    last = warm(times)
    gaps = warm([b - a for a, b in zip(times, times[1:])])
    print(f"{len(times)} one-round battles, {args.workers} worker(s): first written after {times[0] - start:.2f} s, "
          f"all after {times[-1] - start:.2f} s; warm {(len(last) - 1) / (last[-1] - last[0]):.2f} battles/s, "
          f"median {statistics.median(gaps):.3f} s between battles")


def runner(args):
    server = subprocess.Popen(["java", *JVM_OPTIONS, "-jar", SERVER_JAR, "--port", "0", "--enable-initial-position"],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    port = None
    for line in server.stdout:
        if "Starting server on port" in line:
            port = line.split("Starting server on port")[1].split()[0]
            break
    if port is None:
        raise SystemExit("the server did not start")
    tool = subprocess.Popen(["java", *JVM_OPTIONS, "-cp", os.path.join(ROOT, "tools", "battle_runner") + ":" + RUNNER_JAR,
                             "CampaignBattleRunner", "--server-url", "ws://localhost:" + port],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    before, game, after = [], [], []
    try:
        for k in range(args.battles):
            sent = time.monotonic()
            tool.stdin.write(json.dumps({"id": k, "rounds": args.rounds, "botDirs": [VIREO, DUCK]}) + "\n")
            tool.stdin.flush()
            started = last_round = None
            while True:
                line = tool.stdout.readline()
                now = time.monotonic()
                if not line:
                    raise SystemExit("the runner ended")
                if line.startswith('{"event":"game_started"'):
                    started = now
                elif line.startswith('{"event":"round_ended"'):
                    last_round = now
                elif line.startswith("End of battle "):
                    if not line.rstrip().endswith(": 0") or started is None or last_round is None:
                        raise SystemExit("battle " + str(k) + " failed: " + line)
                    before.append(started - sent)
                    game.append(last_round - started)
                    after.append(now - last_round)
                    break
    finally:
        tool.stdin.close()
        tool.wait()
        server.terminate()
        server.wait()
    m = statistics.median
    print(f"{args.battles} battles of {args.rounds} round(s) on one runner, warm medians: before the game "
          f"{m(warm(before)):.3f} s, game {m(warm(game)):.3f} s, after it {m(warm(after)):.3f} s; "
          f"overhead {m([a + b for a, b in zip(warm(before), warm(after))]):.3f} s "
          f"(first battle's: {before[0] + after[0]:.3f} s)")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="what", required=True)
    c = sub.add_parser("campaign")
    c.add_argument("--workers", type=int, default=1)
    c.add_argument("--battles", type=int, default=40)
    c.add_argument("--opponent", default=DUCK)
    r = sub.add_parser("runner")
    r.add_argument("--battles", type=int, default=40)
    r.add_argument("--rounds", type=int, default=1)
    args = parser.parse_args()
    campaign(args) if args.what == "campaign" else runner(args)


if __name__ == "__main__":
    main()
