#!/usr/bin/env bash
# Runs a test program on an X server of its own: Xvfb on a display number it picks itself
# (-displayfd), so that runs side by side never meet, ended when the program ends.
#
#   run-with-xvfb.sh [--screen WIDTHxHEIGHT] [--dpi DPI] [--layout LAYOUT] PROGRAM [ARGUMENTS...]
#
# --screen: the screen's size in pixels (1366x768 without it); --dpi: the desktop's Xft.dpi, as a
# desktop's display settings set it, which Qt programs take as the screen's scale; --layout: the
# server's keyboard layout, as setxkbmap sets it ("de", "fr"; us without it).
set -euo pipefail

screen=1366x768
dpi=""
layout=""
while [ $# -gt 0 ]; do
  case "$1" in
    --screen) screen=$2; shift 2 ;;
    --dpi) dpi=$2; shift 2 ;;
    --layout) layout=$2; shift 2 ;;
    *) break ;;
  esac
done
if ! [[ "$screen" =~ ^[0-9]+x[0-9]+$ ]] || ! [[ "$dpi" =~ ^[0-9]*$ ]] || ! [[ "$layout" =~ ^[a-z0-9_]*$ ]] ||
  [ $# -eq 0 ]; then
  echo "usage: run-with-xvfb.sh [--screen WIDTHxHEIGHT] [--dpi DPI] [--layout LAYOUT] PROGRAM [ARGUMENTS...]" >&2
  exit 2
fi

for tool in Xvfb xdotool xprop setxkbmap; do
  if ! command -v "$tool" >/dev/null; then
    echo "run-with-xvfb.sh: $tool is missing (scripts/setup-deps.sh installs it)" >&2
    exit 1
  fi
done

scratch=$(mktemp -d)
server=""
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset 3>"$scratch/display" \
  >"$scratch/server.log" 2>&1 &
server=$!
for _ in $(seq 100); do
  [ -s "$scratch/display" ] && break
  if ! kill -0 "$server" 2>/dev/null; then
    echo "run-with-xvfb.sh: Xvfb did not start:" >&2
    cat "$scratch/server.log" >&2
    exit 1
  fi
  sleep 0.1
done
if [ ! -s "$scratch/display" ]; then
  echo "run-with-xvfb.sh: Xvfb gave no display number within 10 s" >&2
  exit 1
fi

export DISPLAY=":$(head -n1 "$scratch/display")"
if [ -n "$dpi" ]; then
  xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	$dpi"
fi
if [ -n "$layout" ]; then
  setxkbmap -layout "$layout"
fi
mkdir -m 700 "$scratch/runtime"
QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$scratch/runtime" "$@"
