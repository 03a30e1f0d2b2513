// What a pedal sends (the device model) and what a watcher makes of it (the decoder and the
// naming of pedals), together and apart.
#include <gtest/gtest.h>

#include "footswitch/PedalPress.h"
#include "protocol/PedalEvents.h"
#include "tests/support/Hex.h"

namespace kelvora {
namespace {

using test::Bytes;
using test::Hex;
using Interface = PedalInputReport::Interface;

// Keeps the events' order but drops the pedal's name, so the tests that use it check only the
// decoding. An empty list stands for no events at all.
std::vector<std::string> Whats(const std::vector<PedalEvent>& events)
{
    std::vector<std::string> whats;
    for (const PedalEvent& event : events) whats.push_back(event.What());
    return whats;
}

// Flattens a run of reports into one line that a table can hold: K or M for the interface, then
// the bytes in hex, with " | " between reports. No reports give "", which is how the tables say
// that nothing is sent.
std::string Reports(const std::vector<PedalInputReport>& reports)
{
    std::string text;
    for (const PedalInputReport& r : reports) {
        // The separator is chosen before anything is appended, so the first report gets none. The
        // std::string around the letter is needed, because two plain literals cannot be joined
        // with +.
        text += (text.empty() ? "" : " | ") + std::string(r.interface == Interface::Keyboard ? "K " : "M ") + Hex(r.bytes);
    }
    return text;
}

// Pressing and releasing are worked out from the record separately, so the table shows on which of
// the two a key comes up again: with the pedal for a held key, at once for a tap, a click or a
// string.
TEST(PedalPress, EachKindOfRecordSendsItsReportsWhenPressedAndReleased)
{
    struct Case {
        const char* what;
        const char* record;
        // Every report expected, in sending order and in the form Reports gives; "" means that
        // none may be sent.
        std::string pressed;
        std::string released;
    };
    // In the combination 08 03 05 04, the 05 goes out as the modifier byte and the 04 as the key,
    // hence K 05 00 04. In a string, 8B is 80 + 0B: the high bit becomes modifier 02 (Shift) and
    // 0B is the key. Each character is followed by an all-zero report, so a letter typed twice in
    // a row still counts as two presses.
    const Case cases[] = {
        {"long press: held with the pedal", "08 01 00 3E 00 00 00 00", "K 00 00 3E 00 00 00 00 00", "K 00 00 00 00 00 00 00 00"},
        {"single press: a tap", "08 81 00 04 00 00 00 00", "K 00 00 04 00 00 00 00 00 | K 00 00 00 00 00 00 00 00", ""},
        {"mouse: a click", "08 02 00 00 02 00 00 00", "M 02 00 00 | M 00 00 00", ""},
        {"combination with a key", "08 03 05 04 00 00 00 00", "K 05 00 04 00 00 00 00 00", "K 00 00 00 00 00 00 00 00"},
        {"combination with a click", "08 03 01 00 01 00 00 00", "K 01 00 00 00 00 00 00 00 | M 01 00 00 | M 00 00 00",
         "K 00 00 00 00 00 00 00 00"},
        {"string with Shift from the high bit", "05 04 8B 0C 1E",
         "K 02 00 0B 00 00 00 00 00 | K 00 00 00 00 00 00 00 00 | K 00 00 0C 00 00 00 00 00 | "
         "K 00 00 00 00 00 00 00 00 | K 00 00 1E 00 00 00 00 00 | K 00 00 00 00 00 00 00 00",
         ""},
        {"string: a code 0 types nothing, the length byte ends it", "04 04 00 05 06", "K 00 00 05 00 00 00 00 00 | "
         "K 00 00 00 00 00 00 00 00", ""},
        {"none", "08 00 00 00 00 00 00 00", "", ""},
        {"a key record without a key", "08 01 00 00 00 00 00 00", "", ""},
        {"unknown type", "08 07 01 04 01 00 00 00", "", ""},
        {"empty (never written)", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Reports(ReportsWhenPressed(Bytes(c.record))), c.pressed);
        // A non-empty result here means the pedal was still holding something; taps, clicks and
        // strings have already let go by then.
        EXPECT_EQ(Reports(ReportsWhenReleased(Bytes(c.record))), c.released);
    }
}

// EventsOf takes a record through a whole press and release, so a held key must give both its down
// and its up, while typed text gives a single event.
TEST(PedalEvents, EachRecordReadsBackAsTheEventsAPersonExpects)
{
    struct Case {
        const char* record;
        std::vector<std::string> whats;
    };
    // Types 01 and 81 differ only for characters: 08 01 00 04 is "a down" and "a up", 08 81 00 04
    // is typed "a". In 05 04 8B 0C 9E the codes are Shift+h, i and Shift+1, which the US layout
    // reads as "Hi!". A combination with a button puts its click between the key's down and up.
    const Case cases[] = {
        {"08 03 01 04 00 00 00 00", {"Ctrl+a down", "Ctrl+a up"}},
        {"08 01 00 3E 00 00 00 00", {"F5 down", "F5 up"}},
        {"08 81 00 3E 00 00 00 00", {"F5 down", "F5 up"}},  // not a character: no typing
        {"08 81 00 04 00 00 00 00", {"typed \"a\""}},
        {"08 01 00 04 00 00 00 00", {"a down", "a up"}},  // held with the pedal
        {"08 02 00 00 01 00 00 00", {"MouseLeft click"}},
        {"08 02 00 00 02 00 00 00", {"MouseRight click"}},
        {"08 03 01 04 01 00 00 00", {"Ctrl+a down", "Ctrl+MouseLeft+a click", "Ctrl+a up"}},
        {"08 03 0E 45 00 00 00 00", {"Windows+Alt+Shift+f12 down", "Windows+Alt+Shift+f12 up"}},
        {"07 04 8B 08 0F 0F 12", {"typed \"Hello\""}},
        {"05 04 8B 0C 9E", {"typed \"Hi!\""}},
        {"08 00 00 00 00 00 00 00", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        EXPECT_EQ(Whats(PedalEventNamer::EventsOf(Bytes(c.record), UsLayout())), c.whats);
    }
}

// What the pedals type and the keys they press are read for the layout of the computer.
TEST(PedalEvents, TypedTextAndKeysAreReadForTheLayout)
{
    struct Case {
        const char* layout;
        const char* record;
        std::vector<std::string> whats;
    };
    // The same codes are read under different layouts: 1D 1C 34 33 is "yzäö" in German and "zy';"
    // in US. In the French row 9F is 1F with Shift, so one key gives "2" with Shift and "é"
    // without.
    const Case cases[] = {
        {"de", "06 04 1D 1C 34 33", {"typed \"yzäö\""}},
        {"us", "06 04 1D 1C 34 33", {"typed \"zy';\""}},
        {"fr", "05 04 14 9F 1F", {"typed \"a2é\""}},
        {"de", "08 03 01 1C 00 00 00 00", {"Ctrl+z down", "Ctrl+z up"}},
        {"de", "08 81 00 2F 00 00 00 00", {"typed \"ü\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + c.record);
        const LoadedLayout layout = LoadKeyboardLayout(c.layout);
        // This has to come before the layout is dereferenced below. A layout that fails to load
        // ends the whole test, not just its row.
        ASSERT_TRUE(layout.layout) << layout.error;
        EXPECT_EQ(Whats(PedalEventNamer::EventsOf(Bytes(c.record), *layout.layout)), c.whats);
    }
}

TEST(PedalEvents, EventsAreNamedAfterTheOnePedalThatSendsThem)
{
    // The position in the list decides the name: the first record is left, the second middle, the
    // third right.
    const PedalEventNamer namer({Bytes("08 03 01 04 00 00 00 00"), Bytes("07 04 8B 08 0F 0F 12"),
                                 Bytes("08 02 00 00 01 00 00 00")},
                                UsLayout());
    struct Case {
        PedalEvent event;
        std::string line;
    };
    // A pedal is named only when the event matches its whole action. "Hell" is a part of "Hello",
    // so it is put down to middle being mixed with another pedal, whereas "Help" and "HelloHello"
    // do not fit inside it and get a bare "?".
    const Case cases[] = {
        {{PedalEvent::Kind::Down, "Ctrl+a", std::nullopt}, "left: Ctrl+a down"},
        {{PedalEvent::Kind::Up, "Ctrl+a", std::nullopt}, "left: Ctrl+a up"},
        {{PedalEvent::Kind::Typed, "Hello", std::nullopt}, "middle: typed \"Hello\""},
        {{PedalEvent::Kind::Click, "MouseLeft", std::nullopt}, "right: MouseLeft click"},
        {{PedalEvent::Kind::Click, "MouseRight", std::nullopt}, "?: MouseRight click"},
        {{PedalEvent::Kind::Typed, "Hell", std::nullopt}, "?: typed \"Hell\" (middle pressed at once with another pedal)"},
        {{PedalEvent::Kind::Typed, "Help", std::nullopt}, "?: typed \"Help\""},  // p: no pedal types it
        {{PedalEvent::Kind::Typed, "HelloHello", std::nullopt}, "?: typed \"HelloHello\""},  // pressed twice
    };
    // Taken by value because Name fills in the event in place and the table is const.
    for (Case c : cases) {
        namer.Name(c.event);
        EXPECT_EQ(c.event.Line(), c.line);
    }
    // Two pedals with the same action: neither is named.
    const PedalEventNamer twice({Bytes("08 02 00 00 01 00 00 00"), Bytes("08 02 00 00 01 00 00 00"), {}},
                                UsLayout());
    PedalEvent click{PedalEvent::Kind::Click, "MouseLeft", std::nullopt};
    twice.Name(click);
    EXPECT_EQ(click.Line(), "?: MouseLeft click");
}

// MIDDLE's click while RIGHT types "Hi!" (as a busy machine once delivered them): the click comes
// with RIGHT's Shift+h held. No pedal sends those events, and watch says they mix pedals pressed
// at once rather than giving a bare "?".
TEST(PedalEvents, OverlappingPressesAreToldAsPedalsPressedAtOnce)
{
    const PedalEventNamer namer({Bytes("08 03 01 04 00 00 00 00"), Bytes("08 02 00 00 01 00 00 00"),
                                 Bytes("05 04 8B 0C 9E")},
                                UsLayout());
    PedalEventDecoder decoder(UsLayout());
    std::vector<PedalEvent> events;
    // Names each event as soon as the decoder gives it out and keeps the order of arrival, so the
    // lines below also check when each one was told.
    const auto take = [&](std::vector<PedalEvent> more) {
        for (PedalEvent& event : more) {
            namer.Name(event);
            events.push_back(std::move(event));
        }
    };
    take(decoder.Keyboard(0x02, {0x0B}, 0));  // RIGHT: Shift+h down
    take(decoder.Mouse(kMouseButtonLeft, 1));  // MIDDLE: the click, meanwhile
    take(decoder.Mouse(0, 2));
    take(decoder.Keyboard(0, {}, 3));  // RIGHT goes on: i, Shift+1
    take(decoder.Keyboard(0, {0x0C}, 4));
    take(decoder.Keyboard(0, {}, 5));
    take(decoder.Keyboard(0x02, {0x1E}, 6));
    take(decoder.Keyboard(0, {}, 7));
    // The last key came up at 7 ms, so this is the first moment at which the text typed after the
    // click counts as finished.
    take(decoder.Tick(7 + kTypingGapMs));
    std::vector<std::string> lines;
    for (const PedalEvent& event : events) lines.push_back(event.Line());
    // The click cuts RIGHT's text in two: Shift+h was still down and is told as a held key, and
    // only "i!" is left as typing. The click's own name includes the held keys, so it matches no
    // record and both pedals are listed.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "?: Shift+h down (right pressed at once with another pedal)",
                         "?: Shift+MouseLeft+h click (middle and right pressed at once)",
                         "?: Shift+h up (right pressed at once with another pedal)",
                         "?: typed \"i!\" (right pressed at once with another pedal)",
                     }));
    // With several pedals mixed, "pedal" stays null and "together" lists the candidates.
    EXPECT_EQ(events[1].Json(),
              R"({"event":"click","keys":"Shift+MouseLeft+h","pedal":null,"together":["middle","right"]})");

    // Apart, each press is named after its pedal alone.
    events.clear();
    // All keys are up by now, so the click carries no Shift+h and matches MIDDLE's record exactly.
    take(decoder.Mouse(kMouseButtonLeft, 2000));
    take(decoder.Mouse(0, 2001));
    EXPECT_EQ(events.size(), std::size_t(1));
    EXPECT_EQ(events[0].Line(), "middle: MouseLeft click");
}

// Typed events carry "text" and the others "keys"; an unnamed pedal is written as null rather than
// left out, and quotes within the text are escaped.
TEST(PedalEvents, JsonCarriesThePedalTheEventAndItsKeysOrText)
{
    // The extra parentheses keep the macro from taking the commas inside the braces as separators
    // between its arguments.
    EXPECT_EQ((PedalEvent{PedalEvent::Kind::Down, "Ctrl+a", Pedal::Left}.Json()),
              R"({"event":"down","keys":"Ctrl+a","pedal":"left"})");
    EXPECT_EQ((PedalEvent{PedalEvent::Kind::Typed, "say \"hi\"", std::nullopt}.Json()),
              R"({"event":"typed","pedal":null,"text":"say \"hi\""})");
}

// The decoder on its own, with the times that decide between typing and holding.
TEST(PedalEventDecoder, TypingEndsAfterAGapAndAKeyHeldLongerIsHeld)
{
    PedalEventDecoder decoder(UsLayout());
    EXPECT_TRUE(decoder.Keyboard(0x02, {0x0B}, 0).empty());  // Shift+h: nothing told yet
    EXPECT_TRUE(decoder.Keyboard(0, {}, 5).empty());
    EXPECT_TRUE(decoder.Keyboard(0, {0x0C}, 10).empty());
    EXPECT_TRUE(decoder.Keyboard(0, {}, 15).empty());
    // The gap counts from the last key coming up, at 15 ms, not from the first key. One
    // millisecond before the deadline nothing is told; at the deadline the text comes out and no
    // deadline remains.
    EXPECT_EQ(decoder.Deadline(), 15 + kTypingGapMs);
    EXPECT_TRUE(decoder.Tick(15 + kTypingGapMs - 1).empty());
    EXPECT_EQ(Whats(decoder.Tick(15 + kTypingGapMs)), std::vector<std::string>{"typed \"Hi\""});
    EXPECT_FALSE(decoder.Deadline().has_value());

    // "x" typed, then "a" held past kHoldMs: the text comes first, then the held key.
    EXPECT_TRUE(decoder.Keyboard(0, {0x1B}, 1000).empty());
    EXPECT_TRUE(decoder.Keyboard(0, {}, 1001).empty());
    EXPECT_TRUE(decoder.Keyboard(0, {0x04}, 1002).empty());
    // One Tick can give out both: the finished text, then the key that has been down since 1002
    // ms.
    EXPECT_EQ(Whats(decoder.Tick(1002 + kHoldMs)), (std::vector<std::string>{"typed \"x\"", "a down"}));
    EXPECT_EQ(Whats(decoder.Keyboard(0, {}, 3000)), std::vector<std::string>{"a up"});

    // A right-hand modifier reads as its left-hand twin; a key that changes into another is held.
    EXPECT_EQ(Whats(decoder.Keyboard(0x10, {0x04}, 4000)), std::vector<std::string>{"Ctrl+a down"});
    // No empty report comes between the two keys, so the decoder itself has to tell the first
    // one's up before the second one's down.
    EXPECT_EQ(Whats(decoder.Keyboard(0x10, {0x05}, 4001)), (std::vector<std::string>{"Ctrl+a up", "Ctrl+b down"}));
    EXPECT_EQ(Whats(decoder.Keyboard(0, {}, 4002)), std::vector<std::string>{"Ctrl+b up"});
    // A click ends typing under way.
    EXPECT_TRUE(decoder.Keyboard(0, {0x04}, 5000).empty());
    EXPECT_TRUE(decoder.Keyboard(0, {}, 5001).empty());
    // Pressing the button gives out the text but not yet the click, which is told when the button
    // comes up.
    EXPECT_EQ(Whats(decoder.Mouse(kMouseButtonRight, 5002)), std::vector<std::string>{"typed \"a\""});
    EXPECT_EQ(Whats(decoder.Mouse(0, 5003)), std::vector<std::string>{"MouseRight click"});
}

TEST(PedalEventDecoder, ReportsAreReadThroughTheirInterfacesDescriptors)
{
    // A keyboard whose descriptor numbers its reports (id 1): the id byte comes first.
    const std::vector<std::uint8_t> numbered = {
        0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x01,  // keyboard, report id 1
        0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02,
        0x95, 0x02, 0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0};
    // The descriptor lays out one modifier byte and two key bytes after the id, so 01 01 3E 00
    // reads as id 1, Ctrl, F5 and an empty key slot.
    const InterfaceReader reader(InterfaceReader::Kind::Keyboard, ParseReportDescriptor(numbered));
    PedalEventDecoder decoder(UsLayout());
    EXPECT_EQ(Whats(reader.Feed(decoder, Bytes("01 01 3E 00"), 0)), std::vector<std::string>{"Ctrl+f5 down"});
    // The foreign report must leave the held keys alone as well: Ctrl+f5 is still down afterwards,
    // and the next report gives its up.
    EXPECT_TRUE(reader.Feed(decoder, Bytes("02 01 3E 00"), 1).empty());  // another report id: not this field
    EXPECT_EQ(Whats(reader.Feed(decoder, Bytes("01 00 00 00"), 2)), std::vector<std::string>{"Ctrl+f5 up"});

    // Both readers feed the same decoder. The keyboard part has to end with its keys up, or the
    // click below would be named together with them.
    const InterfaceReader mouse(InterfaceReader::Kind::Mouse, ParseReportDescriptor(MouseReportDescriptor()));
    EXPECT_TRUE(mouse.Feed(decoder, Bytes("01 05 FB"), 3).empty());  // told when the button comes up
    EXPECT_EQ(Whats(mouse.Feed(decoder, Bytes("00 00 00"), 4)), std::vector<std::string>{"MouseLeft click"});
}

}  // namespace
}  // namespace kelvora
