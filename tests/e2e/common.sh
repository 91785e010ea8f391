# Shared by the end-to-end shell tests: private folders, starting the test-only
# shell program, waiting for its sign-in address, and cleaning up.
set -euo pipefail

skip() { echo "SKIP: $*"; exit 77; }

: "${TOVRA_SHELL_DEMO:?}" "${TOVRA_UI_DIR:?}"
work="$(mktemp -d)"
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
data="$work/data"
config="$work/config"
pids=()

cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# start_demo <log file>: starts the program in the background; sets demo_pid.
start_demo() {
  "$TOVRA_SHELL_DEMO" "$data" "$config" "$TOVRA_UI_DIR/dist" >"$1" 2>&1 &
  demo_pid=$!
  pids+=("$demo_pid")
}

# wait_for <file> [seconds]
wait_for() {
  local i
  for ((i = 0; i < ${2:-20} * 10; i++)); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  echo "timed out waiting for $1"
  return 1
}

# wait_exit <pid> [seconds]: waits for the process; sets exit_rc ("timeout" if it lives on).
wait_exit() {
  local i
  exit_rc=timeout
  for ((i = 0; i < ${2:-15} * 10; i++)); do
    if ! kill -0 "$1" 2>/dev/null; then
      exit_rc=0
      wait "$1" || exit_rc=$?
      return 0
    fi
    sleep 0.1
  done
}
