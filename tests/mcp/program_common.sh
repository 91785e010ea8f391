# Sourced by the MCP program tests: starts the real program headless with its
# own data folder ($1 is the program), waits for its MCP endpoint, and reads
# the token and port it stored. Leaves: work, pid, DATA_HOME, DATA, DB, TOKEN,
# PORT, URL, and the helpers fail and q (a query on the control database).
program="$1"

work="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; echo "--- program output:" >&2; cat "$work/out.txt" >&2 || true; exit 1; }

export DATA_HOME="$work/xdg"
env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_DATA_HOME="$DATA_HOME" TOVRA_NO_UPDATE=1 \
  "$program" >"$work/out.txt" 2>&1 &
pid=$!
for _ in $(seq 1 300); do
  grep -q "mcp: listening on 127.0.0.1:" "$work/out.txt" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || fail "the program ended before listening"
  sleep 0.1
done
grep -q "mcp: listening on 127.0.0.1:" "$work/out.txt" || fail "the endpoint never listened"

DATA="$DATA_HOME/app.tovra.desktop"
DB="$DATA/control.sqlite3"
q() { sqlite3 "$DB" ".timeout 5000" "$1"; }
TOKEN=$(q "select mcp_token from app_settings")
PORT=$(q "select mcp_port from app_settings")
URL="http://127.0.0.1:$PORT/mcp"
[ -n "$TOKEN" ] && [ -n "$PORT" ] || fail "no token or port stored"
