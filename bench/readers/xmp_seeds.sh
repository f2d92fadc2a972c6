#!/bin/sh
# Seeds the XMP fuzzer: the first 64 KiB of every real sample behind the byte
# 4 (read as a DNG picture with no sidecar, the embedded search).
# Usage: xmp_seeds.sh SAMPLES CORPUS
set -eu
mkdir -p "$2"
for f in "$1"/*; do
  [ -f "$f" ] && { printf '\004'; head -c 65536 "$f"; } > "$2/$(basename "$f")"
done
exit 0
