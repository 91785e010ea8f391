#!/usr/bin/env bash
# Headless start, second launch, SIGTERM and the kept port, with the real program.
source "$(dirname "$0")/common.sh"
unset DISPLAY WAYLAND_DISPLAY

start_demo "$work/first.log"
first=$demo_pid
wait_for "$data/shell-sign-in-url"
url="$(cat "$data/shell-sign-in-url")"
token="${url##*token=}"
grep -q "no display; open http://127.0.0.1:" "$work/first.log" || { cat "$work/first.log"; exit 1; }
if grep -q "$token" "$work/first.log"; then echo "the launch token reached the log"; exit 1; fi
[ "$(stat -c %a "$data/shell-sign-in-url")" = 600 ] || { echo "sign-in file is not owner-only"; exit 1; }

# A second launch asks the first one and ends with 0.
"$TOVRA_SHELL_DEMO" "$data" "$config" "$TOVRA_UI_DIR/dist" >"$work/second.log" 2>&1
grep -q "second launch asked to show the window" "$work/first.log" || { cat "$work/first.log"; exit 1; }
if grep -q "set-up ran" "$work/second.log"; then echo "the second launch set itself up"; exit 1; fi

port="$(cat "$data/shell-port")"
kill -TERM "$first"
wait_exit "$first"; rc=$exit_rc
[ "$rc" = 0 ] || { echo "exit status after SIGTERM: $rc"; cat "$work/first.log"; exit 1; }
grep -q "exit callback ran" "$work/first.log" || { cat "$work/first.log"; exit 1; }

# The next start takes the same port again, so the page keeps its origin.
rm -f "$data/shell-sign-in-url"
start_demo "$work/third.log"
wait_for "$data/shell-sign-in-url"
[ "$(cat "$data/shell-port")" = "$port" ] || { echo "port changed: $port -> $(cat "$data/shell-port")"; exit 1; }

# A restart re-executes the program in the same process: the lock, the port and
# the endpoint are taken again, and a new launch token is made.
if command -v curl >/dev/null; then
  old_url="$(cat "$data/shell-sign-in-url")"
  origin="${old_url%%/\?*}"
  curl -s -o /dev/null -c "$work/jar" "$old_url"
  # Headless there is no file chooser: a clear coded error instead.
  chooser="$(curl -s -b "$work/jar" -H "Origin: $origin" -H "Content-Type: application/json" -d '{}' "$origin/ipc/demo_choose")"
  case "$chooser" in *'"code":"INVALID"'*NO_WINDOW*) ;; *) echo "headless chooser answered: $chooser"; exit 1 ;; esac
  rm -f "$data/shell-sign-in-url"
  curl -s -b "$work/jar" -H "Origin: $origin" -H "Content-Type: application/json" -d '{}' "$origin/ipc/demo_restart" >/dev/null || true
  wait_for "$data/shell-sign-in-url"
  kill -0 "$demo_pid" || { echo "the restarted program is not the same process"; cat "$work/third.log"; exit 1; }
  [ "$(grep -c 'set-up ran headless' "$work/third.log")" = 2 ] || { cat "$work/third.log"; exit 1; }
  [ "$(cat "$data/shell-sign-in-url")" != "$old_url" ] || { echo "the token did not change"; exit 1; }
  [ "$(cat "$data/shell-port")" = "$port" ] || { echo "port changed after restart"; exit 1; }
  # The old session is gone with the old launch.
  status="$(curl -s -o /dev/null -w '%{http_code}' -b "$work/jar" -H "Origin: $origin" -H "Content-Type: application/json" -d '{}' "$origin/ipc/app_update_state")"
  [ "$status" = 401 ] || { echo "old session still accepted: $status"; exit 1; }
fi
kill -INT "$demo_pid"
wait_exit "$demo_pid"; rc=$exit_rc
[ "$rc" = 0 ] || { echo "exit status after SIGINT: $rc"; exit 1; }
echo "lifecycle: ok"
