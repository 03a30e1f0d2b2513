#!/usr/bin/env bash
# Builds Kelvora and starts the panel: on the foot switch when one is attached, otherwise (or
# with --emulate) on the emulated foot switch, whose configuration is kept between runs.
#   scripts/run-panel.sh              real device if attached, else emulated
#   scripts/run-panel.sh --emulate    always emulated
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target kelvora

attached() {
    grep -qs 'HID_ID=0003:00000C45:00007403' /sys/class/hidraw/*/device/uevent
}

state_dir="${XDG_STATE_HOME:-$HOME/.local/state}/kelvora"
args=()
if [ "${1:-}" = "--emulate" ] || ! attached; then
    [ "${1:-}" = "--emulate" ] && shift
    mkdir -p "$state_dir"
    echo "Starting on the emulated foot switch (state in $state_dir/emulated-footswitch.txt)."
    args+=("--emulate=$state_dir/emulated-footswitch.txt")
fi
exec ./build/default/bin/kelvora "${args[@]}" "$@"
