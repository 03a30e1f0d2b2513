#!/usr/bin/env python3
"""What a screen reader hears from the panel, through the AT-SPI bus as a screen reader listens.

Run under its own D-Bus session (dbus-run-session) and X server (run-with-xvfb.sh). Starts the panel on the emulated foot switch,
listens for object:state-changed:showing (what screen readers read out for notifications and
alerts), focuses LEFT's KeyBoard/Mouse through AT-SPI and ticks it with Space (xdotool), and checks that the status line's
and the device line's texts were sent as notifications becoming showing. Then ticks RIGHT's
KeyBoard/Mouse with its AT-SPI action "Toggle", as a screen reader's user does, and checks that the
panel reacted as to a click: RIGHT's status text is read out and RIGHT's Alt box becomes usable.

Usage: screen_reader_announcements.py KELVORA_BINARY
Exit 0: passed; 77: skipped (no accessibility bus); else failed.
"""
import os
import subprocess
import sys
import tempfile

SKIP = 77
STATUS_TEXT = "Press your PC keyboard to set left key."
TOGGLED_STATUS_TEXT = "Press your PC keyboard to set right key."
DEVICE_TEXT = "Device have found."
TIMEOUT_MS = 20000

try:
    import pyatspi
    from gi.repository import GLib
except ImportError as error:
    print(f"SKIP: python3-pyatspi is not installed ({error})")
    sys.exit(SKIP)


def main():
    binary = sys.argv[1]
    try:
        pyatspi.Registry.getDesktop(0).childCount
    except Exception as error:  # the bus launcher could not start
        print(f"SKIP: the accessibility bus is not available: {error}")
        return SKIP

    heard = []  # (role name, text) of each notification or alert that became showing

    def on_showing(event):
        if event.detail1 != 1:
            return
        try:
            role = event.source.getRole()
            if role in (pyatspi.ROLE_NOTIFICATION, pyatspi.ROLE_ALERT):
                event.source.clearCache()  # the text it shows now, not one held from before
                heard.append((event.source.getRoleName(), event.source.name))
        except Exception:
            pass

    pyatspi.Registry.registerEventListener(on_showing, "object:state-changed:showing")

    state = tempfile.NamedTemporaryFile(prefix="kelvora-a11y-", suffix=".txt", delete=False)
    state.close()
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    panel = subprocess.Popen([binary, f"--emulate={state.name}"], env=env)
    outcome = {"ticked": False, "toggled": False, "right_alt_usable": False, "error": None}

    def find_checkbox(name):
        for app in pyatspi.Registry.getDesktop(0):
            if app is None:
                continue
            found = pyatspi.findDescendant(
                app, lambda node: node is not None and node.name == name
                and node.getRole() == pyatspi.ROLE_CHECK_BOX)
            if found is not None:
                return found
        return None

    def do_action(node, name):
        action = node.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        action.doAction(names.index(name))

    def step():
        if panel.poll() is not None:
            outcome["error"] = f"the panel exited with {panel.returncode}"
            pyatspi.Registry.stop()
            return False
        if not outcome["ticked"]:
            box = find_checkbox("LEFT KeyBoard/Mouse")
            if box is not None:
                # Focused through AT-SPI, ticked with Space as a keyboard user does.
                do_action(box, "SetFocus")
                GLib.timeout_add(300, lambda: subprocess.call(["xdotool", "key", "space"]) and False)
                outcome["ticked"] = True
            return True
        texts = {text for _, text in heard}
        if not outcome["toggled"] and STATUS_TEXT in texts:
            do_action(find_checkbox("RIGHT KeyBoard/Mouse"), "Toggle")
            outcome["toggled"] = True
            return True
        if outcome["toggled"] and TOGGLED_STATUS_TEXT in texts:
            alt = find_checkbox("RIGHT Alt")
            if alt is not None:
                alt.clearCache()
            outcome["right_alt_usable"] = alt is not None and alt.getState().contains(pyatspi.STATE_ENABLED)
            if {STATUS_TEXT, DEVICE_TEXT} <= texts:
                pyatspi.Registry.stop()
                return False
        return True

    def give_up():
        pyatspi.Registry.stop()
        return False

    GLib.timeout_add(100, step)
    GLib.timeout_add(TIMEOUT_MS, give_up)
    pyatspi.Registry.start()
    panel.terminate()
    panel.wait(timeout=10)
    os.unlink(state.name)

    print("heard:", heard)
    print("outcome:", outcome)
    failures = []
    if outcome["error"]:
        failures.append(outcome["error"])
    if ("notification", DEVICE_TEXT) not in heard:
        failures.append(f"the device line's {DEVICE_TEXT!r} was not announced")
    if not outcome["ticked"]:
        failures.append("LEFT KeyBoard/Mouse was not found in the AT-SPI tree")
    elif ("notification", STATUS_TEXT) not in heard:
        failures.append(f"the status line's {STATUS_TEXT!r} was not announced")
    elif not outcome["toggled"]:
        failures.append("RIGHT KeyBoard/Mouse was not toggled")
    elif ("notification", TOGGLED_STATUS_TEXT) not in heard:
        failures.append(f"Toggle on RIGHT KeyBoard/Mouse: the panel did not react ({TOGGLED_STATUS_TEXT!r} unheard)")
    elif not outcome["right_alt_usable"]:
        failures.append("Toggle on RIGHT KeyBoard/Mouse: RIGHT Alt did not become usable")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
