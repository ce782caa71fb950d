#!/usr/bin/python3
"""Shows that the referee catches a wrong rule: the server rebuilt with one deliberate fault must fail it.

  python3 mutation.py --server-sources DIR --json-sources A,B,C --jars X:Y:Z --bots-root STAGE --work DIR

Copies the server's Java sources, changes Arena's bullet-against-bot test so that it checks the step
that brought the bullet to its current point (previous -> current) instead of the step it is about to
take (current -> next), which makes every hit a turn late; compiles the copy with javac against the
same Jetty JARs; plays a seeded game of Vireo against SittingDuck on it (Vireo hits a still target);
and runs the referee over the trace. Passes only when the referee fails the game and names the rule
bullet.hit_bot. The change is applied as an exact text substitution that must match exactly once: if
Arena changes so that it no longer does, this is an error, never a silent pass.
"""

import argparse
import os
import shutil
import subprocess
import sys

from check import check_traces
from play import play
from referee import Referee

# The step Arena tests a bullet's hits on: from its current point (age) to its next one (age + 1).
# The mutation tests the step that brought it here instead: age - 1 to age.
HIT_TEST = "return new double[] {b.xAt(b.age), b.yAt(b.age), b.xAt(b.age + 1), b.yAt(b.age + 1)};"
MUTANT = "return new double[] {b.xAt(b.age - 1), b.yAt(b.age - 1), b.xAt(b.age), b.yAt(b.age)};"


def mutate(source, original, replacement):
    """`source` with `original` replaced; raises ValueError unless it occurs exactly once."""
    n = source.count(original)
    if n != 1:
        raise ValueError(f"the bullet hit test to mutate occurs {n} times in Arena.java (expected once): "
                         "Arena changed; update the mutation in mutation.py")
    return source.replace(original, replacement)


def main(argv=None):
    ap = argparse.ArgumentParser(description="The referee against a server with bullet hits a turn late.")
    ap.add_argument("--server-sources", required=True, help="the directory of tankarena/server/*.java")
    ap.add_argument("--json-sources", required=True, help="comma-separated further sources the server needs")
    ap.add_argument("--jars", required=True, help="the class path of Jetty's JARs, ':'-separated")
    ap.add_argument("--bots-root", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--java", default="java")
    ap.add_argument("--javac", default="javac")
    ap.add_argument("--seed", type=int, default=5)
    args = ap.parse_args(argv)

    src = os.path.join(args.work, "src")
    classes = os.path.join(args.work, "classes")
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(src)
    os.makedirs(classes)
    sources = []
    for name in sorted(os.listdir(args.server_sources)):
        if name.endswith(".java"):
            shutil.copy(os.path.join(args.server_sources, name), src)
            sources.append(os.path.join(src, name))
    arena = os.path.join(src, "Arena.java")
    with open(arena, encoding="utf-8") as f:
        text = f.read()
    try:
        text = mutate(text, HIT_TEST, MUTANT)
    except ValueError as e:
        print(f"error: {e}", file=sys.stderr)
        return 2
    with open(arena, "w", encoding="utf-8") as f:
        f.write(text)
    sources += args.json_sources.split(",")
    javac = subprocess.run([args.javac, "--release", "17", "-encoding", "UTF-8", "-nowarn", "-d", classes,
                            "-cp", args.jars] + sources, capture_output=True, text=True)
    if javac.returncode != 0:
        print(f"error: the mutated server does not compile:\n{javac.stderr}", file=sys.stderr)
        return 2
    server = [args.java, "-cp", classes + os.pathsep + args.jars, "tankarena.server.ServerMain"]
    trace = os.path.join(args.work, "trace.jsonl")
    bots = [os.path.join(args.bots_root, b) for b in ("Vireo_garage", "common_libs/test_framework/adversaries/SittingDuck")]
    if not play(server, bots, trace, 1, args.seed, 800, 600, 120.0, sys.stderr):
        print("error: the game on the mutated server did not end", file=sys.stderr)
        return 2
    ref = Referee()
    check_traces(ref, [trace])
    rules = sorted({d.rule for d in ref.deviations})
    for d in ref.deviations[:10]:
        print(d)
    print(f"{ref.counts.turns} turns; deviations by rule: {rules}")
    if "bullet.hit_bot" in rules:
        print("OK: the referee fails the server whose bullets hit a turn late, naming bullet.hit_bot")
        return 0
    print("FAILED: the referee did not flag the late hits as bullet.hit_bot")
    return 1


if __name__ == "__main__":
    sys.exit(main())
