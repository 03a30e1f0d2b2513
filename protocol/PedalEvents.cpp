/*
 * Turns raw keyboard and mouse reports into readable pedal events and works out which pedal sent
 * each. InterfaceReader::Feed extracts modifiers, keys or buttons using the interface's descriptor
 * and hands them to the decoder's Keyboard or Mouse, which compare them with the last state and
 * return the events now due. The decoder remembers a pending key, a held key and unfinished text
 * between calls, so times must not run backwards, and without a Tick at the Deadline waiting
 * events come out late. PedalEventNamer plays the stored records through the same reader and
 * decoder when constructed, so Name can compare live events by their text.
 */
#include "protocol/PedalEvents.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "footswitch/Commands.h"
#include "keys/Utf8.h"
#include "protocol/ActionWords.h"
#include "protocol/Configuration.h"

namespace kelvora {
namespace {

constexpr std::uint8_t kFirstModifierUsage = 0xE0;  // Left Control; 0xE0..0xE7 are the modifiers

// The HID modifier byte's right-hand bits (0x10..0x80) fold onto the left-hand ones, which are
// the record's bits.
std::uint8_t RecordModifiers(std::uint8_t hidModifiers)
{
    // Right Shift alone is 0x20: 0x20 | 0x02 is 0x22, and the mask leaves 0x02, the same bit as
    // Left Shift.
    return static_cast<std::uint8_t>((hidModifiers | hidModifiers >> 4) & 0x0F);
}

const char* KindWord(PedalEvent::Kind kind)
{
    switch (kind) {
    case PedalEvent::Kind::Down: return "down";
    case PedalEvent::Kind::Up: return "up";
    case PedalEvent::Kind::Click: return "click";
    case PedalEvent::Kind::Typed: return "typed";
    }
    return "";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// PedalEvent

std::string PedalEvent::What() const
{
    // PedalEventNamer compares these strings to match events with pedals, so a change of wording
    // here applies to both sides of that comparison.
    if (kind == Kind::Typed) return std::string("typed ") + Quoted(words);
    return words + " " + KindWord(kind);
}

std::string PedalEvent::Line() const
{
    std::string line = std::string(pedal ? PedalWord(*pedal) : "?") + ": " + What();
    if (together.empty()) return line;
    std::string pedals;
    for (std::size_t i = 0; i < together.size(); ++i)
        pedals += (i == 0 ? "" : i + 1 == together.size() ? " and " : ", ") + std::string(PedalWord(together[i]));
    // One pedal can stand alone in `together` when the other pedals' actions account for none of
    // the event's parts, hence the separate wording.
    return line + " (" + pedals + (together.size() == 1 ? " pressed at once with another pedal)" : " pressed at once)");
}

std::string PedalEvent::Json() const
{
    nlohmann::json object = {{"pedal", pedal ? nlohmann::json(std::string(PedalWord(*pedal))) : nlohmann::json()},
                             {"event", KindWord(kind)}};
    object[kind == Kind::Typed ? "text" : "keys"] = words;
    if (!together.empty()) {
        nlohmann::json pedals = nlohmann::json::array();
        for (Pedal p : together) pedals.push_back(std::string(PedalWord(p)));
        object["together"] = pedals;
    }
    // The replace handler substitutes invalid UTF-8 in the words; the default handler would throw.
    // An indent of -1 keeps the object on one line.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// ---------------------------------------------------------------------------------------------
// PedalEventDecoder

std::string PedalEventDecoder::WordsOf(const Chord& chord, std::uint8_t buttons) const
{
    // Show's words for the record that holds this combination.
    std::vector<std::uint8_t> record(kKeyMouseRecordLength, 0);
    record[0] = kKeyMouseRecordLength;
    // A record holds a single mouse value, so left wins when both bits are set.
    const std::uint8_t mouse = (buttons & kMouseButtonLeft) ? 1 : (buttons & kMouseButtonRight) ? 2 : 0;
    if (chord.modifiers != 0) {
        record[1] = ACTION_COMBO;
    } else if (mouse != 0) {
        // A button together with a key needs the combination type even without modifiers, since
        // both fields have to be read.
        record[1] = chord.key != 0 ? ACTION_COMBO : ACTION_MOUSE;
    } else {
        record[1] = ACTION_KEY;
    }
    record[2] = chord.modifiers;
    record[3] = chord.key;
    record[4] = mouse;
    std::string words = NamedStateOfRecord(record, *layout_).keyText;
    // A key without a name in the table still shows which key it is.
    if (chord.key != 0 && (words.empty() || words.back() == '+')) {
        // Words that are empty or end in '+' have no key name. If Ctrl with key 0x64 gave "Ctrl+",
        // the result would be "Ctrl+key 0x64".
        char usage[16];
        std::snprintf(usage, sizeof usage, "key 0x%02X", chord.key);
        words += usage;
    }
    return words;
}

std::optional<char32_t> PedalEventDecoder::Typed(const Chord& chord) const
{
    // Only a bare key or one with Shift counts as typing; Ctrl, Alt or Windows makes it a
    // shortcut. Shift travels as kShiftFlag inside the same byte as the key, so a key code at or
    // above that flag could not be told apart from a shifted one.
    if (chord.key == 0 || chord.key >= kShiftFlag || (chord.modifiers & ~MODIFIER_SHIFT) != 0) return std::nullopt;
    return layout_->CharacterOf(static_cast<std::uint8_t>(chord.key | ((chord.modifiers & MODIFIER_SHIFT) ? kShiftFlag : 0)));
}

// Emits the collected characters as one event. It has to run before any other event is appended,
// so that text typed earlier is also reported earlier.
void PedalEventDecoder::EndTyping(std::vector<PedalEvent>& events)
{
    if (typed_.empty()) return;
    events.push_back({PedalEvent::Kind::Typed, typed_, std::nullopt});
    typed_.clear();
}

// The key that went down without being told is held: it is a key, not a character typed.
void PedalEventDecoder::Hold(std::vector<PedalEvent>& events)
{
    if (!tapping_) return;
    // Characters finished before this key went down come first in the event order.
    EndTyping(events);
    held_ = *tapping_;
    tapping_.reset();
    events.push_back({PedalEvent::Kind::Down, WordsOf(*held_, 0), std::nullopt});
}

std::vector<PedalEvent> PedalEventDecoder::Keyboard(std::uint8_t modifiers, std::vector<std::uint8_t> keys,
                                                    std::int64_t nowMs)
{
    // Waits that ran out before this report are settled against the old state first. A key pressed
    // at 0 and released at 600 thus becomes held here, and the release below adds its "up" instead
    // of typing a character.
    std::vector<PedalEvent> events = Tick(nowMs);
    Chord now{RecordModifiers(modifiers), 0};
    // A chord has room for one key, so the first ordinary key in the report is taken and further
    // ones are ignored.
    for (std::uint8_t key : keys) {
        if (key != 0 && key < kFirstModifierUsage) {
            now.key = key;
            break;
        }
    }
    // A repeated identical state must not restart tappingSince_, or a key held down with repeating
    // reports would never reach kHoldMs.
    if (now == keys_) return events;
    keys_ = now;

    if (now == Chord{}) {  // everything up
        if (tapping_) {
            // tapping_ is set only for chords that Typed accepts on this same layout, so the
            // optional has a value here.
            typed_ += EncodeUtf8(std::u32string(1, *Typed(*tapping_)));
            // The gap is measured from the release of the latest character, so each new one
            // extends the wait.
            typedAt_ = nowMs;
            tapping_.reset();
        } else if (held_) {
            events.push_back({PedalEvent::Kind::Up, WordsOf(*held_, 0), std::nullopt});
            held_.reset();
        }
        return events;
    }
    Hold(events);  // a key that changes into another was not typed
    // Any change of chord ends the previous one, even if only a modifier differs: the old chord
    // goes up before the new one is considered.
    if (held_) {
        events.push_back({PedalEvent::Kind::Up, WordsOf(*held_, 0), std::nullopt});
        held_.reset();
    }
    // While a mouse button is down, a typeable key is part of a mixed press and is announced at
    // once instead of waiting as text.
    if (Typed(now) && buttons_ == 0) {
        tapping_ = now;
        tappingSince_ = nowMs;
        return events;
    }
    EndTyping(events);
    held_ = now;
    events.push_back({PedalEvent::Kind::Down, WordsOf(now, 0), std::nullopt});
    return events;
}

std::vector<PedalEvent> PedalEventDecoder::Mouse(std::uint8_t buttons, std::int64_t nowMs)
{
    std::vector<PedalEvent> events = Tick(nowMs);
    buttons &= kMouseButtonLeft | kMouseButtonRight;
    if (buttons == buttons_) return events;
    // Must be computed before buttons_ is overwritten. Going from left (1) to right (2) gives 1 &
    // ~2 = 1, so the left button was released.
    const std::uint8_t released = buttons_ & static_cast<std::uint8_t>(~buttons);
    buttons_ = buttons;
    if (buttons != 0) {  // told when the button comes up again
        // Settles a pending key as held and closes the text, so both precede the click and the key
        // can appear in the click's words.
        Hold(events);
        EndTyping(events);
    }
    if (released != 0) {
        // The click carries the chord held at the moment of release, so a key let go before the
        // button is not part of it.
        events.push_back({PedalEvent::Kind::Click, WordsOf(held_.value_or(Chord{}), released), std::nullopt});
    }
    return events;
}

std::vector<PedalEvent> PedalEventDecoder::Tick(std::int64_t nowMs)
{
    std::vector<PedalEvent> events;
    if (tapping_ && nowMs - tappingSince_ >= kHoldMs) Hold(events);
    // A pending key may still become the next character, so the text stays open until that key is
    // settled.
    if (!tapping_ && !typed_.empty() && nowMs - typedAt_ >= kTypingGapMs) EndTyping(events);
    return events;
}

std::optional<std::int64_t> PedalEventDecoder::Deadline() const
{
    // Follows the order and limits of Tick: a pending key blocks the end of the text, so its time
    // counts first. A key down at 1000 gives 1500, and Tick at exactly 1500 acts.
    if (tapping_) return tappingSince_ + kHoldMs;
    if (!typed_.empty()) return typedAt_ + kTypingGapMs;
    return std::nullopt;
}

std::vector<PedalEvent> PedalEventDecoder::Flush()
{
    std::vector<PedalEvent> events;
    // A key still pending is told as down, not typed, because its release was not seen. A key
    // already held gets no "up".
    Hold(events);
    EndTyping(events);
    return events;
}

// ---------------------------------------------------------------------------------------------
// InterfaceReader

std::vector<PedalEvent> InterfaceReader::Feed(PedalEventDecoder& decoder, std::span<const std::uint8_t> report,
                                              std::int64_t nowMs) const
{
    // A report the descriptor does not describe says nothing about the keys.
    const std::uint8_t reportId = descriptor_.numberedReports && !report.empty() ? report[0] : 0;
    const ReportSizes* sizes = descriptor_.Find(reportId);
    // Time has still passed, so waiting events are given their chance even when the report is
    // unusable.
    if (report.empty() || sizes == nullptr || sizes->inputBytes == 0) return decoder.Tick(nowMs);
    if (kind_ == Kind::Mouse) {
        std::uint8_t buttons = 0;
        for (std::uint32_t usage : UsagesOn(descriptor_, report, kButtonUsagePage)) {
            // The low 16 bits are the usage id; the usage page sits above them.
            const std::uint32_t button = usage & 0xFFFF;
            if (button == 1) buttons |= kMouseButtonLeft;
            if (button == 2) buttons |= kMouseButtonRight;
        }
        return decoder.Mouse(buttons, nowMs);
    }
    std::uint8_t modifiers = 0;
    std::vector<std::uint8_t> keys;
    for (std::uint32_t usage : UsagesOn(descriptor_, report, kKeyboardUsagePage)) {
        const std::uint32_t id = usage & 0xFFFF;
        if (id >= kFirstModifierUsage && id <= kFirstModifierUsage + 7) {
            // Rebuilds the HID modifier byte: usage 0xE5 sets bit 5, 0x20, which RecordModifiers
            // later folds to 0x02.
            modifiers |= static_cast<std::uint8_t>(1u << (id - kFirstModifierUsage));
        } else if (id > 3 && id <= 0xFF) {  // 1..3 are the keyboard's error codes
            keys.push_back(static_cast<std::uint8_t>(id));
        }
    }
    return decoder.Keyboard(modifiers, std::move(keys), nowMs);
}

// ---------------------------------------------------------------------------------------------
// PedalEventNamer

namespace {

// The events of pressing and releasing the pedal with `record`, its reports `apartMs` apart: 1 as
// the foot switch sends them; longer than kHoldMs, and every key shows as held, typed ones too.
std::vector<PedalEvent> PlayedEvents(std::span<const std::uint8_t> record, const KeyboardLayout& layout,
                                     std::int64_t apartMs)
{
    // Static, so the descriptors are parsed on the first call only; Feed is const and the changing
    // state lives in the decoder.
    static const InterfaceReader keyboard(InterfaceReader::Kind::Keyboard,
                                          ParseReportDescriptor(KeyboardReportDescriptor()));
    static const InterfaceReader mouse(InterfaceReader::Kind::Mouse, ParseReportDescriptor(MouseReportDescriptor()));
    PedalEventDecoder decoder(layout);
    std::vector<PedalEvent> events;
    std::int64_t now = 0;
    const auto take = [&](std::vector<PedalEvent> more) {
        for (PedalEvent& event : more) events.push_back(std::move(event));
    };
    const auto play = [&](const std::vector<PedalInputReport>& reports) {
        for (const PedalInputReport& report : reports) {
            const InterfaceReader& reader =
                report.interface == PedalInputReport::Interface::Keyboard ? keyboard : mouse;
            now += apartMs;
            take(reader.Feed(decoder, report.bytes, now));
            // With 501 ms spacing this ticks 500 ms after the report, just enough to turn a
            // pending key into a held one before the next report arrives.
            if (apartMs > 1) take(decoder.Tick(now + apartMs - 1));
        }
    };
    play(ReportsWhenPressed(record));
    // The pedal is held long enough for a held key to show as one.
    now += std::max(kHoldMs, kTypingGapMs);
    take(decoder.Tick(now));
    play(ReportsWhenReleased(record));
    take(decoder.Flush());
    return events;
}

// The words of the keys and buttons of an event that is no typed text: "Shift+MouseLeft+h" is
// Shift, MouseLeft and h.
std::vector<std::string> PiecesOf(const std::string& words)
{
    // "Shift+MouseLeft+h" is cut at starts 0, 6 and 16. Empty pieces, as after a trailing '+', are
    // dropped.
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t plus = words.find('+'); start <= words.size(); plus = words.find('+', start)) {
        const std::string piece = words.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        if (!piece.empty()) pieces.push_back(piece);
        if (plus == std::string::npos) break;
        start = plus + 1;
    }
    return pieces;
}

}  // namespace

std::vector<PedalEvent> PedalEventNamer::EventsOf(std::span<const std::uint8_t> record, const KeyboardLayout& layout)
{
    return PlayedEvents(record, layout, 1);
}

// Plays each record twice: at the foot switch's pace for the exact event texts and typed
// characters, then slowly for the names of the single keys.
PedalEventNamer::PedalEventNamer(const StoredRecords& records, const KeyboardLayout& layout)
{
    for (std::size_t i = 0; i < records.size(); ++i) {
        for (const PedalEvent& event : EventsOf(records[i], layout)) {
            whats_[i].push_back(event.What());
            if (event.kind == PedalEvent::Kind::Typed) characters_[i] += DecodeUtf8(event.words);
        }
        for (const PedalEvent& event : PlayedEvents(records[i], layout, kHoldMs + 1)) {
            // The words of a typed event are text, not key names, and splitting them at '+' would
            // give false pieces.
            if (event.kind == PedalEvent::Kind::Typed) continue;
            for (std::string& piece : PiecesOf(event.words)) pieces_[i].push_back(std::move(piece));
        }
    }
}

void PedalEventNamer::Name(PedalEvent& event) const
{
    // Earlier results are cleared first, so an event can be named again.
    event.pedal.reset();
    event.together.clear();
    const std::string what = event.What();
    int matches = 0;
    for (Pedal pedal : kPedals) {
        const std::vector<std::string>& whats = whats_[IndexOf(pedal)];
        if (std::find(whats.begin(), whats.end(), what) != whats.end()) {
            ++matches;
            event.pedal = pedal;
        }
    }
    // Two pedals with the same action cannot be told apart, so the event names neither, and
    // `together` stays empty too.
    if (matches != 1) event.pedal.reset();
    if (matches != 0) return;
    // Sent by no pedal as it is. A text typed in part only (a pedal's string cut short by another
    // pedal's key or click) or keys and buttons that all come from the pedals' actions: pedals
    // pressed at once.
    std::vector<Pedal> together;
    if (event.kind == PedalEvent::Kind::Typed) {
        const std::u32string typed = DecodeUtf8(event.words);
        for (Pedal pedal : kPedals) {
            // Any contiguous part counts: "ell" matches a pedal that types "Hello". One short text
            // can therefore match several pedals.
            if (!typed.empty() && characters_[IndexOf(pedal)].find(typed) != std::u32string::npos) together.push_back(pedal);
        }
    } else {
        for (const std::string& piece : PiecesOf(event.words)) {
            bool anyPedal = false;
            for (Pedal pedal : kPedals) {
                const std::vector<std::string>& own = pieces_[IndexOf(pedal)];
                if (std::find(own.begin(), own.end(), piece) == own.end()) continue;
                anyPedal = true;
                if (std::find(together.begin(), together.end(), pedal) == together.end()) together.push_back(pedal);
            }
            if (!anyPedal) return;  // something no pedal sends: not a mix of theirs
        }
        // Pedals were collected in the order of the pieces, so they are put back into left,
        // middle, right order for display.
        std::sort(together.begin(), together.end(), [](Pedal a, Pedal b) { return IndexOf(a) < IndexOf(b); });
    }
    event.together = std::move(together);
}

}  // namespace kelvora
