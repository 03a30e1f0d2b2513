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

# 4a. A FIFO that nobody writes to is refused at once, not waited on.
rm -f import.fifo && mkfifo import.fifo
timeout 20 "$ctl" --emulate=state.txt import import.fifo 2>fifo-error.txt
status=$?
[ "$status" -eq 1 ] || fail "import of a FIFO exited $status (124: it waited for a writer)"
grep -q 'import.fifo: not a plain file' fifo-error.txt || fail "import of a FIFO said: $(cat fifo-error.txt)"

# 5. --help and --version need no device and print to stdout.
"$ctl" --help | grep -q 'import' || fail "--help does not list import"
[ "$("$ctl" --version)" = "kelvoractl 4.0.0" ] || fail "--version"

[ $failures -eq 0 ] && echo "all kelvoractl process cases passed"
exit $((failures > 0))
