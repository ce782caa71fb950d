#!/bin/bash
# The edit-test loop, timed: `test_basic_battle 'completes*'` of two builds,
# run by turns, so that both see the same load.
#
#   bench/edit_loop.sh [-n RUNS] [-m warm|edit] NEW_PROGRAM NEW_ROOT OLD_PROGRAM OLD_ROOT
#
# NEW_PROGRAM and OLD_PROGRAM are two builds of test_basic_battle (for example
# this tree's build/default/Vireo_garage/tests/test_basic_battle and that of a
# worktree of the commit before); NEW_ROOT and OLD_ROOT are the workspace roots
# each was built with (the folders holding their Vireo_garage). Each round runs
# the two programs once each, the order alternating from round to round.
#
#   warm  nothing changes between runs: the bots were compiled before
#   edit  before every run Vireo's main source gets a new line of code (a
#         top-level `discard` of the round's number), as after an edit; the
#         source is restored at the end
#
# Prints each run's wall time and, per program, the median and the range;
# then the new program's median divided by the old one's. One warm-up run of
# each program comes first and is not counted. Also prints the load average
# before and after, which the figures depend on.
set -euo pipefail

runs=10
mode=warm
while getopts 'n:m:' opt; do
    case $opt in
    n) runs=$OPTARG ;;
    m) mode=$OPTARG ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
if (($# != 4)) || [[ $mode != warm && $mode != edit ]]; then
    sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//' >&2
    exit 2
fi
programs=("$1" "$3")
roots=("$2" "$4")
names=(new old)

sources=()
for i in 0 1; do
    src=${roots[$i]}/Vireo_garage/src/Vireo.nim
    [[ -x ${programs[$i]} ]] || { echo "not a program: ${programs[$i]}" >&2; exit 2; }
    [[ -f $src ]] || { echo "no Vireo source under ${roots[$i]}" >&2; exit 2; }
    sources+=("$src")
done
saved=$(mktemp -d)
cp "${sources[0]}" "$saved/new.nim"
cp "${sources[1]}" "$saved/old.nim"
restore() {
    cp "$saved/new.nim" "${sources[0]}"
    cp "$saved/old.nim" "${sources[1]}"
    rm -rf "$saved"
}
trap restore EXIT

# One run: prints its wall time in seconds; a failed run ends the script.
run() {
    local i=$1 round=$2 start end
    if [[ $mode == edit ]]; then
        cp "$saved/${names[$i]}.nim" "${sources[$i]}"
        printf '\ndiscard %d\n' "$round" >>"${sources[$i]}"
    fi
    start=$(date +%s.%N)
    if ! "${programs[$i]}" 'completes*' >"$saved/out" 2>&1; then
        cat "$saved/out" >&2
        echo "run of ${programs[$i]} failed" >&2
        exit 1
    fi
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }' 
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
run 0 0 >/dev/null
run 1 0 >/dev/null
declare -a times_new times_old
for ((r = 1; r <= runs; r++)); do
    if ((r % 2)); then order=(0 1); else order=(1 0); fi
    for i in "${order[@]}"; do
        t=$(run "$i" "$r")
        echo "round $r ${names[$i]} $t"
        if ((i == 0)); then times_new+=("$t"); else times_old+=("$t"); fi
    done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
range() { printf '%s\n' "$@" | sort -g | sed -n '1p;$p' | paste -sd'-'; }
new_median=$(median "${times_new[@]}")
old_median=$(median "${times_old[@]}")
echo "$mode new: median $new_median s (range $(range "${times_new[@]}") s, $runs runs)"
echo "$mode old: median $old_median s (range $(range "${times_old[@]}") s, $runs runs)"
echo "$mode new/old: $(awk -v a="$new_median" -v b="$old_median" 'BEGIN { printf "%.3f\n", a / b }')"
