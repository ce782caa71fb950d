#!/bin/bash
# One shard of a battle campaign as a task of a Slurm array job:
#
#   sbatch --array=0-3 --wait examples/campaign/slurm-array.sh
#   battle_campaign merge results/campaign-*-of-4.jsonl --html results/campaign.html
#
# Each task plays the battles of its shard (battle_campaign reads the shard
# from SLURM_ARRAY_TASK_ID, SLURM_ARRAY_TASK_COUNT and SLURM_ARRAY_TASK_MIN)
# into a results file of its own; a task run again resumes its file. The
# campaign (bots, battles, seed) must be the same in every task.
#SBATCH --job-name=battle-campaign
#SBATCH --cpus-per-task=1
#SBATCH --output=results/slurm-%A_%a.out
set -euo pipefail

# Where the project was built, and the campaign; all can be set by sbatch --export.
ROOT="${CAMPAIGN_ROOT:-$PWD}"
PROGRAM="${BATTLE_CAMPAIGN:-$ROOT/build/default/tools/battle_campaign/battle_campaign}"
RESULTS="${CAMPAIGN_RESULTS:-$PWD/results}"
BATTLES="${CAMPAIGN_BATTLES:-40}"
SEED="${CAMPAIGN_SEED:-7}"

mkdir -p "$RESULTS"
exec "$PROGRAM" --battles "$BATTLES" --seed "$SEED" --workers "${SLURM_CPUS_PER_TASK:-1}" \
  --results "$RESULTS/campaign-{shard}.jsonl" --allow-failures \
  "$ROOT/Vireo_garage" "$ROOT/common_libs/test_framework/adversaries/SittingDuck"
