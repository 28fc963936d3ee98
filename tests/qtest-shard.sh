#!/usr/bin/env bash
# qtest-shard.sh PROGRAM SHARD SHARDS: runs share SHARD (1 to SHARDS) of a QtTest program's
# tests. The program lists its test rows (`-datatags`: a test function with its data tag,
# or a function without data); the rows are dealt out in turn, and this share runs the
# rows dealt to it, each named as QtTest takes it ("function:tag" or "function"). Every
# row of the program runs in exactly one share; a share with no rows passes.
set -euo pipefail
program=$1 shard=$2 shards=$3

# QtTest prints the listing and exits on the spot, past the application's clean-up; under
# AddressSanitizer the leak check would take what the application still held for a leak.
# The rows themselves run with the leak check as set.
listing=$(ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$program" -datatags)
rows=()
while IFS= read -r line; do
  [ -n "$line" ] || continue
  rest=${line#* }  # past the class name: "function" or "function tag"
  if [[ $rest == *" "* ]]; then
    rows+=("${rest%% *}:${rest#* }")
  else
    rows+=("$rest")
  fi
done <<<"$listing"
[ ${#rows[@]} -gt 0 ] || { echo "qtest-shard.sh: $program lists no tests" >&2; exit 1; }

mine=()
for i in "${!rows[@]}"; do
  if (( i % shards == shard - 1 )); then mine+=("${rows[i]}"); fi
done
[ ${#mine[@]} -gt 0 ] || exit 0
exec "$program" "${mine[@]}"
