#!/usr/bin/env python3
"""What a screen reader hears from the panel, through the AT-SPI bus as a screen reader listens.

Run under its own D-Bus session (dbus-run-session) and X server (run-with-xvfb.sh). Starts the panel on the emulated foot switch,
listens for object:state-changed:showing (what screen readers read out for notifications and
alerts), focuses LEFT's KeyBoard/Mouse through AT-SPI and ticks it with Space (xdotool), and checks that the status line's
and the device line's texts were sent as notifications becoming showing.

Usage: screen_reader_announcements.py KELVORA_BINARY
Exit 0: passed; 77: skipped (no accessibility bus); else failed.
"""
import os
import subprocess
import sys
import tempfile

SKIP = 77
STATUS_TEXT = "Press your PC keyboard to set left key."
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
                heard.append((event.source.getRoleName(), event.source.name))
        except Exception:
            pass

    pyatspi.Registry.registerEventListener(on_showing, "object:state-changed:showing")

    state = tempfile.NamedTemporaryFile(prefix="kelvora-a11y-", suffix=".txt", delete=False)
    state.close()
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    panel = subprocess.Popen([binary, f"--emulate={state.name}"], env=env)
    outcome = {"ticked": False, "error": None}

    def find_checkbox():
        for app in pyatspi.Registry.getDesktop(0):
            if app is None:
                continue
            found = pyatspi.findDescendant(
                app, lambda node: node is not None and node.name == "LEFT KeyBoard/Mouse"
                and node.getRole() == pyatspi.ROLE_CHECK_BOX)
            if found is not None:
                return found
        return None

    def step():
        if panel.poll() is not None:
            outcome["error"] = f"the panel exited with {panel.returncode}"
            pyatspi.Registry.stop()
            return False
        if not outcome["ticked"]:
            box = find_checkbox()
            if box is not None:
                action = box.queryAction()
                names = [action.getName(i) for i in range(action.nActions)]
                # Focused through AT-SPI, ticked with Space as a keyboard user does.
                action.doAction(names.index("SetFocus"))
                GLib.timeout_add(300, lambda: subprocess.call(["xdotool", "key", "space"]) and False)
                outcome["ticked"] = True
            return True
        if {STATUS_TEXT, DEVICE_TEXT} <= {text for _, text in heard}:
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
    failures = []
    if outcome["error"]:
        failures.append(outcome["error"])
    if ("notification", DEVICE_TEXT) not in heard:
        failures.append(f"the device line's {DEVICE_TEXT!r} was not announced")
    if not outcome["ticked"]:
        failures.append("LEFT KeyBoard/Mouse was not found in the AT-SPI tree")
    elif ("notification", STATUS_TEXT) not in heard:
        failures.append(f"the status line's {STATUS_TEXT!r} was not announced")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
