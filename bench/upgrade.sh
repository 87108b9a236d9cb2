#!/usr/bin/env bash
# A complete simulated upgrade at time scale 1 (headless demo, serial path),
# against the waits prescribed for it: 100 ms after the information request,
# 100 ms after the reset frame, 8000 ms after the reset, 8000 ms after
# STARTAPP.DEL is deleted, 100 ms for the probe = 16300 ms.
# Prints each run's wall time, CPU time and peak memory, then the medians.
set -euo pipefail
bin=${1:-build/release/Source/demo/jtkz-upgrader-demo}
runs=${RUNS:-5}
prescribed=16300
walls=() cpus=() mems=()
for _ in $(seq "$runs"); do
  out=$(mktemp)
  /usr/bin/time -f '%e %U %S %M' -o "$out" "$bin" --headless >/dev/null 2>&1
  read -r wall user sys kb < <(tail -1 "$out")
  rm -f "$out"
  ms=$(awk -v w="$wall" 'BEGIN{printf "%d", w*1000}')
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN{printf "%d", (u+s)*1000}')
  echo "run: ${ms} ms wall, ${cpu} ms CPU, peak RSS ${kb} KiB"
  walls+=("$ms") cpus+=("$cpu") mems+=("$kb")
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
w=$(median "${walls[@]}")
echo "median: ${w} ms wall (prescribed ${prescribed} ms, ratio $(awk -v w="$w" -v p="$prescribed" 'BEGIN{printf "%.3f", w/p}')), $(median "${cpus[@]}") ms CPU, $(median "${mems[@]}") KiB peak RSS"
