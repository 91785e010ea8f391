#!/usr/bin/env bash
# Under a virtual display the program opens a window titled "tovra".
source "$(dirname "$0")/common.sh"
command -v xvfb-run >/dev/null || skip "no xvfb-run"
command -v xdotool >/dev/null || skip "no xdotool"
pkg-config --exists webkit2gtk-4.1 2>/dev/null || skip "built without WebKitGTK"

export WEBKIT_DISABLE_COMPOSITING_MODE=1
cat >"$work/inside.sh" <<'INNER'
set -u
"$TOVRA_SHELL_DEMO" "$1" "$2" "$3" >"$4" 2>&1 &
pid=$!
found=""
for _ in $(seq 1 150); do
  found="$(xdotool search --name '^tovra$' 2>/dev/null | head -n1 || true)"
  [ -n "$found" ] && break
  sleep 0.1
done
# The page in the window reaches the back-end through the real IPC endpoint.
called=""
if [ -n "$found" ] && [ "$5" = with-page ]; then
  for _ in $(seq 1 200); do
    grep -q "app_update_state called" "$4" && { called=yes; break; }
    sleep 0.1
  done
fi
kill -TERM "$pid"
wait "$pid"
rc=$?
[ -n "$found" ] || { echo "no window titled tovra"; exit 1; }
[ "$5" != with-page ] || [ -n "$called" ] || { echo "the page in the window did not call app_update_state"; exit 1; }
[ "$rc" = 0 ] || { echo "exit status $rc"; exit 1; }
echo "window: ok"
INNER
page=without-page
[ -f "$TOVRA_UI_DIR/dist/index.html" ] && page=with-page
if ! xvfb-run -a -s "-screen 0 1920x1080x24" bash "$work/inside.sh" "$data" "$config" "$TOVRA_UI_DIR/dist" "$work/demo.log" "$page"; then
  cat "$work/demo.log"
  exit 1
fi
grep -q "set-up ran with a window" "$work/demo.log" || { cat "$work/demo.log"; exit 1; }
grep -q "exit callback ran" "$work/demo.log" || { cat "$work/demo.log"; exit 1; }
[ -f "$config/.window-state.json" ] || { echo "window state not kept"; exit 1; }
echo "window: ok"
