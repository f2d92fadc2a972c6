#!/bin/sh
# Runs the mosaic-reader fuzzer for a while on its corpus.
# Usage: run_fuzz.sh FUZZER CORPUS   (HALVEX_FUZZ_SECONDS, default 60)
set -eu
exec "$1" -fork=2 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 -max_total_time="${HALVEX_FUZZ_SECONDS:-60}" -max_len=262144 -rss_limit_mb=3072 -timeout=20 "$2"
