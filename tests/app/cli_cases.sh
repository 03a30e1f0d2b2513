#!/usr/bin/env bash
# Runs the kelvora program with argument lists that must end before any window opens, and checks
# exit status, standard output and standard error of each.
#   cli_cases.sh PATH-TO-KELVORA SCRATCH-DIR
set -u
program=$(realpath "$1")
scratch=$2
mkdir -p "$scratch"
scratch=$(realpath "$scratch")
printf '1: 08 01 00 04 00 00 00 00\nthis is not a record\n' >"$scratch/malformed.txt"
printf '1: 08 01 00 04 00 00 00 00\n' >"$scratch/state.txt"
ln -sfn state.txt "$scratch/state-link.txt"
rm -f "$scratch/trace.fifo" "$scratch/-" && mkfifo "$scratch/trace.fifo"
escape=$'\e'
newline=$'\n'

failures=0
passed=0

# expect NAME STATUS STDOUT-PATTERN STDERR-PATTERN -- ARGS...   (patterns: grep -E; "" = must be empty)
expect() {
    local name=$1 status=$2 out_pattern=$3 err_pattern=$4
    shift 5
    local out err actual
    # A start that hangs (a FIFO nobody reads) shows as exit status 124.
    out=$(cd "$scratch" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
          timeout 20 "$program" "$@" 2>"$scratch/stderr" </dev/null)
    actual=$?
    err=$(cat "$scratch/stderr")
    local ok=1
    [ "$actual" -eq "$status" ] || { echo "$name: exit status $actual, expected $status"; ok=0; }
    if [ -z "$out_pattern" ]; then
        [ -z "$out" ] || { echo "$name: unexpected output: $out"; ok=0; }
    else
        grep -Eq -- "$out_pattern" <<<"$out" || { echo "$name: output lacks /$out_pattern/: $out"; ok=0; }
    fi
    if [ -z "$err_pattern" ]; then
        [ -z "$err" ] || { echo "$name: unexpected error output: $err"; ok=0; }
    else
        grep -Eq -- "$err_pattern" <<<"$err" || { echo "$name: error output lacks /$err_pattern/: $err"; ok=0; }
    fi
    if [ $ok -eq 1 ]; then passed=$((passed + 1)); else failures=$((failures + 1)); fi
}

expect "version" 0 '^kelvora 4\.0\.0$' "" -- --version
expect "help without a display" 0 '^Usage: kelvora' "" -- --help
expect "unknown option" 2 "" "unknown option '--bogus'" -- --bogus
expect "unknown option shows the usage" 2 "" '^Usage: kelvora' -- --bogus
expect "help names Qt's options" 0 "Qt's standard options" "" -- --help
expect "a Qt option without its value" 2 "" '^kelvora: -style needs a value$' -- --emulate -style
expect "a Qt option in a form Qt refuses" 2 "" 'platform takes its value as a separate argument' -- -platform=xcb
expect "trace without a file" 2 "" '--trace needs a file name' -- --trace
expect "malformed state file" 2 "" 'malformed\.txt' -- "--emulate=$scratch/malformed.txt"
expect "no display" 1 "" '^kelvora: no display: set DISPLAY or run under xvfb-run$' -- --emulate
expect "trace file that cannot be opened" 2 "" 'kelvora: ' -- --emulate --trace "$scratch/no/such/dir/trace.log"

# With --emulate, --device names the emulated foot switch or is refused, never a panel that finds nothing.
expect "emulate with a hidraw device" 2 "" \
    '^kelvora: --device /dev/hidraw9: with --emulate the panel uses the emulated foot switch .*state\.txt \(emulated-1\) only' -- \
    "--emulate=$scratch/state.txt" --device /dev/hidraw9
expect "emulate with its own USB path" 1 "" '^kelvora: no display' -- --emulate --device emulated-1

# The trace must never land in the state file, whatever name it is given by.
expect "trace names the state file" 2 "" '--trace and --emulate name the same file' -- \
    "--emulate=$scratch/state.txt" --trace "$scratch/state.txt"
expect "trace names the state file through a link" 2 "" 'name the same file' -- \
    "--emulate=$scratch/state.txt" --trace "$scratch/state-link.txt"
expect "trace names a state file yet to be made" 2 "" 'name the same file' -- \
    "--emulate=$scratch/new-state.txt" --trace "$scratch/./new-state.txt"
[ ! -e "$scratch/new-state.txt" ] || { echo "a refused start created the state file"; failures=$((failures + 1)); }
expect "a FIFO that nobody reads" 2 "" 'trace\.fifo: it is a FIFO that no program is reading' -- \
    --emulate --trace "$scratch/trace.fifo"
expect "trace on standard output" 1 "" 'no display' -- --emulate --trace -
[ ! -e "$scratch/-" ] || { echo "--trace - made a file named '-'"; failures=$((failures + 1)); }

# What the user typed comes back with its control characters escaped.
expect "unknown option, escaped" 2 "" "unknown option '--bogus\\\\x1b\\[2J'" -- "--bogus${escape}[2J"
expect "state folder, escaped" 2 "" 'the folder .*/a\\nb does not exist' -- "--emulate=$scratch/a${newline}b/s.txt"
grep -q "$escape" "$scratch/stderr" && { echo "a raw escape character reached the terminal"; failures=$((failures + 1)); }
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" "--x${escape}]0;title${escape}\\" 2>&1 |
    grep -q "$escape" && { echo "a raw escape character reached the terminal"; failures=$((failures + 1)); }

echo "$passed passed, $failures failed"
[ $failures -eq 0 ]
