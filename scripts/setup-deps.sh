#!/usr/bin/env bash
# Installs everything needed to build, run and test Kelvora on Debian 12, the browser page
# included (emscripten, and Chromium with its WebDriver for the page's tests).
# Idempotent: when every package is present it returns without touching apt.
#   scripts/setup-deps.sh            build, run and test dependencies
#   scripts/setup-deps.sh --fuzz     also clang and libFuzzer for the fuzz targets
#   scripts/setup-deps.sh --vm       also what the kernel-level device test needs
#   scripts/setup-deps.sh --package  also what the packaging checks need
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libcli11-dev nlohmann-json3-dev
  libhidapi-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-liberation fonts-wqy-microhei
  xvfb xauth xdotool x11-utils x11-xkb-utils
  dbus at-spi2-core python3-pyatspi python3-gi
  sway grim qt6-wayland libwayland-dev libxkbcommon-dev libxkbregistry-dev libxcb1-dev xkb-data
  ansible-core bash-completion
  emscripten chromium chromium-driver python3
)
# The browser page's build (emscripten) and tests run on node; a node that did not come from
# Debian's package (NodeSource's) serves as well.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
for arg in "$@"; do
  case "$arg" in
    --fuzz) packages+=(clang libclang-rt-14-dev) ;;
    --vm) packages+=(qemu-system-x86 busybox-static cpio) ;;
    --package) packages+=(desktop-file-utils appstream dpkg-dev file groff-base lintian) ;;
    *) echo "setup-deps.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
