#!/bin/sh
# /init of the test VM: mounts what the tests need, loads the HID and USB modules, runs vm_device_tests,
# prints one VM-RESULT line and powers off. The host reads the serial console.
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

mkdir -p /tmp/work
{ /bin/vm_device_tests /bin/kelvora-virtual-footswitch /bin/kelvoractl /tmp/work; echo "$?" > /tmp/status; } 2>&1 \
  | tee /tmp/output
status="$(cat /tmp/status 2>/dev/null || echo missing)"
passed=$(grep -c '^PASS: ' /tmp/output)
failed=$(grep -c '^FAIL: ' /tmp/output)
if [ "$status" != 0 ] && [ "$failed" = 0 ]; then
  echo "VM-ERROR: vm_device_tests ended with status $status"
  failed=1
fi
if [ "$passed" = 0 ] && [ "$failed" = 0 ]; then
  echo "VM-ERROR: vm_device_tests ran no check"
  failed=1
fi
echo "VM-DONE: up $(cut -d' ' -f1 /proc/uptime) s"
finish "$passed" "$failed"
