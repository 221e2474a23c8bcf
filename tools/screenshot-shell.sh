#!/usr/bin/env bash
# Draws the main window with a pop-up (message, two action rows, a text field, two bottom
# buttons) over its dimmer at 320 and 600 px wide, and without it, into PNGs.
# Usage: tools/screenshot-shell.sh [output folder]   (default: build-shots/ in the checkout)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${PLIM_BUILD_DIR:-$top/build}"
out="${1:-$top/build-shots}"
cmake -S "$top" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target app_shell_screenshot >/dev/null
QT_QPA_PLATFORM=offscreen "$build/tests/app/app_shell_screenshot" "$out"
