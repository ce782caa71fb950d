#!/bin/bash
# What class-data sharing for the application's classes (AppCDS) would save
# at the server's start, measured; it is not used by the battle tests, whose
# command lines and environment cannot carry the option.
#
#   bench/server_start_cds.sh [RUNS] [SERVER_JAR]
#
# Makes a dynamic archive of the server's classes in a temporary folder
# (-XX:ArchiveClassesAtExit), then starts the server RUNS times (10) without
# and with it (-XX:SharedArchiveFile), alternating, and prints for each start
# the wall time to its readiness line and the JVM's processor time (user +
# system, all threads) at that moment. SERVER_JAR defaults to this tree's
# build.
set -euo pipefail
runs=${1:-10}
jar=${2:-$(dirname "$0")/../build/default/projects/tank-royale/server/build/libs/robocode-tankroyale-server-0.35.5-all.jar}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
archive=$work/server.jsa
tick_ms=$((1000 / $(getconf CLK_TCK)))

# One start: "<wall ms> <cpu ms>"; the server is stopped with SIGTERM.
start() {
    local port=$((20000 + RANDOM % 20000)) begin end stat line
    begin=$(date +%s%N)
    coproc SERVER { exec java "$@" -jar "$jar" --port "$port" --enable-initial-position 2>&1; }
    while read -r line <&"${SERVER[0]}"; do [[ $line == *"Starting server on port"* ]] && break; done
    end=$(date +%s%N)
    read -r stat <"/proc/$SERVER_PID/stat"
    read -ra fields <<<"${stat##*) }"
    kill "$SERVER_PID"
    wait "$SERVER_PID" 2>/dev/null || true
    echo "$(((end - begin) / 1000000)) $(((fields[11] + fields[12]) * tick_ms))"
}

start -XX:ArchiveClassesAtExit="$archive" >/dev/null
[[ -s $archive ]] || { echo "no archive was written" >&2; exit 1; }
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "run  plain(wall ms, cpu ms)  appcds(wall ms, cpu ms)"
for ((i = 1; i <= runs; i++)); do
    echo "$i  $(start)  $(start -XX:SharedArchiveFile="$archive")"
done
