#!/usr/bin/env bash
# Plays a battle campaign as a real Slurm array job on a single-node Slurm
# cluster started on this machine, merges the shards' results and stops every
# daemon again:
#
#   scripts/slurm-campaign.sh [TASKS] [BATTLES]     (defaults: 3 tasks, 12 battles)
#
# As root (Debian 12). Installs slurm-wlm and munge when missing. The daemons
# run inside a network namespace of this script's own (unshare -n, loopback
# only), since slurmctld and slurmd listen on every interface and have no
# option to bind loopback alone. Needs the build of this tree
# (build/default: battle_campaign and the offline platform). Leaves the
# results, the merged report and the daemons' logs in the folder it prints.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tasks="${1:-3}"
battles="${2:-12}"
program="${BATTLE_CAMPAIGN:-$root/build/default/tools/battle_campaign/battle_campaign}"

if [[ "${SLURM_CAMPAIGN_NAMESPACE:-}" != 1 ]]; then
  [[ $(id -u) -eq 0 ]] || { echo "slurm-campaign: run as root" >&2; exit 2; }
  [[ -x "$program" ]] || { echo "slurm-campaign: $program is missing: build the tree first" >&2; exit 2; }
  if ! command -v slurmctld >/dev/null || ! command -v munged >/dev/null; then
    echo "--- installing slurm-wlm and munge"
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends slurm-wlm munge
  fi
  # Everything below runs in a network namespace of its own: loopback only.
  exec unshare -n env SLURM_CAMPAIGN_NAMESPACE=1 "$0" "$@"
fi

# Loopback up, with a second address: with 127.0.0.1 alone glibc's
# AI_ADDRCONFIG finds no configured address and Slurm cannot resolve its node.
ip link set lo up
ip addr add 127.0.0.2/8 dev lo

work="$(mktemp -d /tmp/slurm-campaign.XXXXXX)"
mkdir -p "$work/state" "$work/spool" "$work/results"
host="$(hostname -s)"
pids=()
stop_daemons() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
}
trap stop_daemons EXIT

echo "--- munge"
install -d -o munge -g munge -m 0755 /run/munge
if [[ ! -s /etc/munge/munge.key ]]; then
  mungekey --create
  chown munge:munge /etc/munge/munge.key
  chmod 400 /etc/munge/munge.key
fi
# As root munged refuses its seed folder; as munge, in the foreground.
setpriv --reuid=munge --regid=munge --clear-groups /usr/sbin/munged -F &
pids+=($!)
for _ in $(seq 50); do munge -n 2>/dev/null | unmunge >/dev/null 2>&1 && break; sleep 0.1; done
munge -n | unmunge >/dev/null

echo "--- slurm.conf in $work"
cat >"$work/slurm.conf" <<EOF
ClusterName=local
SlurmctldHost=$host(127.0.0.1)
SlurmUser=root
AuthType=auth/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerParameters=batch_sched_delay=0
MinJobAge=5
ReturnToService=2
MailProg=/bin/true
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
$(slurmd -C | head -n 1) NodeAddr=127.0.0.1
PartitionName=debug Nodes=$host Default=YES State=UP
EOF
export SLURM_CONF="$work/slurm.conf"

echo "--- slurmctld and slurmd"
slurmctld -D >"$work/slurmctld.out" 2>&1 &
pids=($! "${pids[@]}")
slurmd -D >"$work/slurmd.out" 2>&1 &
pids=($! "${pids[@]}")
state=""
for _ in $(seq 100); do
  state="$(sinfo -h -N -o %t 2>/dev/null || true)"
  [[ "$state" == idle ]] && break
  sleep 0.2
done
[[ "$state" == idle ]] || { echo "slurm-campaign: node not idle ($state); see $work/*.log" >&2; exit 1; }

echo "--- sbatch --array=0-$((tasks - 1)): $battles battles in $tasks shards"
cd "$work"
start=$(date +%s%N)
sbatch --array=0-$((tasks - 1)) --wait --output="$work/results/slurm-%A_%a.out" \
  --export=ALL,CAMPAIGN_ROOT="$root",BATTLE_CAMPAIGN="$program",CAMPAIGN_RESULTS="$work/results",CAMPAIGN_BATTLES="$battles" \
  "$root/examples/campaign/slurm-array.sh"
end=$(date +%s%N)
echo "--- the array job took $(((end - start) / 1000000)) ms"

echo "--- merged report"
"$program" merge --output "$work/results/merged.jsonl" --html "$work/results/campaign.html" \
  --allow-failures "$work"/results/campaign-*-of-"$tasks".jsonl | tee "$work/results/report.txt"
echo "--- results in $work/results"
