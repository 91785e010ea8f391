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
kill -INT "$demo_pid"
wait_exit "$demo_pid"; rc=$exit_rc
[ "$rc" = 0 ] || { echo "exit status after SIGINT: $rc"; exit 1; }
echo "lifecycle: ok"
