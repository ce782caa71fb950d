#!/bin/sh
# The README's real-campaign figures for the campaign's verdicts: a weakened
# Vireo (aim not leading) against the real one with the test on pairs and on
# battles alone, five seeds each; a Vireo firing only power-1 bullets beside
# the real one against Rover; --base HEAD head to head and against Rover; and
# a resume refused after new's build changed. Reports go to RUNS/*.out.
# Takes some minutes on two cores; run it under the machine's heavy-work lock
# if it has one. Usage: bench/verdict_figures.sh [RUNS]   (default /tmp/verdicts_runs)
set -u
cd "$(dirname "$0")/.."
B=build/default/tools/battle_campaign/battle_campaign
R=${1:-/tmp/verdicts_runs}
mkdir -p "$R"
rm -rf "$R"/*.jsonl "$R"/*.sides "$R/cache"
bench/weakened_vireo.sh no-lead /tmp/verdicts_nolead >/dev/null
bench/weakened_vireo.sh power-1 /tmp/verdicts_power1 >/dev/null
for seed in 1 2 3 4 5; do
  $B --battles 300 --workers 2 --seed $seed --sprt elo0=0,elo1=10 --results "$R/nolead-pairs-$seed.jsonl" \
     /tmp/verdicts_nolead/Vireo_garage=weak Vireo_garage=real > "$R/nolead-pairs-$seed.out" 2>&1
  $B --battles 300 --workers 2 --seed $seed --sprt elo0=0,elo1=10,model=battles \
     --results "$R/nolead-battles-$seed.jsonl" \
     /tmp/verdicts_nolead/Vireo_garage=weak Vireo_garage=real > "$R/nolead-battles-$seed.out" 2>&1
done
$B --pairing versions --battles 20 --workers 2 --seed 1 --gate 'new score-share >= base - 0.02' \
   --results "$R/power1.jsonl" /tmp/verdicts_power1/Vireo_garage=new Vireo_garage=base platform/bots/Rover \
   > "$R/power1.out" 2>&1; echo "exit $?" >> "$R/power1.out"
$B --base HEAD --base-cache "$R/cache" --battles 400 --workers 2 --sprt elo0=-10,elo1=0 \
   --results "$R/base-h2h.jsonl" Vireo_garage > "$R/base-h2h.out" 2>&1; echo "exit $?" >> "$R/base-h2h.out"
$B --base HEAD --base-cache "$R/cache" --battles 20 --workers 2 --gate 'new score-share >= base - 0.02' \
   --results "$R/base-rover.jsonl" Vireo_garage platform/bots/Rover > "$R/base-rover.out" 2>&1
echo "exit $?" >> "$R/base-rover.out"
# A changed build on resume.
bench/weakened_vireo.sh power-1 /tmp/verdicts_changed >/dev/null
$B --battles 8 --workers 2 --results "$R/changed.jsonl" /tmp/verdicts_changed/Vireo_garage=new Vireo_garage=base \
   > "$R/changed1.out" 2>&1; echo "exit $?" >> "$R/changed1.out"
bench/weakened_vireo.sh no-lead /tmp/verdicts_changed >/dev/null
$B --battles 8 --workers 2 --results "$R/changed.jsonl" /tmp/verdicts_changed/Vireo_garage=new Vireo_garage=base \
   > "$R/changed2.out" 2>&1; echo "exit $?" >> "$R/changed2.out"
grep -H -E "battles counted|^SPRT" "$R"/nolead-*.out
