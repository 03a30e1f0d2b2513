#pragma once
// What the pedals send, as a person reads it: the input reports of the foot switch's keyboard and
// mouse interfaces turned into events ("Ctrl+a down", "Ctrl+a up", "MouseLeft click",
// "typed \"Hello\""), each named after the pedal whose stored action sends it. Shared by
// `kelvoractl watch` and the panel's "Test pedals…" box. Pure: reports and times in, events out.
//
// A key that the keyboard layout types a character with (alone or with Shift) is not announced when it goes down:
// if it comes up again at once it was typed, and the characters typed one after another make
// one "typed" event once no more follow for kTypingGapMs. Held longer than kHoldMs, it is a
// key held down like any other.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "footswitch/PedalPress.h"
#include "device/ReportDescriptor.h"
#include "keys/KeyboardLayout.h"
#include "protocol/Pedal.h"

namespace kelvora {

inline constexpr std::int64_t kTypingGapMs = 500;
inline constexpr std::int64_t kHoldMs = 500;

struct PedalEvent {
    enum class Kind { Down, Up, Click, Typed };
    Kind kind = Kind::Down;
    std::string words;  // the keys and buttons in show's words ("Ctrl+a"), or the text typed
    std::optional<Pedal> pedal;  // the pedal whose action sends this; none when no pedal or several do
    // When no pedal's action sends this as it is, but it is made of what the pedals' actions
    // send (one pedal's Shift held during another's click, a string cut short by a click): the
    // pedals whose keys, buttons or text it holds. Pedals pressed at once send that.
    std::vector<Pedal> together = {};

    // "Ctrl+a down", "MouseLeft click", "typed \"Hello\"".
    std::string What() const;
    // "left: Ctrl+a down", "?: F5 up", "?: Shift+MouseLeft+h click (middle and right pressed at
    // once)", "?: Shift+h down (right pressed at once with another pedal)".
    std::string Line() const;
    // One JSON object: {"pedal": "left" or null, "event": "down", "keys": "Ctrl+a"} or, for
    // typed text, {"pedal": ..., "event": "typed", "text": "Hello"}; with "together": ["middle",
    // "right"] when the event mixes pedals pressed at once.
    std::string Json() const;

    bool operator==(const PedalEvent&) const = default;
};

// The held keys and buttons, from the reports of both interfaces, turned into events.
class PedalEventDecoder {
public:
    // Keys are named, and typed characters read, as `layout` types them; it must outlive the
    // decoder (LoadKeyboardLayout keeps every layout it gives).
    explicit PedalEventDecoder(const KeyboardLayout& layout) : layout_(&layout) {}

    // The keyboard's modifier byte (HID bits, right-hand ones included) and keys down, or the
    // mouse's buttons (bit 0 left, bit 1 right), changed at `nowMs`.
    std::vector<PedalEvent> Keyboard(std::uint8_t modifiers, std::vector<std::uint8_t> keys, std::int64_t nowMs);
    std::vector<PedalEvent> Mouse(std::uint8_t buttons, std::int64_t nowMs);
    // Time has passed: a typed text may be complete, a key may be held.
    std::vector<PedalEvent> Tick(std::int64_t nowMs);
    // When Tick has something to do; nullopt while nothing is waiting.
    std::optional<std::int64_t> Deadline() const;
    // Everything still waiting, as if time had run out (at the end of a watch).
    std::vector<PedalEvent> Flush();

private:
    struct Chord {
        std::uint8_t modifiers = 0;  // record bits: 1 Ctrl, 2 Shift, 4 Alt, 8 Windows
        std::uint8_t key = 0;        // usage id, 0 for none
        bool operator==(const Chord&) const = default;
    };
    std::string WordsOf(const Chord& chord, std::uint8_t buttons) const;
    std::optional<char32_t> Typed(const Chord& chord) const;
    void EndTyping(std::vector<PedalEvent>& events);
    void Hold(std::vector<PedalEvent>& events);

    const KeyboardLayout* layout_;
    Chord keys_;
    std::optional<Chord> held_;                     // announced as down
    std::optional<Chord> tapping_;                  // a typeable key that went down, not yet told
    std::int64_t tappingSince_ = 0;
    std::string typed_;
    std::int64_t typedAt_ = 0;
    std::uint8_t buttons_ = 0;
};

// Decodes raw input reports of one interface with its report descriptor and feeds the decoder.
class InterfaceReader {
public:
    using Kind = PedalInterface;
    InterfaceReader(Kind kind, DescriptorSummary descriptor) : kind_(kind), descriptor_(std::move(descriptor)) {}
    Kind kind() const { return kind_; }
    std::vector<PedalEvent> Feed(PedalEventDecoder& decoder, std::span<const std::uint8_t> report,
                                 std::int64_t nowMs) const;

private:
    Kind kind_;
    DescriptorSummary descriptor_;
};

// Names each event after the pedal whose stored record sends it, by playing every pedal's record
// through the device model (footswitch/PedalPress.h) and this decoder.
class PedalEventNamer {
public:
    PedalEventNamer(const StoredRecords& records, const KeyboardLayout& layout);
    void Name(PedalEvent& event) const;
    // The events that pressing and releasing the pedal with `record` gives, unnamed.
    static std::vector<PedalEvent> EventsOf(std::span<const std::uint8_t> record, const KeyboardLayout& layout);

private:
    std::array<std::vector<std::string>, 3> whats_;
    // What each pedal's events are made of: the words of its keys and buttons ("Shift", "h",
    // "MouseLeft"), each typed key's included, and the text it types.
    std::array<std::vector<std::string>, 3> pieces_;
    std::array<std::u32string, kPedalCount> characters_;
};

}  // namespace kelvora
