#!/bin/sh
# Seeds the film pack fuzzer from a pack folder: each stock file behind the
# byte 0, shared.json behind 1 and index.json behind 2 (the fuzzer's modes).
# Usage: pack_seeds.sh PACKS CORPUS
set -eu
mkdir -p "$2"
for f in "$1"/*.json; do
  name="$(basename "$f")"
  case "$name" in
    shared.json) mode='\001' ;;
    index.json) mode='\002' ;;
    *) mode='\000' ;;
  esac
  { printf "$mode"; cat "$f"; } > "$2/$name"
done
