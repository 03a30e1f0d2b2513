#!/usr/bin/env bash
# kelvoractl's bash completion, called as bash calls it: words split where bash splits them
# ("--emulate=a" is "--emulate" "=" "a"), the last one being completed.
#   completion_cases.sh KELVORACTL_BIN_DIR COMPLETION_FILE SCRATCH
set -uo pipefail
bin=$1 completion=$2 scratch=$3
rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch" || exit 1
source /usr/share/bash-completion/bash_completion || { echo "FAIL: bash-completion is not installed"; exit 1; }
source "$completion"
export PATH="$bin:$PATH"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The completions of the last word, sorted, one a line.
reply() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE=""
    local word previous=""
    for word in "$@"; do  # no blank around a "=" that bash split off
        if [ -z "$COMP_LINE" ]; then COMP_LINE=$word
        elif [ "$word" = "=" ] || [ "$previous" = "=" ]; then COMP_LINE+=$word
        else COMP_LINE+=" $word"
        fi
        previous=$word
    done
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _kelvoractl kelvoractl "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
}
has() { grep -qx -- "$2" <<<"$1" || fail "'$3' offers no $2: $(tr '\n' ' ' <<<"$1")"; }
lacks() { ! grep -qx -- "$2" <<<"$1" || fail "'$3' offers $2: $(tr '\n' ' ' <<<"$1")"; }

touch pedals.json other.txt state.txt
"$bin/kelvoractl" --emulate=state.txt clear all >/dev/null || fail "could not make the emulated foot switch"

r=$(reply kelvoractl "")
for word in keys layout list show set clear export import diff watch; do has "$r" "$word" "kelvoractl"; done
r=$(reply kelvoractl --)
has "$r" --device "kelvoractl --"; has "$r" --emulate= "kelvoractl --"

# After --emulate=FILE the command completes; file names complete after --emulate=.
r=$(reply kelvoractl --emulate = state.txt s)
has "$r" show "--emulate=state.txt s"; has "$r" set "--emulate=state.txt s"
r=$(reply kelvoractl --emulate = oth)
[ "$r" = other.txt ] || fail "--emulate=oth offers: $r"

# No option twice.
r=$(reply kelvoractl --all --)
lacks "$r" --all "--all --"; has "$r" --device "--all --"
r=$(reply kelvoractl show --json --)
lacks "$r" --json "show --json --"
r=$(reply kelvoractl watch --)
[ "$r" = $'--help\n--json' ] || fail "watch -- offers: $r"
r=$(reply kelvoractl watch "")
[ -z "$r" ] || fail "watch offers words: $r"

# Pedals, then action words and key names, nothing after string.
r=$(reply kelvoractl set "")
[ "$r" = $'left\nmiddle\nright' ] || fail "set offers: $r"
r=$(reply kelvoractl set left pa)
has "$r" page "set left pa"; has "$r" pause "set left pa"
r=$(reply kelvoractl set left page "")
has "$r" up "set left page"
r=$(reply kelvoractl set left "")
has "$r" string "set left"; has "$r" ctrl "set left"; has "$r" esc "set left"
r=$(reply kelvoractl set left string "")
[ -z "$r" ] || fail "set left string offers: $r"
r=$(reply kelvoractl --emulate = state.txt set right string g)
[ -z "$r" ] || fail "set right string g offers: $r"

# show and clear take several pedals, each once; clear all goes alone.
r=$(reply kelvoractl show "")
[ "$r" = $'left\nmiddle\nright' ] || fail "show offers: $r"
r=$(reply kelvoractl clear "")
[ "$r" = $'all\nleft\nmiddle\nright' ] || fail "clear offers: $r"
r=$(reply kelvoractl clear left "")
[ "$r" = $'middle\nright' ] || fail "clear left offers: $r"
r=$(reply kelvoractl show right left "")
[ "$r" = middle ] || fail "show right left offers: $r"
r=$(reply kelvoractl clear all "")
[ -z "$r" ] || fail "clear all offers: $r"

# --device offers the foot switches of the line's --emulate options.
r=$(reply kelvoractl --emulate = state.txt --device "")
has "$r" state.txt "--emulate=state.txt --device"; has "$r" emulated-1 "--emulate=state.txt --device"

# --layout offers the system's keyboard layouts, and what follows it is no command.
r=$(reply kelvoractl --layout d)
has "$r" de "--layout d"; has "$r" dk "--layout d"; lacks "$r" diff "--layout d"
r=$(reply kelvoractl --layout de "")
has "$r" show "--layout de"
r=$(reply kelvoractl --)
has "$r" --layout "kelvoractl --"

# Files after export and import.
r=$(reply kelvoractl import "")
has "$r" pedals.json "import"

[ $failures -eq 0 ] && echo "all completion cases passed"
exit $((failures > 0))
