#!/bin/sh
# /init of the test VM: mounts what the tests need, loads the HID and USB modules, runs vm_device_tests
# (or, with /etc/vm-browser-test, the browser test on the host's root), prints one VM-RESULT line and
# powers off. The host reads the serial console.
/bin/busybox --install -s /bin
export PATH=/bin
mkdir -p /proc /sys /dev /tmp
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
mkdir -p /run && mount -t tmpfs tmpfs /run  # udevadm keeps its database there
export LD_LIBRARY_PATH="$(cat /etc/vm-library-path)"

finish() {
  echo "VM-RESULT: $1 passed, $2 failed"
  sync
  poweroff -f
  # Should power-off not end the machine, a reboot does (QEMU runs with -no-reboot).
  reboot -f
}

fail_setup() {
  echo "VM-ERROR: $*"
  finish 0 1
}

echo "VM-BOOT: kernel $(uname -r), up $(cut -d' ' -f1 /proc/uptime) s"
expected="$(cat /etc/vm-kernel-release)"
[ "$(uname -r)" = "$expected" ] || fail_setup "booted kernel $(uname -r), expected $expected"

for module in $(cat /modules/order); do
  parameters=""
  # Two device controllers, so that two gadgets can be plugged in at once (USB paths 1-1 and 2-1).
  [ "$module" = dummy-hcd ] && parameters="num=2"
  insmod "/modules/$module.ko" $parameters || fail_setup "insmod $module failed"
done
[ -c /dev/uhid ] || fail_setup "/dev/uhid did not appear after loading the modules"
mount -t configfs configfs /sys/kernel/config || fail_setup "cannot mount configfs"
[ -e /sys/class/udc/dummy_udc.1 ] || fail_setup "dummy_hcd made no second device controller"

# The browser test runs on the host's own programs: its root, shared read-only over virtio-9p,
# becomes the root of the test with the VM's /proc, /sys, /dev, configfs and empty writable /tmp,
# /run and /etc/chromium (where the test puts Chromium's policy). The host's own /tmp stays
# reachable as /run/host-tmp, and the test's paths under it are given there: a checkout or build
# under /tmp would be hidden by the empty one. The loopback interface serves the page.
run_browser_test() {
  host=/host
  host_tmp=/run/host-tmp
  mkdir -p "$host"
  mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose,msize=512000 host "$host" ||
    fail_setup "cannot mount the host's root (9p, mount tag host)"
  mount -t proc proc "$host/proc" && mount -t sysfs sysfs "$host/sys" &&
    mount -t devtmpfs devtmpfs "$host/dev" && mkdir -p "$host/dev/shm" && mount -t tmpfs tmpfs "$host/dev/shm" &&
    mount -t configfs configfs "$host/sys/kernel/config" && mount -t tmpfs tmpfs "$host/run" &&
    mkdir -p "$host$host_tmp" && mount -o bind "$host/tmp" "$host$host_tmp" &&
    mount -t tmpfs tmpfs "$host/tmp" && mount -t tmpfs tmpfs "$host/etc/chromium" ||
    fail_setup "cannot mount the test's file systems over the host's root (is /etc/chromium there?)"
  ifconfig lo 127.0.0.1 up || fail_setup "cannot bring up the loopback interface"
  mkdir -p "$host/tmp/work" "$host/tmp/home"
  # KEY=VALUE lines written by run-vm-test.sh: the test's program and its paths on the host.
  under_host_tmp() { sed -e "s#^/tmp/#$host_tmp/#" -e "s#=/tmp/#=$host_tmp/#" "$1"; }
  chroot "$host" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/tmp/home TMPDIR=/tmp \
    KELVORA_VM_WORK=/tmp/work $(under_host_tmp /etc/vm-browser-env) /usr/bin/node "$(under_host_tmp /etc/vm-browser-test)"
}

mkdir -p /tmp/work
if [ -f /etc/vm-browser-test ]; then
  { run_browser_test; echo "$?" > /tmp/status; } 2>&1 | tee /tmp/output
else
  { /bin/vm_device_tests /bin/kelvora-virtual-footswitch /bin/kelvoractl /tmp/work; echo "$?" > /tmp/status; } 2>&1 \
    | tee /tmp/output
fi
status="$(cat /tmp/status 2>/dev/null || echo missing)"
passed=$(grep -c '^PASS: ' /tmp/output)
failed=$(grep -c '^FAIL: ' /tmp/output)
if [ "$status" != 0 ] && [ "$failed" = 0 ]; then
  echo "VM-ERROR: the test ended with status $status"
  failed=1
fi
if [ "$passed" = 0 ] && [ "$failed" = 0 ]; then
  echo "VM-ERROR: the test ran no check"
  failed=1
fi
echo "VM-DONE: up $(cut -d' ' -f1 /proc/uptime) s"
finish "$passed" "$failed"
