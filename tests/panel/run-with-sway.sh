#!/usr/bin/env bash
# Runs a test program on a Wayland compositor of its own: sway with its headless backend (no GPU,
# no input devices: keys come from virtual keyboards), one 1366x768 output at
# scale 1, windows with the program's own (Qt's) decorations. The compositor is ended when the
# program ends. sway refuses to run as root: as root, it runs as the user nobody.
#
#   run-with-sway.sh PROGRAM [ARGUMENTS...]
set -euo pipefail

for tool in sway; do
  if ! command -v "$tool" >/dev/null; then
    echo "run-with-sway.sh: $tool is missing (scripts/setup-deps.sh installs it)" >&2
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

runtime="$scratch/runtime"
mkdir -m 700 "$runtime"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chmod 755 "$scratch"
  chown nobody:nogroup "$runtime"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
cat >"$scratch/config" <<'EOF'
output HEADLESS-1 resolution 1366x768 scale 1
xwayland disable
# The program draws its own title bar, as on desktops that leave decorations to programs.
for_window [app_id=".*"] border csd
EOF

env -i PATH="$PATH" HOME="$scratch" XDG_RUNTIME_DIR="$runtime" WLR_BACKENDS=headless \
  WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman "${as_user[@]}" sway -c "$scratch/config" \
  >"$scratch/sway.log" 2>&1 &
server=$!
socket=""
for _ in $(seq 100); do
  socket=$(find "$runtime" -maxdepth 1 -type s -name 'wayland-*' -printf '%f\n' 2>/dev/null | head -n1)
  [ -n "$socket" ] && break
  if ! kill -0 "$server" 2>/dev/null; then
    echo "run-with-sway.sh: sway did not start:" >&2
    cat "$scratch/sway.log" >&2
    exit 1
  fi
  sleep 0.1
done
if [ -z "$socket" ]; then
  echo "run-with-sway.sh: sway made no Wayland socket within 10 s" >&2
  exit 1
fi

unset DISPLAY
XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland "$@"
