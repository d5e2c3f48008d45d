#!/usr/bin/env bash
# Set up a fresh machine, build, and run the main job or the tests.
#   ./build.sh run   - install what is missing, build, draw the renderer's scenes into build/render/*.png
#   ./build.sh info  - install what is missing, build, print what the driver offers
#   ./build.sh test  - install what is missing, build with sanitizers and as released, run every
#                      test in both, and the threading tests under ThreadSanitizer
#   ./build.sh tsan  - only the ThreadSanitizer build and its threading tests
set -euo pipefail
cd "$(dirname "$0")"

mode=${1:-run}
packages=(cmake ninja-build g++ clang libclang-rt-14-dev pkg-config python3 libdrm-dev libexpat1-dev bison flex clang-format
          libgtest-dev libgmock-dev googletest libbenchmark-dev binutils libpng-dev)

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

# The tests that run threads, in a ThreadSanitizer build of their own
# (build-tsan): the shared-object stress test, the shader-object reference
# test and the thread tests of the dispatch layer, the name tables, the
# context core, the regions and the program names; the shared-object tests
# include compiles and links on four contexts at once (the type tables).
# Bounded in time.
tsan_tests='SharedObjectThreads|ShaderObjects\.ReferencesFromManyThreads|Glapi|HashTable\.Concurrent|Buffers\.SharedNames|MakeCurrent\.EachThread|EnumNames\.Unnamed|RegionTest\.Threads|ArbProgram\.NamesFromTwoThreads'
run_tsan() {
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_TSAN=ON -DVORN_WERROR=ON
  cmake --build build-tsan -j "$jobs" --target hx40_dri test_e2e test_platform test_main test_dri_intel
  (cd build-tsan && TSAN_OPTIONS="halt_on_error=1 exitcode=66" \
     ctest --output-on-failure -j "$jobs" --timeout 300 -R "$tsan_tests")
}

case "$mode" in
  run)
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_BUILD_TESTS=OFF
    cmake --build build -j "$jobs"
    cd build && ./vorn_render --out render --compare "${@:2}"
    ;;
  info)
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
    run_tsan
    # Each test binary once more as one process, its tests shuffled: ctest
    # runs every test alone, which hides state one test leaves to the next.
    python3 tools/run_test_binaries.py build-release --jobs "$jobs"
    # One-line faults in a copy of the driver (build-mutation/), each of
    # which the tests that run the model must notice (tools/mutations.txt).
    python3 tools/mutation_check.py --jobs "$jobs" --binaries test_e2e test_tools
    # Last, so the summary of the whole suite closes the output.
    cd build-test && ctest --output-on-failure -j "$jobs" --timeout 600
    ;;
  tsan)
    run_tsan
    ;;
  bench)
    cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BUILD_TESTS=OFF -DVORN_BUILD_BENCH=ON
    cmake --build build-bench -j "$jobs"
    for b in build-bench/bench/bench_*; do [ -x "$b" ] && "$b"; done
    ;;
  *)
    echo "usage: $0 run|info|test|tsan|bench" >&2
    exit 2
    ;;
esac
