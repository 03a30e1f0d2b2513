#include "web/core/PedalTest.h"

#include <algorithm>
#include <memory>

#include "protocol/PedalEvents.h"
#include "web/core/BrowserKeys.h"

namespace kelvora::web {

namespace {

constexpr std::uint8_t kFirstModifierUsage = 0xE0;
// A foot switch sends a key with its modifiers in one report, where a browser tells of each key
// apart: a modifier that goes down waits this long for the key that goes down with it, and a key
// that comes up while modifiers are held waits for them to come up with it.
constexpr std::int64_t kSettleMs = 20;

// One test field's keys and buttons down, and what they have made so far.
struct Session {
    Session(const Configuration& configuration, const KeyboardLayout& layout)
        : decoder(layout), namer(RecordsOf(configuration, layout), layout)
    {
    }
    PedalEventDecoder decoder;
    PedalEventNamer namer;
    std::uint8_t modifiers = 0;
    std::vector<std::uint8_t> keys;
    std::uint8_t buttons = 0;
    // A change not yet told to the decoder (see kSettleMs), and since when.
    enum class Waiting { Nothing, ModifierDown, KeyUp } waiting = Waiting::Nothing;
    std::int64_t waitingSince = 0;

    std::vector<PedalEvent> Tell(std::int64_t now)
    {
        waiting = Waiting::Nothing;
        return decoder.Keyboard(modifiers, keys, now);
    }
    // What is waiting, once it has waited long enough (or at once with `now` unset).
    std::vector<PedalEvent> Settle(std::optional<std::int64_t> now)
    {
        if (waiting == Waiting::Nothing || (now && *now < waitingSince + kSettleMs)) return {};
        return Tell(now.value_or(waitingSince));
    }
};

std::vector<PedalEvent> Joined(std::vector<PedalEvent> first, std::vector<PedalEvent> then)
{
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// A key of the keyboard goes down or up at `now`.
std::vector<PedalEvent> KeyChange(Session& session, std::uint8_t usage, bool down, std::int64_t now)
{
    const bool modifier = usage >= kFirstModifierUsage && usage < kFirstModifierUsage + 8;
    // The change joins the one waiting when the foot switch would have sent both at once.
    const bool joins = (session.waiting == Session::Waiting::ModifierDown && down) ||
                       (session.waiting == Session::Waiting::KeyUp && modifier && !down);
    std::vector<PedalEvent> events = joins ? std::vector<PedalEvent>{} : session.Settle(std::nullopt);
    if (modifier) {
        const auto bit = static_cast<std::uint8_t>(1u << (usage - kFirstModifierUsage));
        session.modifiers = down ? session.modifiers | bit : session.modifiers & ~bit;
    } else {
        std::erase(session.keys, usage);
        if (down) session.keys.push_back(usage);
    }
    const bool waits = (modifier && down && session.keys.empty()) || (!modifier && !down && session.modifiers != 0);
    if (waits && !joins) {
        session.waiting = modifier ? Session::Waiting::ModifierDown : Session::Waiting::KeyUp;
        session.waitingSince = now;
        return events;
    }
    // More modifiers going down, or coming up after the key while others are still held.
    if (joins && (waits || (modifier && session.modifiers != 0))) return events;
    return Joined(std::move(events), session.Tell(now));
}

std::unique_ptr<Session>& Current()
{
    static std::unique_ptr<Session> session;
    return session;
}

Json Events(Session& session, std::vector<PedalEvent> events)
{
    Json list = Json::array();
    for (PedalEvent& event : events) {
        session.namer.Name(event);
        Json together = Json::array();
        for (Pedal pedal : event.together) together.push_back(std::string(PedalWord(pedal)));
        list.push_back({{"pedal", event.pedal ? Json(std::string(PedalWord(*event.pedal))) : Json()},
                        {"event", Field(Json::parse(event.Json(), nullptr, false), "event", std::string())},
                        {"words", event.words},
                        {"what", event.What()},
                        {"line", event.Line()},
                        {"together", together}});
    }
    std::optional<std::int64_t> deadline = session.decoder.Deadline();
    if (session.waiting != Session::Waiting::Nothing) {
        const std::int64_t settled = session.waitingSince + kSettleMs;
        deadline = deadline ? std::min(*deadline, settled) : settled;
    }
    return Json{{"ok", true}, {"events", list}, {"deadline", deadline ? Json(*deadline) : Json()}};
}

Json Refused(const std::string& message) { return Json{{"ok", false}, {"message", message}}; }

}  // namespace

Json PedalTestStep(const Json& request, const KeyboardLayout& layout)
{
    if (!request.is_object()) return Refused("a test request is not an object");
    const std::string op = Field(request, "op", std::string());
    std::unique_ptr<Session>& session = Current();
    if (op == "start") {
        std::string error;
        const std::optional<PanelValues> values = PanelValuesOf(Field(request, "configuration", Json()), &error);
        if (!values) return Refused(error);
        session = std::make_unique<Session>(ConfigurationOf(*values), layout);
        return Events(*session, {});
    }
    if (!session) return Refused("the pedal test has not been started");
    const std::int64_t now = Field(request, "timeMs", std::int64_t{0});
    const bool down = Field(request, "type", std::string()) == "down";
    if (op == "key") {
        const std::uint8_t usage = UsageOfCode(Field(request, "code", std::string()));
        if (usage == 0) return Events(*session, session->Settle(now));
        return Events(*session, KeyChange(*session, usage, down, now));
    }
    if (op == "mouse") {
        // MouseEvent.button: 0 the main (left) button, 2 the secondary (right) one.
        const int button = Field(request, "button", -1);
        const std::uint8_t bit = button == 0 ? 1 : button == 2 ? 2 : 0;
        std::vector<PedalEvent> events = session->Settle(std::nullopt);
        if (bit == 0) return Events(*session, std::move(events));
        session->buttons = down ? session->buttons | bit : session->buttons & ~bit;
        return Events(*session, Joined(std::move(events), session->decoder.Mouse(session->buttons, now)));
    }
    if (op == "tick") return Events(*session, Joined(session->Settle(now), session->decoder.Tick(now)));
    if (op == "flush") return Events(*session, Joined(session->Settle(std::nullopt), session->decoder.Flush()));
    return Refused("no such test request: " + op);
}

}  // namespace kelvora::web
