#!/usr/bin/env bash
# Sets up the machine, builds Halvex and runs its tests; then builds the tests
# labelled "sanitize" (readers of outside files) under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs them.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/setup.sh"
build="${HALVEX_BUILD_DIR:-$root/build}"
jobs="$(nproc)"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build"
(cd "$build" && ctest --output-on-failure -j "$jobs" "$@")

if [ "${HALVEX_SKIP_SANITIZE:-}" != "1" ]; then
  sbuild="$build-sanitize"
  cmake -S "$root" -B "$sbuild" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHALVEX_SANITIZE=ON >/dev/null
  cmake --build "$sbuild" --target halvex_sanitize_tests
  (cd "$sbuild" && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
     ctest --output-on-failure -j "$jobs" -L sanitize --no-tests=ignore)
fi
