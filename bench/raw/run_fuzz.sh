#!/bin/sh
# Runs a fuzzer for a while on its corpus. A crash, a timeout,
# an allocation above the limit, running out of memory and any undefined
# behaviour each stop the run with a finding (its input saved as crash-*,
# timeout-* or oom-* in the current folder) and a non-zero exit.
# Usage: run_fuzz.sh FUZZER CORPUS   (HALVEX_FUZZ_SECONDS, default 60;
# HALVEX_FUZZ_MAX_LEN, default 262144 bytes)
set -eu
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
exec "$1" -max_total_time="${HALVEX_FUZZ_SECONDS:-60}" -max_len="${HALVEX_FUZZ_MAX_LEN:-262144}" -timeout=10 \
  -rss_limit_mb=2048 -malloc_limit_mb=1024 -use_value_profile=1 -print_final_stats=1 "$2"
