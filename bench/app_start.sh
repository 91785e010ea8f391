#!/usr/bin/env bash
# Time from starting the real program headless to its "mcp: listening" line,
# over several starts in fresh home folders. Usage: bench/app_start.sh [build-dir] [runs]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
runs="${2:-10}"
times=()
for i in $(seq 1 "$runs"); do
  home="$(mktemp -d)"
  start=$(date +%s%N)
  env -i PATH=/usr/bin:/bin HOME="$home" TOVRA_NO_UPDATE=1 "$build/tovra" >"$home/out.txt" 2>&1 &
  pid=$!
  until grep -q "mcp: listening on 127.0.0.1:" "$home/out.txt" 2>/dev/null; do
    kill -0 "$pid" 2>/dev/null || { cat "$home/out.txt"; exit 1; }
    sleep 0.005
  done
  end=$(date +%s%N)
  times+=($(( (end - start) / 1000000 )))
  kill -TERM "$pid"; wait "$pid" || true
  rm -rf "$home"
done
sorted=$(printf '%s\n' "${times[@]}" | sort -n)
echo "start to listening (ms) over $runs runs: min $(echo "$sorted" | head -1), median $(echo "$sorted" | sed -n "$(( (runs + 1) / 2 ))p"), max $(echo "$sorted" | tail -1)"
