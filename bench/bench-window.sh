#!/usr/bin/env bash
# The bench window (jtkz-upgrader-demo --bench --headless, the Qt window
# offscreen) against 1 and 16 devices that zirsim plays at time scale 1,
# each at a USB location of its own, RUNS runs each (default 3): the time
# from the Upgrade command to the bench's end (the window measures it; the
# goal is on it), the wall time from the window's start to its end (which
# adds the window's listings before and after, each device asked by a
# copy), and the longest time its UI thread was busy while the bench ran (a
# 1 ms timer's longest gap, less the millisecond). The goals: 16 devices
# within 1.10 times one device's time (GOAL), 64 within 1.15 (SIZES="1 64" GOAL=1.15), and the UI thread
# never busy for 50 ms. More devices than the drive letters E to Z have
# drives as a Linux desktop mounts them (zirsim --drives folders): DRIVES=
# folders, the default when a size is above 22, for every size of the call.
# Usage: bench/bench-window.sh [BUILD_DIR] (default build/release);
# SIZES="1 16", RUNS=3, GOAL=1.10 and DRIVES may be set in the environment.
set -euo pipefail
build=${1:-build/release}
demo=$build/Source/demo/jtkz-upgrader-demo
zirsim=$build/Source/sim/zirsim
runs=${RUNS:-3}
read -r -a sizes <<<"${SIZES:-1 16}"
goal=${GOAL:-1.10}
drives=letters
for n in "${sizes[@]}"; do ((n <= 22)) || drives=folders; done
drives=${DRIVES:-$drives}
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# One run with `n` devices; prints its time from Upgrade, its wall time and
# the UI thread's longest busy time, all in ms.
run_bench() {
  local n=$1 dir args=() pid start end ok=true
  dir=$(mktemp -d)
  mkdir -p "$dir/host"
  for ((i = 1; i < n; i++)); do args+=(--and); done
  "$zirsim" --host "$dir/host" --drives "$drives" "${args[@]}" >/dev/null &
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
  local busy upgrade
  busy=$(sed -n 's/^\[ui\] longest busy while the bench ran: \([0-9]*\) ms$/\1/p' "$dir/out")
  upgrade=$(sed -n "s/^\[ui\] from Upgrade to the bench's end: \([0-9]*\) ms$/\1/p" "$dir/out")
  rm -rf "$dir"
  echo "$upgrade $(((end - start) / 1000000)) $busy"
}

declare -A upgrades walls busies
ratio() { awk -v m="$1" -v o="$2" 'BEGIN{printf "%.3f", m/o}'; }
for n in "${sizes[@]}"; do
  u=() w=() b=()
  for _ in $(seq "$runs"); do
    read -r up ms busy <<<"$(run_bench "$n")"
    echo "$n devices: ${up} ms from Upgrade, ${ms} ms wall, UI thread busy ${busy} ms at most"
    u+=("$up") w+=("$ms") b+=("$busy")
  done
  upgrades[$n]=$(median "${u[@]}")
  walls[$n]=$(median "${w[@]}")
  busies[$n]=$(printf '%s\n' "${b[@]}" | sort -n | tail -n 1)
done
one=${upgrades[${sizes[0]}]}
onewall=${walls[${sizes[0]}]}
for n in "${sizes[@]}"; do
  echo "median, $n devices: ${upgrades[$n]} ms from Upgrade (ratio to ${sizes[0]} device(s)" \
    "$(ratio "${upgrades[$n]}" "$one")), ${walls[$n]} ms wall (ratio $(ratio "${walls[$n]}" "$onewall"))," \
    "UI thread busy ${busies[$n]} ms at most over the runs"
done
last=${sizes[-1]}
echo "goal: $last devices in at most $goal x ${sizes[0]}: $(awk -v m="${upgrades[$last]}" -v o="$one" -v g="$goal" \
  'BEGIN{print (m <= g * o) ? "met" : "missed"}'); UI thread under 50 ms: $(
  [ "${busies[$last]}" -lt 50 ] && echo met || echo missed)"
