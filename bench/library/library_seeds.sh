#!/bin/sh
# Seeds the library readers' fuzzer: the first 64 KiB of every real sample.
# Usage: library_seeds.sh SAMPLES CORPUS
set -eu
mkdir -p "$2"
for f in "$1"/*; do
  [ -f "$f" ] && head -c 65536 "$f" > "$2/$(basename "$f")"
done
exit 0
