#!/usr/bin/env bash
# kelvoractl as a process: the examples of the README and the manual page, the emulated foot
# switch's state file across runs, and a reader that goes away.
#   ctl_cases.sh KELVORACTL README MANPAGE SCRATCH
set -uo pipefail
ctl=$1 readme=$2 manpage=$3 scratch=$4
rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# 1. Settings made by one run are what the next run reads.
"$ctl" --emulate=state.txt set left ctrl+shift+a || fail "set exited $?"
"$ctl" --emulate=state.txt set right string "git status" || fail "set exited $?"
shown=$("$ctl" --emulate=state.txt show)
expected=$'left: Ctrl+Shift+a\nmiddle: none\nright: string "git status"'
[ "$shown" = "$expected" ] || fail "show printed:
$shown"

# 2. The configuration file examples import and show as they say.
awk '/^\*\*The configuration file\*\*/{on=1} on && /^    \{/{p=1} p{print substr($0,5)} p && /^    \}/{exit}' \
    "$readme" >readme-example.json
sed -n '/^\.SH FILES/,/^\.SH/p' "$manpage" | sed -n '/^\.RS/,/^\.RE/p' | sed '1d;$d' >man-example.json
for example in readme-example.json man-example.json; do
    [ -s "$example" ] || { fail "no example found for $example"; continue; }
    "$ctl" --emulate=example.txt import "$example" || fail "$example did not import"
    shown=$("$ctl" --emulate=example.txt show)
    [ "$shown" = $'left: Ctrl+a\nmiddle: MouseLeft\nright: string "abc"' ] || fail "$example shows:
$shown"
done

# 3. Every command line of the examples parses: run against the emulated foot switch, none is a
# usage error (exit 2). One that names a real device may fail with 1.
"$ctl" --emulate=demo.txt export pedals.json || fail "export for the examples failed"
{
    awk '/^## Command line: kelvoractl/{on=1} /^## Install/{on=0} on && /^    kelvoractl /' "$readme" |
        sed 's/^ *//; s/ *#.*$//'
    sed -n '/^\.SH EXAMPLES/,/^\.SH/p' "$manpage" | grep '^kelvoractl ' | sed 's/\\-/-/g'
} >examples.txt
[ "$(wc -l <examples.txt)" -ge 10 ] || fail "too few examples found: $(cat examples.txt)"
while IFS= read -r line; do
    eval "set -- ${line#kelvoractl }"
    case " $* " in *" --emulate"*) ;; *) set -- --emulate=demo.txt "$@" ;; esac
    # watch runs until it is stopped: a few seconds show it started.
    timeout 3 "$ctl" "$@" >/dev/null 2>example-error.txt
    status=$?
    [ $status -ne 2 ] || fail "the example '$line' is a usage error: $(cat example-error.txt)"
done <examples.txt

# 4. Output that cannot be written is a failure with a message: a full disk always, a reader that
# goes away whenever kelvoractl still had something to write (a short output may all have gone
# into the pipe before the reader left, so exit 0 stands there too), and never a killed program.
for command in show export; do
    "$ctl" --emulate=state.txt $command >/dev/full 2>full-error.txt
    status=$?
    [ "$status" -eq 1 ] || fail "$command into a full disk exited $status"
    grep -q 'kelvoractl: cannot write the output' full-error.txt ||
        fail "$command into a full disk said: $(cat full-error.txt)"
done
"$ctl" --emulate=state.txt show | head -c 1 >/dev/null
status=${PIPESTATUS[0]}
[ "$status" -eq 0 ] || [ "$status" -eq 1 ] || fail "show into a closed pipe exited $status"
# diff and import --check say "something would change" with 1: output that cannot be written is
# trouble there (2), into a full disk, a closed standard output or a pipe whose reader has gone
# (the reader is gone before kelvoractl starts).
"$ctl" --emulate=state.txt export >diff-target.json
"$ctl" --emulate=diff-state.txt import diff-target.json >/dev/null && "$ctl" --emulate=diff-state.txt clear left >/dev/null
for command in "diff diff-target.json" "diff --json diff-target.json" "import --check diff-target.json" \
    "--all diff diff-target.json" "show"; do
    expected=2
    [ "$command" = show ] && expected=1
    for into in full closed pipe; do
        case $into in
            full) "$ctl" --emulate=diff-state.txt $command >/dev/full 2>out-error.txt; status=$? ;;
            closed) "$ctl" --emulate=diff-state.txt $command >&- 2>out-error.txt; status=$? ;;
            pipe) (sleep 0.3; exec "$ctl" --emulate=diff-state.txt $command) 2>out-error.txt | true
                  status=${PIPESTATUS[0]} ;;
        esac
        [ "$status" -eq $expected ] || fail "$command into a $into output exited $status"
        grep -qx 'kelvoractl: cannot write the output' out-error.txt ||
            fail "$command into a $into output said: $(cat out-error.txt)"
    done
done
"$ctl" --emulate=diff-state.txt diff diff-target.json >/dev/null
[ $? -eq 1 ] || fail "diff of a changed pedal did not exit 1"

# 4a. A FIFO that nobody writes to gives nothing at once: refused, not waited on. One that is
# written to, and a pipe of the shell's, are read.
rm -f import.fifo && mkfifo import.fifo
timeout 20 "$ctl" --emulate=state.txt import import.fifo 2>fifo-error.txt
status=$?
[ "$status" -eq 1 ] || fail "import of a FIFO exited $status (124: it waited for a writer)"
grep -q 'import.fifo: nothing came through the pipe' fifo-error.txt || fail "import of a FIFO said: $(cat fifo-error.txt)"
"$ctl" --emulate=state.txt diff <("$ctl" --emulate=state.txt export) || fail "diff <(export) exited $?"
"$ctl" --emulate=state.txt diff /dev/stdin <diff-target.json || fail "diff /dev/stdin exited $?"

# 4b. A state file that this user may read but not save (a folder of another user's) serves the
# commands that only read; one that writes is refused before anything is sent. As root, the
# commands run as nobody.
as_reader=()
[ "$(id -u)" -eq 0 ] && as_reader=(setpriv --reuid=65534 --regid=65534 --clear-groups)
shared=$(mktemp -d) && chmod 755 "$shared"
"$ctl" --emulate="$shared/state.txt" set left ctrl+a >/dev/null || fail "could not make the shared state file"
"$ctl" --emulate="$shared/state.txt" export >"$shared/pedals.json"
chmod 644 "$shared/state.txt" "$shared/pedals.json" && chmod 555 "$shared"
for command in show export "diff $shared/pedals.json"; do
    "${as_reader[@]}" "$ctl" --emulate="$shared/state.txt" $command >/dev/null 2>reader-error.txt ||
        fail "$command of a state file this user may only read exited $?: $(cat reader-error.txt)"
done
"${as_reader[@]}" "$ctl" --emulate="$shared/state.txt" set left b >/dev/null 2>reader-error.txt
status=$?
[ "$status" -eq 1 ] && grep -q 'records could not be saved in the folder' reader-error.txt ||
    fail "set on a state file this user may not save exited $status: $(cat reader-error.txt)"
chmod 755 "$shared" && rm -rf "$shared"

# 4c. A state file whose name is as long as a name may be still has a lock of its own.
long=$(printf 's%.0s' $(seq 255))
"$ctl" --emulate="$long" set left a >/dev/null 2>long-error.txt || fail "set on a 255-byte name: $(cat long-error.txt)"
[ "$("$ctl" --emulate="$long" show left)" = "left: a (long press)" ] || fail "a 255-byte name kept nothing"

# 4d. watch on the emulated foot switch says what can press its pedals.
timeout 2 "$ctl" --emulate=state.txt watch 2>watch-error.txt >/dev/null
grep -q 'Test pedals.*kelvora-virtual-footswitch' watch-error.txt || fail "watch --emulate said: $(cat watch-error.txt)"

# 4e. The manual's SYNOPSIS has every command --help lists.
for command in $("$ctl" --help | awk '/^Subcommands:/{on=1; next} on && !NF {exit} on {print $1}'); do
    sed -n '/^\.SH SYNOPSIS/,/^\.SH DESCRIPTION/p' "$manpage" | grep -qx "\.B \(kelvoractl \)\?$command" ||
        fail "the SYNOPSIS lacks $command"
done

# 5. --help and --version need no device and print to stdout.
"$ctl" --help | grep -q 'import' || fail "--help does not list import"
[ "$("$ctl" --version)" = "kelvoractl 4.0.0" ] || fail "--version"

[ $failures -eq 0 ] && echo "all kelvoractl process cases passed"
exit $((failures > 0))
