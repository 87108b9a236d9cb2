#!/usr/bin/env bash
# jtkz-upgrader-cli upgrade --all against 1, 8 and 16 devices that zirsim
# plays at time scale 1 (serial path, each device at a USB location of its
# own, so all run at the same time), RUNS runs each (default 3), against
# the waits prescribed for one device: 16300 ms (see bench/upgrade.sh).
# The goal: 16 devices in at most 1.10 times the time of one (GOAL), and 64
# in at most 1.15 times: SIZES="1 64" GOAL=1.15.
# More devices than the drive letters E to Z need drives as a Linux desktop
# mounts them (zirsim --drives folders): DRIVES=folders, the default when a
# size is above 22; DRIVES=letters otherwise. Every size of one call uses the
# same naming, so the ratios compare like with like.
# Prints each run's wall time and the peak memory of the program and the
# copies it runs, then the medians and their ratios. The memory is sampled
# every 20 ms (bench/tree-memory.py) as the sum over the program and every
# copy alive at that moment: RSS counts the libraries the copies share once
# per copy; PSS shares them out, so its sum is what they take together.
# zirsim, which plays the devices, is not counted.
# Usage: bench/upgrade-all.sh [BUILD_DIR] (default build/release);
# SIZES="1 8 16", RUNS=3, GOAL=1.10 and DRIVES may be set in the environment.
set -euo pipefail
build=${1:-build/release}
cli=$build/Source/cli/jtkz-upgrader-cli
zirsim=$build/Source/sim/zirsim
sampler=$(dirname "$0")/tree-memory.py
runs=${RUNS:-3}
read -r -a sizes <<<"${SIZES:-1 8 16}"
goal=${GOAL:-1.10}
drives=letters
for n in "${sizes[@]}"; do ((n <= 22)) || drives=folders; done
drives=${DRIVES:-$drives}
prescribed=16300
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# One run with `n` devices; prints its wall time in ms, then the peak sums
# of RSS and PSS in KiB and the most processes seen at once.
run_bench() {
  local n=$1 dir image args=() pid cli_pid start end memory
  dir=$(mktemp -d)
  mkdir -p "$dir/host"
  for ((i = 1; i < n; i++)); do args+=(--and); done
  "$zirsim" --host "$dir/host" --drives "$drives" "${args[@]}" >/dev/null &
  pid=$!
  until [ "$(find "$dir/host/ports" -mindepth 1 -maxdepth 1 ! -type d 2>/dev/null | wc -l)" -eq "$n" ]; do sleep 0.05; done
  # The image: a newer one than zirsim installs, lent by a device in its
  # bootloader played once beforehand.
  image=$dir/KZ_2_1_0_7.BIN
  cp "$newer" "$image"
  start=$(date +%s%N)
  "$cli" upgrade "$image" --all --yes --host "$dir/host" >"$dir/out" 2>&1 &
  cli_pid=$!
  python3 "$sampler" "$cli_pid" >"$dir/memory" &
  local ok=true
  wait "$cli_pid" || ok=false
  end=$(date +%s%N)
  wait $!
  memory=$(cat "$dir/memory")
  # zirsim goes whatever the run's outcome: left behind, it would keep its
  # devices' threads and the caller's output open.
  kill "$pid"
  wait "$pid" || true
  if ! $ok; then
    echo "run with $n devices failed:" >&2
    cat "$dir/out" >&2
    rm -rf "$dir"
    exit 1
  fi
  rm -rf "$dir"
  echo "$(((end - start) / 1000000)) $memory"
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

declare -A medians rss pss
for n in "${sizes[@]}"; do
  walls=() rsss=() psss=()
  for _ in $(seq "$runs"); do
    result=$(run_bench "$n")
    read -r ms r p count <<<"$result"
    echo "$n devices: ${ms} ms wall, peak ${r} KiB RSS, ${p} KiB PSS (${count} processes at most)"
    walls+=("$ms") rsss+=("$r") psss+=("$p")
  done
  medians[$n]=$(median "${walls[@]}")
  rss[$n]=$(median "${rsss[@]}")
  pss[$n]=$(median "${psss[@]}")
done
rm -f "$newer"
one=${medians[${sizes[0]}]}
for n in "${sizes[@]}"; do
  m=${medians[$n]}
  echo "median, $n devices: $m ms (prescribed for one: ${prescribed} ms, ratio to ${sizes[0]} device(s)" \
    "$(awk -v m="$m" -v o="$one" 'BEGIN{printf "%.3f", m/o}')), peak ${rss[$n]} KiB RSS, ${pss[$n]} KiB PSS"
done
last=${sizes[-1]}
echo "goal ($drives): $last devices in at most $goal x ${sizes[0]}: $(awk -v m="${medians[$last]}" -v o="$one" \
  -v g="$goal" 'BEGIN{print (m <= g * o) ? "met" : "missed"}')"
