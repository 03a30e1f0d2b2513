// kelvora-test-keyboard: types keys into the focused window of a Wayland compositor as a physical
// US keyboard would: the standard evdev keymap, real key codes, modifiers held around a key.
// Tools that type text instead make up a keymap of their own, whose key codes are nothing a
// keyboard sends, so that a program reading the physical key sees other keys.
//
//   kelvora-test-keyboard KEY...      KEY: an X keysym name, with modifiers before it joined by
//                                     "+" (ctrl+a, F5, Tab, space, Return, Escape, alt, Menu)
//   kelvora-test-keyboard --lines     KEYs from standard input, one line each, until its end;
//                                     "ready" on standard output once plugged in, then "typed
//                                     KEY" or "error KEY" after each
//
// With --lines the keyboard stays plugged in between keys, as a real one does. A keyboard that
// comes and goes with each key is not what a user has: when the seat's last keyboard goes, the
// compositor takes the keyboard focus away, and a menu opened by the key before loses it.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace {

struct Globals {
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* manager = nullptr;
};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    auto* globals = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && globals->seat == nullptr) {
        globals->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
        globals->manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    }
}

void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

// The key code of the keymap's first key whose unshifted symbol is `symbol`, or 0.
xkb_keycode_t KeyOf(xkb_keymap* keymap, xkb_keysym_t symbol)
{
    for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap); code <= xkb_keymap_max_keycode(keymap); ++code) {
        const xkb_keysym_t* symbols = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(keymap, code, 0, 0, &symbols);
        for (int i = 0; i < count; ++i) {
            if (symbols[i] == symbol) return code;
        }
    }
    return 0;
}

// Modifier words as xdotool takes them.
xkb_keysym_t SymbolOf(const std::string& name)
{
    if (name == "ctrl") return XKB_KEY_Control_L;
    if (name == "alt") return XKB_KEY_Alt_L;
    if (name == "shift") return XKB_KEY_Shift_L;
    if (name == "super") return XKB_KEY_Super_L;
    return xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS);
}

uint32_t NowMs()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: kelvora-test-keyboard KEY... | --lines\n");
        return 2;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "kelvora-test-keyboard: no Wayland display\n");
        return 1;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &globals);
    wl_display_roundtrip(display);
    if (globals.seat == nullptr || globals.manager == nullptr) {
        std::fprintf(stderr, "kelvora-test-keyboard: the compositor offers no seat or no virtual keyboards\n");
        return 1;
    }

    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap == nullptr) {
        std::fprintf(stderr, "kelvora-test-keyboard: cannot compile the US keymap\n");
        return 1;
    }
    xkb_state* state = xkb_state_new(keymap);
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    const std::size_t size = std::strlen(text) + 1;
    const int fd = memfd_create("kelvora-keymap", MFD_CLOEXEC);
    if (fd < 0 || write(fd, text, size) != static_cast<ssize_t>(size)) {
        std::fprintf(stderr, "kelvora-test-keyboard: cannot hand over the keymap\n");
        return 1;
    }

    zwp_virtual_keyboard_v1* keyboard =
        zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(globals.manager, globals.seat);
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, static_cast<uint32_t>(size));
    wl_display_roundtrip(display);
    // The focused program receives the keymap before the first key.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    auto send = [&](xkb_keycode_t code, bool down) {
        // Wayland key codes are evdev's, 8 below X's.
        zwp_virtual_keyboard_v1_key(keyboard, NowMs(), code - 8,
                                    down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        xkb_state_update_key(state, code, down ? XKB_KEY_DOWN : XKB_KEY_UP);
        zwp_virtual_keyboard_v1_modifiers(keyboard, xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED),
                                          xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED),
                                          xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED),
                                          xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE));
        wl_display_roundtrip(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };

    // Presses a chord's keys in order and releases them in reverse; false when one is no key.
    auto type = [&](const std::string& chord) {
        std::vector<xkb_keycode_t> codes;  // modifiers first, the key last
        std::string rest = chord;
        for (std::size_t plus; (plus = rest.find('+', 1)) != std::string::npos; rest.erase(0, plus + 1)) {
            codes.push_back(KeyOf(keymap, SymbolOf(rest.substr(0, plus))));
        }
        codes.push_back(KeyOf(keymap, SymbolOf(rest)));
        if (std::find(codes.begin(), codes.end(), 0u) != codes.end()) {
            std::fprintf(stderr, "kelvora-test-keyboard: no key for '%s' on a US keyboard\n", chord.c_str());
            return false;
        }
        for (xkb_keycode_t code : codes) send(code, true);
        for (auto code = codes.rbegin(); code != codes.rend(); ++code) send(*code, false);
        return true;
    };

    int status = 0;
    if (std::strcmp(argv[1], "--lines") == 0) {
        std::printf("ready\n");  // plugged in, its keymap handed over
        std::fflush(stdout);
        for (std::string chord; std::getline(std::cin, chord);) {
            const bool typed = type(chord);
            std::printf("%s %s\n", typed ? "typed" : "error", chord.c_str());
            std::fflush(stdout);
            if (!typed) status = 2;
        }
    } else {
        for (int i = 1; i < argc; ++i) {
            if (!type(argv[i])) status = 2;
        }
    }

    zwp_virtual_keyboard_v1_destroy(keyboard);
    wl_display_roundtrip(display);
    close(fd);
    free(text);
    xkb_state_unref(state);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    wl_display_disconnect(display);
    return status;
}
