#!/usr/bin/env bash
# Instructions (callgrind) and kernel calls (the simulated device's ioctl
# trace) per glDrawArrays on the hardware path: a run of N draws minus a run
# of none, for each case of bench_hw_draw on each chip given.
#   bench/draw_cost.sh BUILD_DIR [N] [chip ...]
set -euo pipefail
bin=$1/bench/bench_hw_draw
n=${2:-10000}
shift $(( $# > 1 ? 2 : 1 ))
chips=("$@")
((${#chips[@]})) || chips=(0x2982 0x2a42 0x0042 0x0102)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

instructions() {  # draws case chip
  valgrind --tool=callgrind --callgrind-out-file="$tmp/cg.$1.$2.$3" "$bin" --draws="$1" --case="$2" --chip="$3" \
    >/dev/null 2>&1
  callgrind_annotate "$tmp/cg.$1.$2.$3" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}'
}
ioctls() {
  VORN_I915SIM_TRACE=1 "$bin" --draws="$1" --case="$2" --chip="$3" 2>&1 >/dev/null | grep -c ': ioctl ' || true
}

printf '%-8s %-14s %14s %14s\n' chip case instr/draw ioctls/draw
for chip in "${chips[@]}"; do
  for c in ff ff_color glsl glsl_uniform; do
    i1=$(instructions "$n" "$c" "$chip") i0=$(instructions 0 "$c" "$chip")
    k1=$(ioctls "$n" "$c" "$chip") k0=$(ioctls 0 "$c" "$chip")
    awk -v chip="$chip" -v c="$c" -v n="$n" -v i1="$i1" -v i0="$i0" -v k1="$k1" -v k0="$k0" \
      'BEGIN { printf "%-8s %-14s %14.0f %14.3f\n", chip, c, (i1 - i0) / n, (k1 - k0) / n }'
  done
done
