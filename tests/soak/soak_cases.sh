#!/usr/bin/env bash
# The soak tool's verdict: short soaks of a sound program pass whatever their length, and a leak
# put in on purpose (--leak) is caught and measured.
#   soak_cases.sh PATH-TO-KELVORA-SOAK
set -u
soak=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

out=$("$soak" --help) || fail "--help exits with $?"
grep -q '^Usage: kelvora-soak' <<<"$out" || fail "--help prints no usage: $out"
"$soak" --bogus >/dev/null 2>&1
[ $? -eq 2 ] || fail "an unknown option must exit 2"

# Counts that end a page or a few bytes off where they began, or lower, are no leak.
for cycles in 1 2 20 38 50 100; do
    out=$("$soak" --probes 10 --cycles "$cycles") || fail "--cycles $cycles: FAILED where nothing leaks:
$out"
    grep -q '^kelvora-soak: ok$' <<<"$out" || fail "--cycles $cycles: no 'ok' verdict:
$out"
done

# 64 bytes kept per cycle: the heap grows in both stretches, and the report says by how much.
out=$("$soak" --probes 10 --cycles 20 --leak 64)
status=$?
[ $status -eq 1 ] || fail "a leak of 64 bytes a cycle exits $status, not 1:
$out"
grep -Eq '^kelvora-soak: heap in use grew in both stretches: by [0-9]+ bytes, then by [0-9]+ bytes more$' <<<"$out" ||
    fail "the leak's growth is not reported:
$out"
grep -q '^kelvora-soak: FAILED$' <<<"$out" || fail "no FAILED verdict for a leak:
$out"

echo "$failures failed"
[ $failures -eq 0 ]
