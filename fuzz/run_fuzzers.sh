#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each for a
# bounded time (VORN_FUZZ_SECONDS, default 30). Fails when a fuzzer finds a
# crash, a leak, a slow input or runs out of memory.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${VORN_FUZZ_SECONDS:-30}
jobs=${VORN_JOBS:-4}

mkdir -p build-fuzz
# Optimised, with assertions kept.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DVORN_FUZZ=ON -DVORN_BUILD_TESTS=OFF > build-fuzz/configure.log
fuzzers=(glcpp glsl_parse glsl_link arb_parse)
cmake --build build-fuzz -j "$jobs" --target "${fuzzers[@]/%/_fuzzer}"

mkdir -p build-fuzz/artifacts
for name in "${fuzzers[@]}"; do
  # Work on a copy so that new corpus entries stay out of the source tree.
  work=build-fuzz/corpus/$name
  mkdir -p "$work"
  cp fuzz/corpus/"$name"/* "$work"/
  build-fuzz/fuzz/"$name"_fuzzer -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=16384 -close_fd_mask=1 -print_final_stats=1 \
    -artifact_prefix=build-fuzz/artifacts/"$name"- "$work"
done
