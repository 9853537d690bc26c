#!/usr/bin/env bash
# A whole building in one run: a whole read and a status of COUNT simulated receivers on loopback
# TCP at kz-orba-cli's default --jobs, each next to the same command on one receiver, as a ratio
# measured in the same run (the tool's aim: at most 1.5 times one receiver's time).
#   bench/bench_building.sh [COUNT]      default 1000
# Needs a build (scripts/build.sh); BUILD_DIR chooses another build folder. The open-file limit
# must allow COUNT lines at once for the simulator and the tool (ulimit -n; the hard limit here is
# raised to by both programs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${BUILD_DIR:-$root/build}/bin
count=${1:-1000}
work=$(mktemp -d)
sim_pid=
cleanup() {
    [ -z "$sim_pid" ] || { kill "$sim_pid" 2> /dev/null || true; wait "$sim_pid" 2> /dev/null || true; }
    rm -rf "$work"
}
trap cleanup EXIT

# Below the ephemeral range (32768 and up), so no client connection holds a port a listener needs.
base=$((20000 + RANDOM % 8000))
"$bin/kz-orba-sim" --tcp "127.0.0.1:$base-$((base + count - 1))" > "$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 300); do
    [ "$(grep -c 'listening on' "$work/sim.out" || true)" -ge "$count" ] && break
    sleep 0.1
done
if [ "$(grep -c 'listening on' "$work/sim.out" || true)" -lt "$count" ]; then
    echo "the simulator did not listen on $count ports:" >&2
    tail -n 5 "$work/sim.out" >&2
    exit 1
fi
for ((i = 0; i < count; ++i)); do
    echo "room-$i = tcp://127.0.0.1:$((base + i))"
done > "$work/building.txt"
head -n 1 "$work/building.txt" > "$work/one.txt"

# Prints the wall time in seconds of one run, and fails unless every receiver was done.
timed() {
    local start end status=0
    start=$(date +%s.%N)
    "$bin/kz-orba-cli" "$@" > "$work/out" 2> "$work/err" || status=$?
    end=$(date +%s.%N)
    if [ "$status" != 0 ]; then
        echo "kz-orba-cli $* ended with status $status:" >&2
        tail -n 3 "$work/err" >&2
        exit 1
    fi
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}

printf '%-8s %12s %14s %8s\n' command "one (s)" "$count (s)" ratio
status=0
for command in read status; do
    one=$(timed --ports-file "$work/one.txt" "$command")
    all=$(timed --ports-file "$work/building.txt" "$command")
    ratio=$(awk -v o="$one" -v a="$all" 'BEGIN { printf "%.2f", a / o }')
    printf '%-8s %12s %14s %8s\n' "$command" "$one" "$all" "$ratio"
    awk -v r="$ratio" 'BEGIN { exit !(r <= 1.5) }' || status=1
done
exit "$status"
