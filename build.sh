#!/usr/bin/env bash
# Set up a fresh machine, build, and run the main job or the tests.
#   ./build.sh run   - install what is missing, build, run the info tool
#   ./build.sh test  - install what is missing, build with sanitizers and as released, run every test
set -euo pipefail
cd "$(dirname "$0")"

mode=${1:-run}
packages=(cmake ninja-build g++ clang libclang-rt-14-dev pkg-config python3 libdrm-dev libexpat1-dev bison flex
          libgtest-dev libgmock-dev googletest libbenchmark-dev binutils)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
  else
    echo "missing packages; run as root:"
    echo "  apt-get install -y ${missing[*]}"
    exit 1
  fi
fi

jobs=$(nproc)
case "$mode" in
  run)
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_BUILD_TESTS=OFF
    cmake --build build -j "$jobs"
    cd build && ./vorn_info "${@:2}"
    ;;
  test)
    cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORN_SANITIZE=ON -DVORN_WERROR=ON
    cmake --build build-test -j "$jobs"
    # The optimised build as shipped, with the benchmarks: NDEBUG and -O2
    # bring their own warnings and remove assertions some tests rely on.
    cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_WERROR=ON -DVORN_BUILD_BENCH=ON
    cmake --build build-release -j "$jobs"
    # The fuzzers: a clang build of their own, each run for a bounded time.
    VORN_JOBS="$jobs" fuzz/run_fuzzers.sh
    (cd build-release && ctest --output-on-failure -j "$jobs" --timeout 600)
    # Last, so the test summary closes the output.
    cd build-test && ctest --output-on-failure -j "$jobs" --timeout 600
    ;;
  bench)
    cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BUILD_TESTS=OFF -DVORN_BUILD_BENCH=ON
    cmake --build build-bench -j "$jobs"
    for b in build-bench/bench/bench_*; do [ -x "$b" ] && "$b"; done
    ;;
  *)
    echo "usage: $0 run|test|bench" >&2
    exit 2
    ;;
esac
