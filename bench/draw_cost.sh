#!/usr/bin/env bash
# Instructions (callgrind) and kernel calls (the simulated device's ioctl
# trace) per glDrawArrays on the hardware path: a run of N draws minus a run
# of none, for each case of bench_hw_draw on each chip given. "instr" counts
# everything the process runs, "device" what of it the simulated kernel
# device runs (which callgrind would not see on real hardware), "driver"
# the difference: what the process runs itself on a real kernel, the GL
# dispatch, libdrm and libc included. The goals are set on "driver".
#   bench/draw_cost.sh BUILD_DIR [N] [chip ...]
set -euo pipefail
bin=$1/bench/bench_hw_draw
n=${2:-10000}
shift $(($# > 1 ? 2 : 1))
chips=("$@")
((${#chips[@]})) || chips=(0x2982 0x2a42 0x0042 0x0102)
cases=(ff ff_color glsl glsl_uniform)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

instructions() {  # draws case chip [callgrind options]
  local out="$tmp/cg.$1.$2.$3.$#"
  valgrind --tool=callgrind --callgrind-out-file="$out" "${@:4}" "$bin" --draws="$1" --case="$2" --chip="$3" \
    >/dev/null 2>&1
  callgrind_annotate "$out" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}'
}
ioctls() {
  VORN_I915SIM_TRACE=1 "$bin" --draws="$1" --case="$2" --chip="$3" 2>&1 >/dev/null | grep -c ': ioctl ' || true
}
measure() {  # case chip
  local i1 i0 d1 d0 k1 k0  # d: inside the device only
  i1=$(instructions "$n" "$1" "$2") i0=$(instructions 0 "$1" "$2")
  d1=$(instructions "$n" "$1" "$2" '--toggle-collect=vorn_i915sim::device_*')
  d0=$(instructions 0 "$1" "$2" '--toggle-collect=vorn_i915sim::device_*')
  k1=$(ioctls "$n" "$1" "$2") k0=$(ioctls 0 "$1" "$2")
  awk -v chip="$2" -v c="$1" -v n="$n" -v i1="$i1" -v i0="$i0" -v d1="$d1" -v d0="$d0" -v k1="$k1" -v k0="$k0" \
    'BEGIN { printf "%-8s %-14s %10.0f %10.0f %10.0f %12.3f\n", chip, c, (i1 - i0) / n, (d1 - d0) / n,
                  (i1 - i0 - d1 + d0) / n, (k1 - k0) / n }'
}

for chip in "${chips[@]}"; do
  for c in "${cases[@]}"; do
    measure "$c" "$chip" >"$tmp/row.$chip.$c" &
  done
  wait
done
printf '%-8s %-14s %10s %10s %10s %12s\n' chip case instr device driver ioctls/draw
for chip in "${chips[@]}"; do
  for c in "${cases[@]}"; do
    cat "$tmp/row.$chip.$c"
  done
done
