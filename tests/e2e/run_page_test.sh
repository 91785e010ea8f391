#!/usr/bin/env bash
# Headless Chromium opens the served page, which calls commands through the
# real IPC endpoint and shows their answers.
source "$(dirname "$0")/common.sh"
unset DISPLAY WAYLAND_DISPLAY
[ -x /usr/bin/chromium ] || skip "no /usr/bin/chromium"
command -v node >/dev/null || skip "no node"
[ -d "$TOVRA_UI_DIR/node_modules/playwright-core" ] || skip "ui packages not installed (scripts/setup)"
[ -f "$TOVRA_UI_DIR/dist/index.html" ] || skip "front-end not built (scripts/build)"

start_demo "$work/demo.log"
wait_for "$data/shell-sign-in-url"
if ! (cd "$TOVRA_UI_DIR" && node "$(dirname "$(readlink -f "$0")")/page_test.mjs" "$(cat "$data/shell-sign-in-url")" "$work"); then
  cat "$work/demo.log"
  exit 1
fi
