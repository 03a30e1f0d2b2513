#!/usr/bin/env bash
# Runs vm_device_tests inside a small VM on Debian's own kernel, where the hidapi backend meets
# the kernel's HID layer: kelvora-virtual-footswitch creates the foot switch through /dev/uhid and
# the backend finds it on /dev/hidraw*, as it would find the USB device; kelvoractl runs against it.
# The same foot switch also runs as a USB gadget on dummy_hcd, so the programs meet it through the
# kernel's USB host stack (usbhid) at a USB path.
#
#   tests/vm/run-vm-test.sh VM_DEVICE_TESTS VIRTUAL_FOOTSWITCH KELVORACTL WORK_DIR
#   tests/vm/run-vm-test.sh --browser SITE NODE_MODULES VIRTUAL_FOOTSWITCH KELVORACTL WORK_DIR
#
# With --browser the VM runs tests/vm/browser-test.mjs instead: Debian's Chromium, node and
# playwright-core (NODE_MODULES) from the host's root, shared read-only into the VM, against the
# gadget, with the built page (SITE) served inside the VM.
#
# WORK_DIR keeps the kernel package between runs (WORK_DIR/kernel), the initramfs and the serial
# log. Exits 0 only when the VM printed its result line and every check in it passed.
set -euo pipefail

# Chromium under software emulation takes minutes to start on a busy machine and needs the
# memory of a browser; the device tests' VM is small and quick.
readonly QEMU_TIMEOUT_S=300 BROWSER_QEMU_TIMEOUT_S=1500
readonly MEMORY_MB=512 BROWSER_MEMORY_MB=2048
# Without hid-generic no hidraw node appears. The gadget needs dummy_hcd (a device controller
# looped back to a host controller), usb_f_hid and usbhid on the host side; their dependencies
# (usbcore, udc-core, libcomposite, configfs, ...) follow from the modules themselves. evdev
# gives the input layer's /dev/input/event* nodes, where the pedals' keys arrive. The browser test
# mounts the host's root over virtio-9p (9p, 9pnet_virtio on virtio_pci).
readonly HID_MODULES=(hid uhid hid-generic usbhid dummy_hcd usb_f_hid evdev virtio_pci 9pnet_virtio 9p)

die() {
  echo "run-vm-test: $*" >&2
  exit 1
}

usage() {
  echo "Usage: $0 VM_DEVICE_TESTS VIRTUAL_FOOTSWITCH KELVORACTL WORK_DIR" >&2
  echo "       $0 --browser SITE NODE_MODULES VIRTUAL_FOOTSWITCH KELVORACTL WORK_DIR" >&2
  exit 2
}
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
browser=""
if [ "${1:-}" = "--browser" ]; then
  [ $# -eq 6 ] || usage
  browser=yes
  site="$(realpath "$2")"
  node_modules="$(realpath "$3")"
  shift 3
  [ -f "$site/index.html" ] || die "$site has no index.html: build the page first (KELVORA_BUILD_WEB=ON)"
  [ -d "$node_modules/playwright-core" ] || die "$node_modules has no playwright-core: run ctest -R web_npm_ci"
  for program in /usr/bin/chromium /usr/bin/node; do
    [ -x "$program" ] || die "$program is missing (scripts/setup-deps.sh installs it)"
  done
  [ -d /etc/chromium ] || die "/etc/chromium is missing (the package chromium makes it)"
  tests_bin="$repo/tests/vm/browser-test.mjs"
else
  [ $# -eq 4 ] || usage
  tests_bin="$(realpath "$1")"
  shift
  [ -x "$tests_bin" ] || die "$tests_bin is not a program: build vm_device_tests first"
fi
tool_bin="$(realpath "$1")"
ctl_bin="$(realpath "$2")"
work="$(realpath -m "$3")"
[ -x "$tool_bin" ] || die "$tool_bin is not a program: build kelvora-virtual-footswitch first"
[ -x "$ctl_bin" ] || die "$ctl_bin is not a program: build kelvoractl first"

started=$(date +%s)
bash "$repo/scripts/setup-deps.sh" --vm || die "cannot install the VM's packages (scripts/setup-deps.sh --vm)"
for tool in qemu-system-x86_64 cpio gzip dpkg-deb apt-get apt-cache tar ldd; do
  command -v "$tool" >/dev/null || die "$tool is missing"
done
busybox_bin=/bin/busybox
[ -x "$busybox_bin" ] || die "$busybox_bin is missing (package busybox-static)"

# ---------------------------------------------------------------------------------------------
# The kernel: the package linux-image-amd64 depends on today, downloaded once into the cache.

kernel_cache="$work/kernel"
mkdir -p "$kernel_cache"

kernel_package() {
  apt-cache depends linux-image-amd64 2>/dev/null |
    sed -n 's/^ *Depends: \(linux-image-[0-9][^ <>]*-amd64\)$/\1/p' | head -n1
}
package="$(kernel_package)"
if [ -z "$package" ]; then
  apt-get update -qq || true
  package="$(kernel_package)"
fi
[ -n "$package" ] || die "cannot tell which kernel package linux-image-amd64 depends on" \
  "(apt-cache depends linux-image-amd64 names no linux-image-<version>-amd64)"
release="${package#linux-image-}"

candidate="$(apt-cache show --no-all-versions "$package" 2>/dev/null | sed -n 's/^Version: //p' | head -n1)"
deb=""
[ -n "$candidate" ] && [ -f "$kernel_cache/${package}_${candidate//:/%3a}_amd64.deb" ] &&
  deb="$kernel_cache/${package}_${candidate//:/%3a}_amd64.deb"
if [ -z "$deb" ]; then
  echo "run-vm-test: downloading $package ${candidate:-}"
  download_dir="$(mktemp -d)"
  if ! (cd "$download_dir" && apt-get download -q "$package" >/dev/null 2>&1); then
    apt-get update -qq || true
    (cd "$download_dir" && apt-get download -q "$package" >/dev/null) ||
      { rm -rf "$download_dir"; die "cannot download $package with apt-get"; }
  fi
  fetched="$(ls "$download_dir"/"${package}"_*_amd64.deb 2>/dev/null | head -n1)"
  [ -n "$fetched" ] || { rm -rf "$download_dir"; die "apt-get download $package left no .deb"; }
  # Only the newest kernel is kept.
  find "$kernel_cache" -maxdepth 1 -name 'linux-image-*.deb' -delete
  mv "$fetched" "$kernel_cache/"
  rm -rf "$download_dir"
  deb="$kernel_cache/$(basename "$fetched")"
fi

# vmlinuz and the modules, unpacked once per .deb.
kernel_dir="$kernel_cache/$release"
# The file "complete" names the modules prepared, so that a changed list prepares them again.
if [ ! -f "$kernel_dir/complete" ] || [ "$kernel_dir/complete" -ot "$deb" ] ||
  [ "$(cat "$kernel_dir/complete")" != "${HID_MODULES[*]}" ]; then
  rm -rf "$kernel_dir"
  tree="$kernel_dir/tree"
  mkdir -p "$tree" "$kernel_dir/modules"

  # Patterns tar matches against the package's paths; '*' also matches '/'. Modules may sit
  # under /lib or /usr/lib.
  unpack() {
    dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$tree" --wildcards "$@" 2>"$kernel_dir/tar.err" ||
      die "$package lacks what the VM needs: $(tr '\n' ' ' <"$kernel_dir/tar.err")"
  }
  unpack "./boot/vmlinuz-$release" "*/modules/$release/modules.builtin" \
    "*/modules/$release/kernel/drivers/hid/*"
  cp "$tree/boot/vmlinuz-$release" "$kernel_dir/vmlinuz"
  builtin_list="$(find "$tree" -path "*/modules/$release/modules.builtin" | head -n1)"

  name_regex() { echo "${1//[-_]/[-_]}"; }
  module_file() {
    find "$tree" -regextype posix-extended \
      -regex ".*/modules/$release/kernel/.*/$(name_regex "$1")\.ko(\.[a-z]+)?" | sort
  }
  is_builtin() {
    grep -Eq "/$(name_regex "$1")\.ko(\.[a-z]+)?$" "$builtin_list"
  }

  # A module ready for insmod: decompressed when the package compresses its modules.
  prepare_module() {
    local name="$1" found count
    found="$(module_file "$name")"
    count=$(printf '%s' "$found" | grep -c . || true)
    if [ "$count" -eq 0 ]; then
      unpack "*/modules/$release/kernel/*/$(name_regex "$name").ko*"
      found="$(module_file "$name")"
      count=$(printf '%s' "$found" | grep -c . || true)
    fi
    [ "$count" -eq 1 ] || die "$package: expected one module $name, found $count: $found"
    local target="$kernel_dir/modules/$name.ko"
    case "$found" in
      *.ko) cp "$found" "$target" ;;
      *.ko.xz)
        command -v xz >/dev/null ||
          die "$package compresses its modules (.ko.xz) and xz is not installed: add xz-utils to scripts/setup-deps.sh --vm"
        xz -dc "$found" >"$target" ;;
      *.ko.zst)
        command -v zstd >/dev/null ||
          die "$package compresses its modules (.ko.zst) and zstd is not installed: add zstd to scripts/setup-deps.sh --vm"
        zstd -q -dc "$found" >"$target" ;;
      *.ko.gz) gzip -dc "$found" >"$target" ;;
      *) die "$package: $found is a module in a form this script does not know" ;;
    esac
    local magic
    magic="$(tr '\0' '\n' <"$target" | sed -n 's/^vermagic=//p' | head -n1)"
    [ "${magic%% *}" = "$release" ] ||
      die "$package: module $name is built for '${magic%% *}', not for the kernel $release"
  }

  # Load order: every module after the modules it depends on.
  order=()
  declare -A visited=()
  visit() {
    local name="${1//_/-}"
    [ -z "${visited[$name]:-}" ] || return 0
    visited[$name]=1
    if is_builtin "$name"; then return 0; fi
    prepare_module "$name"
    local deps
    deps="$(tr '\0' '\n' <"$kernel_dir/modules/$name.ko" | sed -n 's/^depends=//p' | head -n1)"
    local dep
    for dep in ${deps//,/ }; do visit "$dep"; done
    order+=("$name")
  }
  for module in "${HID_MODULES[@]}"; do visit "$module"; done
  printf '%s\n' "${order[@]}" >"$kernel_dir/order"
  rm -rf "$tree" "$kernel_dir/tar.err"
  echo "${HID_MODULES[*]}" >"$kernel_dir/complete"
fi

# ---------------------------------------------------------------------------------------------
# udevadm, to check our udev rule on the gadget's nodes: taken from the package udev (downloaded
# once into the cache; nothing is installed on this machine). It needs no systemd library.

udev_cache="$work/udev"
mkdir -p "$udev_cache"
udevadm_bin="$udev_cache/udevadm"
udev_candidate="$(apt-cache show --no-all-versions udev 2>/dev/null | sed -n 's/^Version: //p' | head -n1)"
if [ ! -x "$udevadm_bin" ] || [ "$(cat "$udev_cache/version" 2>/dev/null)" != "$udev_candidate" ]; then
  echo "run-vm-test: downloading udev ${udev_candidate}"
  download_dir="$(mktemp -d)"
  (cd "$download_dir" && apt-get download -q udev >/dev/null 2>&1) ||
    { rm -rf "$download_dir"; die "cannot download the package udev with apt-get"; }
  fetched="$(ls "$download_dir"/udev_*_amd64.deb 2>/dev/null | head -n1)"
  [ -n "$fetched" ] || { rm -rf "$download_dir"; die "apt-get download udev left no .deb"; }
  dpkg-deb --fsys-tarfile "$fetched" | tar -x -C "$download_dir" --wildcards '*bin/udevadm' ||
    { rm -rf "$download_dir"; die "the package udev has no udevadm"; }
  cp "$(find "$download_dir" -path '*bin/udevadm' | head -n1)" "$udevadm_bin"
  echo "$udev_candidate" >"$udev_cache/version"
  rm -rf "$download_dir"
fi

# ---------------------------------------------------------------------------------------------
# The initramfs: busybox, the modules and /init; for the device tests the three programs, udevadm
# and our udev rule and their libraries; for the browser test the paths it takes from the host.

mode="${browser:+-browser}"
root="$work/initramfs$mode"
rm -rf "$root"
mkdir -p "$root/bin" "$root/etc" "$root/modules"
cp "$busybox_bin" "$root/bin/busybox"
ln -s busybox "$root/bin/sh"
install -m 755 "$repo/tests/vm/init.sh" "$root/init"
declare -A library_dirs=()
if [ -n "$browser" ]; then
  echo "$tests_bin" >"$root/etc/vm-browser-test"
  printf '%s\n' "KELVORA_WEB_SITE=$site" "KELVORA_WEB_NODE_MODULES=$node_modules" \
    "KELVORA_VIRTUAL_FOOTSWITCH=$tool_bin" "KELVORA_CTL=$ctl_bin" "KELVORA_UDEVADM=$udevadm_bin" \
    >"$root/etc/vm-browser-env"
else
  cp "$tests_bin" "$root/bin/vm_device_tests"
  cp "$tool_bin" "$root/bin/kelvora-virtual-footswitch"
  cp "$ctl_bin" "$root/bin/kelvoractl"
  cp "$udevadm_bin" "$root/bin/udevadm"
  mkdir -p "$root/etc/udev/rules.d"
  cp "$repo/packaging/70-kelvora.rules" "$root/etc/udev/rules.d/"
  # The keyboard layouts' data, which kelvoractl --layout and the tests read through libxkbcommon.
  mkdir -p "$root/usr/share/X11"
  cp -r /usr/share/X11/xkb "$root/usr/share/X11/"
  if command -v strip >/dev/null; then
    strip --strip-debug "$root/bin/vm_device_tests" "$root/bin/kelvora-virtual-footswitch" "$root/bin/kelvoractl"
  fi
  for program in "$tests_bin" "$tool_bin" "$ctl_bin" "$udevadm_bin" "$busybox_bin"; do
    # "libx.so => /path (0x...)" and the loader's "/lib64/ld-linux-x86-64.so.2 (0x...)".
    libraries="$(ldd "$program" 2>/dev/null | sed -n 's/.*=> \(\/[^ ]*\) .*/\1/p; s/^[[:space:]]*\(\/[^ ]*\) (.*/\1/p' || true)"
    for library in $libraries; do
      mkdir -p "$root$(dirname "$library")"
      cp -L "$library" "$root$library"
      library_dirs[$(dirname "$library")]=1
    done
  done
fi
(IFS=:; echo "${!library_dirs[*]}") >"$root/etc/vm-library-path"
echo "$release" >"$root/etc/vm-kernel-release"
cp "$kernel_dir"/modules/*.ko "$root/modules/"
cp "$kernel_dir/order" "$root/modules/order"
initramfs="$work/initramfs$mode.cpio.gz"
(cd "$root" && find . | cpio -o -H newc --quiet) | gzip -1 >"$initramfs"

# ---------------------------------------------------------------------------------------------
# The run. QEMU exits 0 whatever happened inside: the serial log tells. On a busy host the
# emulated timer can look broken to the kernel's early check (a panic "IO-APIC + timer doesn't
# work"): no_timer_check skips it.

log="$work/serial$mode.log"
rm -f "$log"
echo "run-vm-test: kernel $release, $(du -h "$initramfs" | cut -f1) initramfs," \
  "ready after $(($(date +%s) - started)) s"
qemu_timeout=$QEMU_TIMEOUT_S
machine=(-m "$MEMORY_MB")
if [ -n "$browser" ]; then
  # Chromium needs SSE3 and more: -cpu max gives every instruction the emulator has.
  qemu_timeout=$BROWSER_QEMU_TIMEOUT_S
  machine=(-m "$BROWSER_MEMORY_MB" -cpu max
    -virtfs local,path=/,mount_tag=host,security_model=none,readonly=on,multidevs=remap)
fi
boot_started=$(date +%s%N)
set +e
timeout -k 10 "$qemu_timeout" qemu-system-x86_64 -accel tcg "${machine[@]}" -smp 2 -nodefaults \
  -no-reboot -display none -serial "file:$log" \
  -kernel "$kernel_dir/vmlinuz" -initrd "$initramfs" \
  -append "console=ttyS0 panic=-1 quiet no_timer_check"
qemu_status=$?
set -e
elapsed_ms=$((($(date +%s%N) - boot_started) / 1000000))

[ -f "$log" ] && cat "$log"
echo "run-vm-test: the VM ran for $((elapsed_ms / 1000)).$(printf '%03d' $((elapsed_ms % 1000))) s"
[ "$qemu_status" -ne 124 ] && [ "$qemu_status" -ne 137 ] ||
  die "the VM did not finish within $qemu_timeout s"
[ "$qemu_status" -eq 0 ] || die "qemu-system-x86_64 failed with status $qemu_status"
result="$(tr -d '\r' <"$log" | grep -E '^VM-RESULT: [0-9]+ passed, [0-9]+ failed$' | tail -n1 || true)"
[ -n "$result" ] || die "the VM printed no result line"
passed="$(echo "$result" | sed 's/^VM-RESULT: \([0-9]*\) passed.*/\1/')"
failed="$(echo "$result" | sed 's/.* \([0-9]*\) failed$/\1/')"
[ "$failed" -eq 0 ] || die "$failed check(s) failed in the VM"
[ "$passed" -gt 0 ] || die "the VM ran no check"
echo "run-vm-test: $passed checks passed in the VM"
