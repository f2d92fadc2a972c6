#!/usr/bin/env bash
# Sets up the machine, builds Halvex (RelWithDebInfo without debug
# information, in build/), links the clang fuzzers and builds the benchmarks
# without running them, and runs all its tests; then builds only the tests
# labelled "sanitize" (readers of outside files) and the libraries they need
# under AddressSanitizer and UndefinedBehaviorSanitizer (Debug, built with
# clang, in build-sanitize/) and runs them. HALVEX_SKIP_SANITIZE=1 leaves the second
# half out; HALVEX_JOBS sets the number of parallel jobs (by default one per
# core). Each phase ends with a line of its wall and CPU time.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${HALVEX_BUILD_DIR:-$root/build}"
jobs="${HALVEX_JOBS:-$(nproc)}"

# The CPU time of this script's finished children, in seconds.
children_cpu() {
  local stat ticks
  stat="$(cat /proc/$$/stat)"
  stat="${stat##*) }"  # the fields after the command name
  read -r -a ticks <<<"$stat"
  # cutime and cstime are fields 16 and 17, the 14th and 15th after the name.
  echo $(((ticks[13] + ticks[14]) / $(getconf CLK_TCK)))
}
phase_start=$SECONDS
phase_cpu=$(children_cpu)
phase_done() {
  local cpu
  cpu=$(children_cpu)
  printf '[test] %s: %d s, %d s CPU\n' "$1" $((SECONDS - phase_start)) $((cpu - phase_cpu)) >&2
  phase_start=$SECONDS
  phase_cpu=$cpu
}

"$root/tools/setup.sh"
phase_done "setup"

# No debug information: nobody reads it here, and it costs compile time (the
# sanitizer build below keeps its line tables).
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVEX_DEBUG_INFO=none
cmake --build "$build" -j "$jobs"
phase_done "release build"
# The clang fuzzers are linked, never run here, so that a reader's fuzzer that
# no longer links fails the run: minutes from cold, seconds from ccache (the
# phase's line below gives its time).
cmake --build "$build" -j "$jobs" --target halvex_fuzzers
phase_done "fuzzer build"
# The benchmarks are built, never run here, for the same reason.
cmake --build "$build" -j "$jobs" --target halvex_benches
phase_done "benchmark build"
(cd "$build" && ctest --output-on-failure -j "$jobs" "$@")
phase_done "tests"

if [ "${HALVEX_SKIP_SANITIZE:-}" != "1" ]; then
  sbuild="$build-sanitize"
  # clang: it compiles this build in three quarters of GCC's CPU time, and a
  # second compiler reads the code the first one passed.
  cmake -S "$root" -B "$sbuild" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHALVEX_SANITIZE=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  cmake --build "$sbuild" -j "$jobs" --target halvex_sanitize_tests
  phase_done "sanitizer build"
  (cd "$sbuild" && UBSAN_OPTIONS=print_stacktrace=1 \
     ctest --output-on-failure -j "$jobs" -L sanitize --no-tests=ignore)
  phase_done "sanitizer tests"
fi
