#!/usr/bin/env bash
# jtkz-upgrader-cli upgrade --all against 1, 4 and 8 devices that zirsim
# plays at time scale 1 (serial path, each device at a USB location of its
# own, so all run at the same time), RUNS runs each (default 3), against
# the waits prescribed for one device: 16300 ms (see bench/upgrade.sh).
# The goal: 8 devices in at most 1.10 times the time of one.
# Prints each run's wall time, then the medians and their ratios.
set -euo pipefail
build=${1:-build/release}
cli=$build/Source/cli/jtkz-upgrader-cli
zirsim=$build/Source/sim/zirsim
runs=${RUNS:-3}
prescribed=16300
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# One run with `n` devices; prints its wall time in ms.
run_bench() {
  local n=$1 dir image args=() pid start end
  dir=$(mktemp -d)
  mkdir -p "$dir/host"
  for ((i = 1; i < n; i++)); do args+=(--and); done
  "$zirsim" --host "$dir/host" "${args[@]}" >/dev/null &
  pid=$!
  until [ "$(find "$dir/host/ports" -mindepth 1 -maxdepth 1 ! -type d 2>/dev/null | wc -l)" -eq "$n" ]; do sleep 0.05; done
  # The image: a newer one than zirsim installs, lent by a device in its
  # bootloader played once beforehand.
  image=$dir/KZ_2_1_0_7.BIN
  cp "$newer" "$image"
  start=$(date +%s%N)
  "$cli" upgrade "$image" --all --yes --host "$dir/host" >/dev/null 2>&1 || { echo "run with $n devices failed" >&2; exit 1; }
  end=$(date +%s%N)
  kill "$pid"
  wait "$pid" || true
  rm -rf "$dir"
  echo $(((end - start) / 1000000))
}

# A newer image: the firmware a bootloader device at version 2.1.0.7 holds.
lend=$(mktemp -d)
"$zirsim" --host "$lend" --version 2.1.0.7 --start bootloader >/dev/null &
lender=$!
until [ -f "$lend/drives/E/FIRMWARE.BIN" ]; do sleep 0.05; done
newer=$(mktemp)
cp "$lend/drives/E/FIRMWARE.BIN" "$newer"
kill "$lender"
wait "$lender" || true
rm -rf "$lend"

declare -A medians
for n in 1 4 8; do
  walls=()
  for _ in $(seq "$runs"); do
    ms=$(run_bench "$n")
    echo "$n devices: ${ms} ms wall"
    walls+=("$ms")
  done
  medians[$n]=$(median "${walls[@]}")
done
rm -f "$newer"
one=${medians[1]}
for n in 1 4 8; do
  m=${medians[$n]}
  echo "median, $n devices: $m ms (prescribed for one: ${prescribed} ms, ratio to one device $(awk -v m="$m" -v o="$one" 'BEGIN{printf "%.3f", m/o}'))"
done
echo "goal: 8 devices in at most 1.10 x one device: $(awk -v m="${medians[8]}" -v o="$one" 'BEGIN{print (m <= 1.10 * o) ? "met" : "missed"}')"
