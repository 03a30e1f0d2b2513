#!/usr/bin/python3
# -*- coding: utf-8 -*-
# Sets the pedals of the three-pedal USB foot switches of a host through kelvoractl.
# Copyright: the Kelvora developers. GNU General Public License v3.0+ (see COPYING or
# https://www.gnu.org/licenses/gpl-3.0.txt)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: kelvora_footswitch
short_description: Set the pedals of a three-pedal USB foot switch
description:
  - Writes a configuration into the foot switch of the target host (or into every attached one)
    with C(kelvoractl), which must be installed there (the kelvora package installs both).
  - The foot switch is changed only when it holds something else; C(changed) says whether it was.
  - Check mode and diff mode ask C(kelvoractl diff), which writes nothing; the diff shows each
    pedal's action before and after, in the words of C(kelvoractl show).
  - A failure carries C(kelvoractl)'s own message, for a bad file with its line and column.
options:
  config:
    description:
      - A configuration file on the target host, as C(kelvoractl export) writes it.
      - Every pedal is set as the file says.
    type: path
  pedals:
    description:
      - The actions of some pedals, by pedal (C(left), C(middle), C(right)); pedals not named
        keep what they hold.
      - An action is written as on the command line, C(ctrl+a), C(mouse-left), C(page up),
        C(none), or C(string TEXT) for a text of 1 to 38 characters; or as a list of its words.
    type: dict
  device:
    description:
      - The foot switch with this device node or USB path, as C(kelvoractl list) shows them.
      - Without it and without I(all), the first foot switch.
    type: str
  all:
    description:
      - Every attached foot switch, each reported under C(foot_switches).
    type: bool
    default: false
  layout:
    description:
      - The keyboard layout of the computer the foot switch is plugged into, as an XKB layout
        and optional variant, C(de), C(fr), C(de(nodeadkeys)).
      - The foot switch types key positions, which that computer turns into characters; the
        strings and key names of I(pedals) are stored so that they type as written on this
        layout, and C(before) and C(after) are worded for it. A I(config) file is read with the
        layout it names itself (C(us) when it names none).
      - Without it, C(kelvoractl)'s default on the target host (its desktop's layout, else
        C(XKB_DEFAULT_LAYOUT), else the system's keyboard setting, else C(us)).
    type: str
  emulate:
    description:
      - The emulated foot switch that keeps its records in this file instead of a USB device,
        as C(kelvora --emulate=FILE) uses it; for trying a playbook out.
    type: path
requirements:
  - kelvoractl (the kelvora package)
notes:
  - The user the task runs as must be allowed to open the foot switch (the package's udev rule
    gives it to the user at the computer's screen; see the rule file for a group instead).
attributes:
  check_mode:
    support: full
  diff_mode:
    support: full
author:
  - The Kelvora developers
"""

EXAMPLES = r"""
- name: Every foot switch of the office types the ticket prefix on the left pedal
  kelvora_footswitch:
    all: true
    pedals:
      left: string TICKET-
      middle: ctrl+c
      right: ctrl+v

- name: A German keyboard's pedals type German words and press Ctrl+Z (undo) there
  kelvora_footswitch:
    layout: de
    pedals:
      left: string Grüße
      right: ctrl+z

- name: The foot switch at USB port 1-2 as the file says
  kelvora_footswitch:
    device: 1-2
    config: /etc/kelvora/pedals.json
"""

RETURN = r"""
changed:
  description: Whether a foot switch was written.
  returned: always
  type: bool
foot_switches:
  description: With I(all), one entry per foot switch, its C(node), C(usb_path) and C(changed).
  returned: when all is true
  type: list
  elements: dict
before:
  description: The pedals' actions before, by pedal, as C(kelvoractl show) words them.
  returned: when one foot switch is set
  type: dict
after:
  description: The pedals' actions the configuration asks for, by pedal.
  returned: when one foot switch is set
  type: dict
"""

import json
import os
import tempfile

from ansible.module_utils.basic import AnsibleModule

PEDALS = ("left", "middle", "right")


def action_words(action):
    """The words of an action as the configuration file holds them."""
    if isinstance(action, list):
        return [str(word) for word in action]
    text = str(action).strip()
    if text.lower().startswith("string "):
        return ["string", str(action).lstrip()[len("string "):]]
    return text.split()


class Kelvoractl(object):
    def __init__(self, module):
        self.module = module
        self.program = module.get_bin_path("kelvoractl", required=True)
        self.options = []
        if module.params["emulate"]:
            self.options.append("--emulate=" + module.params["emulate"])
        if module.params["layout"]:
            self.options += ["--layout", module.params["layout"]]

    def run(self, device, arguments, allowed=(0,)):
        command = [self.program] + self.options
        if device:
            command += ["--device", device]
        command += arguments
        status, out, err = self.module.run_command(command)
        if status not in allowed:
            message = err.strip() or out.strip() or "kelvoractl exited with %d" % status
            self.module.fail_json(msg=message, rc=status, cmd=command)
        return status, out

    def foot_switches(self):
        _, out = self.run(None, ["list", "--json"])
        found = json.loads(out)
        if not found:
            self.module.fail_json(msg="kelvoractl: no foot switch is attached")
        return found


def pedal_lines(pedals):
    return "".join("%s: %s\n" % (pedal, pedals.get(pedal, "")) for pedal in PEDALS)


def wanted_file(ctl, device, module, scratch):
    """The configuration file to write into the foot switch at `device`."""
    if module.params["config"]:
        return module.params["config"]
    _, out = ctl.run(device, ["export", "-"])
    configuration = json.loads(out)
    for pedal, action in module.params["pedals"].items():
        configuration["pedals"][pedal] = {"action": action_words(action)}
    path = os.path.join(scratch, "pedals-%s.json" % len(os.listdir(scratch)))
    with open(path, "w") as file:
        json.dump(configuration, file)
    return path


def set_one(ctl, device, module, scratch):
    """Brings one foot switch to the configuration; returns what it came to."""
    path = wanted_file(ctl, device, module, scratch)
    status, out = ctl.run(device, ["diff", "--json", path], allowed=(0, 1))
    difference = json.loads(out)
    result = {
        "changed": bool(difference["changed"]),
        "before": difference["before"],
        "after": difference["after"],
    }
    if result["changed"] and not module.check_mode:
        _, out = ctl.run(device, ["import", "--json", path])
        result["changed"] = bool(json.loads(out)["changed"])
    return result


def main():
    module = AnsibleModule(
        argument_spec=dict(
            config=dict(type="path"),
            pedals=dict(type="dict"),
            device=dict(type="str"),
            all=dict(type="bool", default=False),
            emulate=dict(type="path"),
            layout=dict(type="str"),
        ),
        required_one_of=[("config", "pedals")],
        mutually_exclusive=[("config", "pedals"), ("device", "all")],
        supports_check_mode=True,
    )
    unknown = sorted(set(module.params["pedals"] or {}) - set(PEDALS))
    if unknown:
        module.fail_json(msg="unknown pedal %s (left, middle or right)" % ", ".join(unknown))

    ctl = Kelvoractl(module)
    scratch = tempfile.mkdtemp(prefix="kelvora-footswitch-")
    try:
        if module.params["all"]:
            entries = []
            diffs = []
            for found in ctl.foot_switches():
                outcome = set_one(ctl, found["node"], module, scratch)
                entries.append({"node": found["node"], "usb_path": found["usb_path"], "changed": outcome["changed"]})
                diffs.append({
                    "before_header": found["node"], "after_header": found["node"],
                    "before": pedal_lines(outcome["before"]), "after": pedal_lines(outcome["after"]),
                })
            changed = any(entry["changed"] for entry in entries)
            module.exit_json(changed=changed, foot_switches=entries, diff=diffs)
        outcome = set_one(ctl, module.params["device"], module, scratch)
        module.exit_json(
            changed=outcome["changed"], before=outcome["before"], after=outcome["after"],
            diff={"before": pedal_lines(outcome["before"]), "after": pedal_lines(outcome["after"])},
        )
    finally:
        for name in os.listdir(scratch):
            os.unlink(os.path.join(scratch, name))
        os.rmdir(scratch)


if __name__ == "__main__":
    main()
