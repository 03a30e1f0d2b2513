#!/usr/bin/env bash
# Builds Kelvora and runs every test: the whole suite, then the whole suite again under
# AddressSanitizer + UndefinedBehaviorSanitizer, then the watcher, closing and concurrency tests
# under ThreadSanitizer. Any sanitizer report fails the run. Needs no display.
#   scripts/test.sh          everything
#   scripts/test.sh --quick  the plain build and suite only
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh --package --vm

cmake --preset default
cmake --build --preset default
ctest --preset default

[ "${1:-}" = "--quick" ] && exit 0

echo "== The suite under AddressSanitizer + UndefinedBehaviorSanitizer"
cmake --preset asan >/dev/null
cmake --build --preset asan
# The kernel-level device test boots a VM of its own and gains nothing from the sanitizers; the
# test on a real X server runs inside Xlib and xcb, which are not built for the sanitizers; the
# soak tool's memory verdict cannot hold under the sanitizer's quarantine; the process races
# (label slow) are timing cases that the sanitizers' slowness would only blur; the Ansible module's
# playbook (label ansible) runs the program only through ansible-playbook, which it would slow; the
# screen reader test (label atspi) runs the program on a D-Bus and X server of its own.
ctest --preset asan --label-exclude 'vm|packaging|x11|wayland|atspi|soak|slow|ansible'

# The watcher's thread, its stop on closing and its probes during a commit. The Qt dialog's own
# tests stay out: Debian's Qt is not built for ThreadSanitizer, whose reports from inside Qt's
# queued calls and reference counts are noise.
echo "== Watcher, closing and concurrency tests under ThreadSanitizer"
cmake --preset tsan >/dev/null
cmake --build --preset tsan --target device_tests protocol_tests
ctest --preset tsan --tests-regex '^Watcher\.|^Commit\.TheWatchers'
