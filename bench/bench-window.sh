#!/usr/bin/env bash
# The bench window (jtkz-upgrader-demo --bench --headless, the Qt window
# offscreen) against 1 and 16 devices that zirsim plays at time scale 1,
# each at a USB location of its own, RUNS runs each (default 3): the wall
# time from the window's start to its end, and the longest time its UI
# thread was busy while the bench ran (a 1 ms timer's longest gap, less
# the millisecond). The goals: 16 devices within 1.10 times one device's
# time, and the UI thread never busy for 50 ms.
# Usage: bench/bench-window.sh [BUILD_DIR] (default build/release);
# SIZES="1 16" and RUNS=3 may be set in the environment.
set -euo pipefail
build=${1:-build/release}
demo=$build/Source/demo/jtkz-upgrader-demo
zirsim=$build/Source/sim/zirsim
runs=${RUNS:-3}
read -r -a sizes <<<"${SIZES:-1 16}"
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# One run with `n` devices; prints its wall time and the UI thread's
# longest busy time, both in ms.
run_bench() {
  local n=$1 dir args=() pid start end ok=true
  dir=$(mktemp -d)
  mkdir -p "$dir/host"
  for ((i = 1; i < n; i++)); do args+=(--and); done
  "$zirsim" --host "$dir/host" "${args[@]}" >/dev/null &
  pid=$!
  until [ "$(find "$dir/host/ports" -mindepth 1 -maxdepth 1 ! -type d 2>/dev/null | wc -l)" -eq "$n" ]; do sleep 0.05; done
  start=$(date +%s%N)
  "$demo" --host "$dir/host" --bench --headless --record "$dir/state" >"$dir/out" 2>&1 || ok=false
  end=$(date +%s%N)
  kill "$pid"
  wait "$pid" || true
  if ! $ok || ! grep -q "^\[say\] Bench done: $n succeeded\.$" "$dir/out"; then
    echo "run with $n devices failed:" >&2
    cat "$dir/out" >&2
    rm -rf "$dir"
    exit 1
  fi
  local busy
  busy=$(sed -n 's/^\[ui\] longest busy while the bench ran: \([0-9]*\) ms$/\1/p' "$dir/out")
  rm -rf "$dir"
  echo "$(((end - start) / 1000000)) $busy"
}

declare -A walls busies
for n in "${sizes[@]}"; do
  w=() b=()
  for _ in $(seq "$runs"); do
    read -r ms busy <<<"$(run_bench "$n")"
    echo "$n devices: ${ms} ms wall, UI thread busy ${busy} ms at most"
    w+=("$ms") b+=("$busy")
  done
  walls[$n]=$(median "${w[@]}")
  busies[$n]=$(printf '%s\n' "${b[@]}" | sort -n | tail -n 1)
done
one=${walls[${sizes[0]}]}
for n in "${sizes[@]}"; do
  echo "median, $n devices: ${walls[$n]} ms (ratio to ${sizes[0]} device(s)" \
    "$(awk -v m="${walls[$n]}" -v o="$one" 'BEGIN{printf "%.3f", m/o}')), UI thread busy ${busies[$n]} ms at most over the runs"
done
last=${sizes[-1]}
echo "goal: $last devices in at most 1.10 x ${sizes[0]}: $(awk -v m="${walls[$last]}" -v o="$one" \
  'BEGIN{print (m <= 1.10 * o) ? "met" : "missed"}'); UI thread under 50 ms: $(
  [ "${busies[$last]}" -lt 50 ] && echo met || echo missed)"
