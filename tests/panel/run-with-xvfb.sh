#!/usr/bin/env bash
# Runs a test program on an X server of its own: Xvfb on a display number it picks itself
# (-displayfd), so that runs side by side never meet, ended when the program ends.
#
#   run-with-xvfb.sh PROGRAM [ARGUMENTS...]
set -euo pipefail

for tool in Xvfb xdotool; do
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

Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp -noreset 3>"$scratch/display" \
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

mkdir -m 700 "$scratch/runtime"
DISPLAY=":$(head -n1 "$scratch/display")" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$scratch/runtime" "$@"
