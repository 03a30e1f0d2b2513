#include "web/core/PedalTest.h"

#include <algorithm>
#include <memory>

#include "protocol/PedalEvents.h"
#include "web/core/BrowserKeys.h"

namespace kelvora::web {

namespace {

constexpr std::uint8_t kFirstModifierUsage = 0xE0;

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
};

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
    const std::optional<std::int64_t> deadline = session.decoder.Deadline();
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
        if (usage == 0) return Events(*session, {});
        if (usage >= kFirstModifierUsage && usage < kFirstModifierUsage + 8) {
            const auto bit = static_cast<std::uint8_t>(1u << (usage - kFirstModifierUsage));
            session->modifiers = down ? session->modifiers | bit : session->modifiers & ~bit;
        } else {
            std::erase(session->keys, usage);
            if (down) session->keys.push_back(usage);
        }
        return Events(*session, session->decoder.Keyboard(session->modifiers, session->keys, now));
    }
    if (op == "mouse") {
        // MouseEvent.button: 0 the main (left) button, 2 the secondary (right) one.
        const int button = Field(request, "button", -1);
        const std::uint8_t bit = button == 0 ? 1 : button == 2 ? 2 : 0;
        if (bit == 0) return Events(*session, {});
        session->buttons = down ? session->buttons | bit : session->buttons & ~bit;
        return Events(*session, session->decoder.Mouse(session->buttons, now));
    }
    if (op == "tick") return Events(*session, session->decoder.Tick(now));
    if (op == "flush") return Events(*session, session->decoder.Flush());
    return Refused("no such test request: " + op);
}

}  // namespace kelvora::web
