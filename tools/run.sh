#!/usr/bin/env bash
# Sets up the machine, builds Halvex and runs it with the given arguments.
# A tree that is already built starts at once and prints nothing of the build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/setup.sh" 2>&1 | { grep -vx '\[setup\] dependencies ready' || true; } >&2
build="${HALVEX_BUILD_DIR:-$root/build}"
# Configured once; after that the build itself runs CMake again when a
# CMake file changed.
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# The steps that run on every build (the glob check, the application
# folder's copy) say nothing a user needs; what is compiled still shows.
set +e
cmake --build "$build" --target halvex |
  grep -v -e 'Re-checking globbed directories' -e 'Filling the application folder' -e '^ninja: no work to do'
status=${PIPESTATUS[0]}
set -e
[ "$status" -eq 0 ] || exit "$status"
# Without a display the program draws off screen by itself.
exec "$build/bin/halvex" "$@"
