#!/usr/bin/env bash
# The Ansible module kelvora_footswitch, run by ansible-playbook against this host on the
# emulated foot switch, and its documentation as ansible-doc reads it.
#   ansible_cases.sh BIN_DIR MODULE_DIR SCRATCH
set -uo pipefail
bin=$1 modules=$2 scratch=$3
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$scratch" && mkdir -p "$scratch" || exit 1
# The module asks kelvoractl diff what would change; a kelvoractl without it cannot serve it yet.
if ! "$bin/kelvoractl" diff --help >/dev/null 2>&1; then
    echo "skipped: waiting for kelvoractl diff, which the module uses"
    exit 77
fi
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cat >"$scratch/good.json" <<'JSON'
{
  "format": "kelvora-configuration",
  "version": 1,
  "pedals": {
    "left":   {"action": ["ctrl", "a"]},
    "middle": {"action": ["mouse-left"]},
    "right":  {"action": ["string", "abc"]}
  }
}
JSON
sed 's/\["ctrl", "a"\]/["ctrl", "nokey"]/' "$scratch/good.json" >"$scratch/bad.json"

export PATH="$bin:$PATH" ANSIBLE_LIBRARY="$modules" ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 \
    ANSIBLE_LOCAL_TEMP="$scratch/ansible-local" ANSIBLE_REMOTE_TEMP="$scratch/ansible-remote" \
    ANSIBLE_PYTHON_INTERPRETER=/usr/bin/python3 HOME="$scratch"
ansible-playbook -i localhost, -e "scratch=$scratch" "$here/playbook.yml" >"$scratch/playbook.log" 2>&1 ||
    fail "the playbook failed:
$(tail -40 "$scratch/playbook.log")"

doc=$(ansible-doc -M "$modules" kelvora_footswitch 2>&1) || fail "ansible-doc failed: $doc"
for option in config pedals device all emulate layout; do
    grep -q "^[-=] $option\b" <<<"$doc" || fail "ansible-doc shows no option $option"
done

[ $failures -eq 0 ] && echo "all Ansible module cases passed"
exit $((failures > 0))
