#!/usr/bin/env bash
# Hashes one 1 GiB file with bench_hash and with `openssl dgst -sha256`, in the
# same run and on the same (cached) file, and prints both times.
# Usage: bench/hash_vs_openssl.sh [build-dir]
set -euo pipefail
build="${1:-$(cd "$(dirname "$0")/.." && pwd)/build}"
file="${TMPDIR:-/tmp}/tovra-bench-hash-1gib.bin"
if [ ! -f "$file" ] || [ "$(stat -c %s "$file")" != 1073741824 ]; then
  head -c 1073741824 /dev/urandom > "$file"
fi
cat "$file" > /dev/null  # both read from the page cache
export TOVRA_BENCH_HASH_FILE="$file"
best_openssl=""
for _ in 1 2 3; do
  start=$(date +%s%N)
  openssl dgst -sha256 "$file" > /dev/null
  ms=$(( ($(date +%s%N) - start) / 1000000 ))
  if [ -z "$best_openssl" ] || [ "$ms" -lt "$best_openssl" ]; then best_openssl=$ms; fi
done
"$build/bench_hash" --benchmark_format=console
echo "openssl dgst -sha256, best of 3: ${best_openssl} ms"
