#!/usr/bin/python3
"""Checks the games in server message traces: python3 check.py TRACE... [options]

Prints every deviation (round, turn, bot or bullet, rule, expected, actual) and a table of how often
each rule was checked and exercised. Exit status 0 when there is none, 1 when there is any (or when a
--require-exercised rule was never exercised, or fewer than --min-turns turns were checked), 2 on bad
input.
"""

import argparse
import sys

from referee import RULES, Referee
from tracefile import TraceError, read_trace


def main(argv=None):
    ap = argparse.ArgumentParser(description="Re-checks recorded games turn by turn against the rules.")
    ap.add_argument("traces", nargs="+", help="files written by the server's --trace-messages")
    ap.add_argument("--require-exercised", default="",
                    help="comma-separated rules that must have been exercised at least once")
    ap.add_argument("--min-turns", type=int, default=0, help="fail when fewer turns were checked")
    ap.add_argument("--show", type=int, default=50, help="deviations printed at most (all are counted)")
    args = ap.parse_args(argv)

    required = [r for r in args.require_exercised.split(",") if r]
    unknown = [r for r in required if r not in RULES]
    if unknown:
        print(f"unknown rules: {', '.join(unknown)} (known: {', '.join(RULES)})", file=sys.stderr)
        return 2
    ref = Referee()
    try:
        games = check_traces(ref, args.traces)
    except (OSError, TraceError) as e:
        print(f"error: {e}", file=sys.stderr)
        return 2
    except (KeyError, TypeError, AttributeError) as e:
        # A message without a member the rules need, or with a member of the wrong kind.
        print(f"error: a message in the trace lacks what the referee needs ({type(e).__name__}: {e})",
              file=sys.stderr)
        return 2
    return report(ref, games, args.show, required, args.min_turns)


def check_traces(ref, paths):
    """Runs `ref` over every game in the traces; the number of games."""
    games = 0
    for path in paths:
        for game in read_trace(path):
            games += 1
            ref.run(game)
    return games


def report(ref, games, show, required=(), min_turns=0):
    """Prints the deviations (at most `show`) and the table; 1 when anything failed, else 0."""
    for d in ref.deviations[:show]:
        print(d)
    if len(ref.deviations) > show:
        print(f"... and {len(ref.deviations) - show} more")
    print(f"{games} game(s), {ref.counts.turns} turns checked")
    print(ref.counts.table())
    failed = False
    if ref.deviations:
        by_rule = {}
        for d in ref.deviations:
            by_rule[d.rule] = by_rule.get(d.rule, 0) + 1
        print("DEVIATIONS: " + ", ".join(f"{r} {n}" for r, n in by_rule.items()))
        failed = True
    never = [r for r in required if ref.counts.exercised[r] == 0]
    if never:
        print("NEVER EXERCISED: " + ", ".join(never))
        failed = True
    if ref.counts.turns < min_turns:
        print(f"TOO FEW TURNS: {ref.counts.turns} < {min_turns}")
        failed = True
    if not failed:
        print("OK: no deviation")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
