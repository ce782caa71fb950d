#!/usr/bin/python3
"""The referee's soak: seeded games on the server, every turn re-checked.

  python3 soak.py --server-jar JAR --bots-root STAGE --work DIR [--seed N] [--rounds N] [--min-turns N]

A melee of five bots (Vireo, SittingDuck, Rover, Mirror and Bumper: aiming, standing, circling, a bot
whose intents grow turn by turn, and one that rams, drives into walls and disables itself) for
--rounds rounds, which must give at least --min-turns turns; then Bumper alone with a SittingDuck: it
rams the duck until its energy is low, fires itself down to disabled, and with no bullet hitting
anyone the inactivity drain finishes the round. The referee checks both traces; every rule but the
colours (no bot of ours sets any) must have been exercised at least once (the table shows how often), and no deviation may be found. Exit
status 0 when all holds; the traces are then removed unless --keep is given.
"""

import argparse
import os
import sys

from check import check_traces, report
from play import play
from referee import RULES, Referee
from tracefile import TraceError

MELEE = ["Vireo_garage", "common_libs/test_framework/adversaries/SittingDuck", "platform/bots/Rover",
         "platform/bots/Mirror", "platform/bots/Bumper"]
DRAIN = ["platform/bots/Bumper", "common_libs/test_framework/adversaries/SittingDuck"]


def main(argv=None):
    ap = argparse.ArgumentParser(description="Seeded games on the server, re-checked by the referee.")
    ap.add_argument("--server-jar", required=True)
    ap.add_argument("--bots-root", required=True, help="where the bots are staged and compiled")
    ap.add_argument("--work", required=True, help="a directory for the traces")
    ap.add_argument("--java", default="java")
    ap.add_argument("--seed", type=int, default=20261218)
    ap.add_argument("--rounds", type=int, default=26)
    ap.add_argument("--min-turns", type=int, default=10000)
    ap.add_argument("--keep", action="store_true", help="keep the traces after a passing run")
    args = ap.parse_args(argv)
    os.makedirs(args.work, exist_ok=True)
    server = [args.java, "-jar", args.server_jar]
    games = [("melee", MELEE, args.rounds), ("drain", DRAIN, 1)]
    traces = []
    for name, bots, rounds in games:
        trace = os.path.join(args.work, f"{name}.jsonl")
        dirs = [os.path.join(args.bots_root, b) for b in bots]
        if not play(server, dirs, trace, rounds, args.seed, 800, 600, 300.0, sys.stderr):
            print(f"the {name} game did not end")
            return 1
        traces.append(trace)
    ref = Referee()
    try:
        check_traces(ref, traces[:1])
        melee_turns = ref.counts.turns
        check_traces(ref, traces[1:])
    except (OSError, TraceError) as e:
        print(f"error: {e}", file=sys.stderr)
        return 2
    print(f"melee: {melee_turns} turns of {len(MELEE)} bots in {args.rounds} rounds (seed {args.seed})")
    # No bot of ours sets colours (the unit tests cover that rule); every other rule must be reached.
    status = report(ref, len(traces), 50, [r for r in RULES if r != "colour"])
    if melee_turns < args.min_turns:
        print(f"TOO FEW TURNS in the melee: {melee_turns} < {args.min_turns}")
        status = 1
    if status == 0 and not args.keep:
        for trace in traces:   # about 8 KB a turn: kept only when something is to be looked at
            os.remove(trace)
    return status


if __name__ == "__main__":
    sys.exit(main())
