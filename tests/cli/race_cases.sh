#!/usr/bin/env bash
# Several kelvoractl processes on one foot switch (the emulated one, through its state file):
# each run ends with one writer's whole configuration, a set never loses another's pedal, and
# Ctrl+C or a stop during an import leaves the configuration whole.
#   race_cases.sh KELVORACTL SCRATCH [RUNS]
set -uo pipefail
ctl=$1 scratch=$2 runs=${3:-12}
rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
file() {  # file LEFT MIDDLE RIGHT: a configuration file of three actions (JSON arrays' insides)
    printf '{"format": "kelvora-configuration", "version": 1, "pedals": {"left": {"action": [%s]}, "middle": {"action": [%s]}, "right": {"action": [%s]}}}\n' "$1" "$2" "$3"
}
long() { printf '"string", "%s"' "$(printf "$1%.0s" $(seq 38))"; }  # 38 times one character
shows() { printf 'left: %s\nmiddle: %s\nright: %s' "$1" "$2" "$3"; }
strings() { shows "string \"$(printf "$1%.0s" $(seq 38))\"" "string \"$(printf "$2%.0s" $(seq 38))\"" \
                  "string \"$(printf "$3%.0s" $(seq 38))\""; }

file "$(long a)" "$(long b)" "$(long c)" >abc.json
file "$(long x)" "$(long y)" "$(long z)" >xyz.json
abc=$(strings a b c) xyz=$(strings x y z)

# 1. Two sets at once: both pedals are kept.
lost=0
for run in $(seq "$runs"); do
    "$ctl" --emulate=sets.txt clear all >/dev/null || fail "clear all exited $?"
    "$ctl" --emulate=sets.txt set left a >/dev/null 2>>sets.err & one=$!
    "$ctl" --emulate=sets.txt set right b >/dev/null 2>>sets.err & two=$!
    wait $one || fail "set left exited $?"
    wait $two || fail "set right exited $?"
    shown=$("$ctl" --emulate=sets.txt show)
    [ "$shown" = "$(shows 'a (long press)' none 'b (long press)')" ] || lost=$((lost + 1))
done
[ $lost -eq 0 ] || fail "two sets at once lost a pedal in $lost of $runs runs"

# 2. Two imports at once: the foot switch ends with one of the two files, whole.
mixed=0
for run in $(seq "$runs"); do
    "$ctl" --emulate=imports.txt import abc.json >/dev/null 2>>imports.err & one=$!
    "$ctl" --emulate=imports.txt import xyz.json >/dev/null 2>>imports.err & two=$!
    wait $one || fail "import abc exited $?"
    wait $two || fail "import xyz exited $?"
    shown=$("$ctl" --emulate=imports.txt show)
    [ "$shown" = "$abc" ] || [ "$shown" = "$xyz" ] || mixed=$((mixed + 1))
done
[ $mixed -eq 0 ] || fail "two imports at once left a mixed configuration in $mixed of $runs runs"

# 3. An import with a set started while it writes: the set waits, says so once, and then
# changes its pedal of the imported configuration.
"$ctl" --emulate=mixed.txt clear all >/dev/null
"$ctl" --emulate=mixed.txt import abc.json >/dev/null & one=$!
sleep 0.1
"$ctl" --emulate=mixed.txt set right f5 >/dev/null 2>set.err || fail "set right exited $?"
wait $one || fail "import exited $?"
shown=$("$ctl" --emulate=mixed.txt show)
expected=$(shows "string \"$(printf 'a%.0s' $(seq 38))\"" "string \"$(printf 'b%.0s' $(seq 38))\"" "F5 (long press)")
[ "$shown" = "$expected" ] || fail "import, then set right: show printed
$shown"
[ "$(cat set.err)" = "kelvoractl: waiting for another program using mixed.txt…" ] ||
    fail "the waiting set said: $(cat set.err)"

# 4. A signal during an import is held until the configuration is whole; then the program ends
# as the signal asks. (Job control keeps SIGINT deliverable to a background job.)
set -m
for signal in INT TERM HUP; do
    "$ctl" --emulate=signal.txt import xyz.json >/dev/null
    "$ctl" --emulate=signal.txt import abc.json >/dev/null 2>&1 & pid=$!
    sleep 0.12
    kill -s $signal $pid
    wait $pid
    status=$?
    [ $status -eq $((128 + $(kill -l $signal))) ] || fail "SIG$signal during import: exit status $status"
    shown=$("$ctl" --emulate=signal.txt show)
    # Whole: the new file, or the old one when the signal came before the first report.
    [ "$shown" = "$abc" ] || [ "$shown" = "$xyz" ] || fail "SIG$signal during import left:
$shown"
done
set +m

[ $failures -eq 0 ] && echo "all race and signal cases passed ($runs runs each)"
exit $((failures > 0))
