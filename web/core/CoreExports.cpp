// The core's functions for the page: JSON text in, JSON text out (web/README.md). Each returns a
// pointer to its answer, valid until the next call; web/page/core.js copies it at once and never
// runs two calls at the same time (commit and read wait on the browser while they run).
#include <emscripten.h>

#include <string>

#include "device/AccessFix.h"
#include "device/PresenceWatcher.h"
#include "device/ReportDescriptor.h"
#include "keys/TableKeyboardLayouts.h"
#include "panel/PanelTexts.h"
#include "protocol/ActionWords.h"
#include "protocol/CommitMessages.h"
#include "protocol/ConfigurationFile.h"
#include "protocol/Texts.h"
#include "protocol/Transfer.h"
#include "support/TooLarge.h"
#include "web/core/JsonValues.h"
#include "web/core/PageTexts.h"
#include "web/core/PanelRules.h"
#include "web/core/PedalTest.h"
#include "web/core/TabLock.h"
#include "web/core/WebHidDeviceLink.h"

namespace kelvora::web {

namespace {

// The layout the page types on: "us" until the page chooses another (kelvora_use_layout).
std::shared_ptr<const KeyboardLayout> g_layout;

// The reference lasts only as long as g_layout holds that layout, so do not keep it across
// kelvora_use_layout, which replaces the pointer.
const KeyboardLayout& Layout() { return g_layout ? *g_layout : UsLayout(); }

// The static string keeps the characters alive after the return, and the next answer overwrites
// them. The replace handler puts a replacement character where a string is not valid UTF-8; the
// default handler would throw.
const char* Answer(const Json& value)
{
    static std::string text;
    text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return text.c_str();
}

// The answer to an argument that cannot be used. Commit and Read report their own results under
// "outcome" instead of "ok", so the page has to tell the two shapes apart.
Json Failure(const std::string& message) { return Json{{"ok", false}, {"message", message}}; }

// The argument as JSON, or nothing with `error` set.
std::optional<Json> Argument(const char* text, std::string* error)
{
    // The last argument turns exceptions off: malformed text comes back as a discarded value,
    // which the next line turns into an error message.
    Json value = Json::parse(text == nullptr ? "" : text, nullptr, false);
    if (value.is_discarded()) {
        *error = "the page passed the core something that is not JSON";
        return std::nullopt;
    }
    return value;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) { return HexBytes(bytes); }

// Checks each pedal against the page's current layout, so the same configuration can be refused on
// one layout and accepted on another. An empty array means that every pedal can be stored.
Json Refusals(const PanelValues& values)
{
    Json refusals = Json::array();
    for (Pedal pedal : kPedals) {
        const PedalControls& controls = values[IndexOf(pedal)];
        if (const Refusal refusal = CheckSetting(controls.setting, Layout()); refusal != Refusal::None) {
            refusals.push_back({{"pedal", std::string(PedalWord(pedal))},
                                {"message", RefusalText(refusal, pedal, controls.setting, Layout(), controls.keyText)}});
        }
    }
    return refusals;
}

std::string FailureWord(const std::optional<PedalFailure>& failure)
{
    if (!failure) return {};
    switch (failure->kind) {
    case PedalFailure::Kind::NoDevice: return "no-device";
    case PedalFailure::Kind::WriteFailed: return "write-failed";
    case PedalFailure::Kind::Refused: return "refused";
    case PedalFailure::Kind::ReadFailed: return "read-failed";
    }
    return {};
}

// The answer when another tab holds the lock. Commit and Read return it before they write or read
// anything.
Json BusyAnswer()
{
    return Json{{"outcome", "busy"}, {"messages", Json::array({Message(kTabLockBusyText, {}, true)})}};
}

// Writes all pedals and gathers what the page shows. The messages keep a fixed order: the failures
// of single pedals as they happen, then which pedals were written, then how the commit ended.
Json Commit(const PanelValues& values)
{
    const Configuration configuration = ConfigurationOf(values);
    Json messages = Json::array();
    const FailureCallback show = [&](Pedal pedal, const PedalFailure& failure) {
        if (auto text = WriteFailureText(pedal, failure, configuration[IndexOf(pedal)], Layout(),
                                         values[IndexOf(pedal)].keyText))
            messages.push_back(Message(*text));
    };
    WebHidDeviceLink device;
    TimerPauser pauses;
    // Declared outside the block so that the result survives it, while the lock is given up as
    // soon as the write is over.
    WriteResult result;
    {
        // A refused configuration sends nothing, so it needs no lock and waits for no other tab.
        std::unique_ptr<TabLock> lock;
        // Take() runs only when no pedal is refused. With a refusal the lock stays null and
        // WriteConfiguration is still called, because its result and the `show` callback carry the
        // refusals to the page.
        if (Refusals(values).empty() && !(lock = TabLock::Take())) return BusyAnswer();
        result = WriteConfiguration(device, pauses, configuration, Layout(), show);
    }
    // Presence is asked after the write, so a foot switch unplugged during it counts as missing.
    // OpenPanelDevice is paired with the release on the next line.
    const CommitEnd end = EndOfCommit(result, OpenPanelDevice(device) != kNoDevice);
    ReleasePanelDevice(device);
    if (auto text = WrittenPedalsText(result)) messages.push_back(Message(*text));
    // A refused commit gets no closing message here. A caption goes only with success, and the
    // retry question only with the ends that AsksToRetry names.
    if (end != CommitEnd::Refused)
        messages.push_back(Message(EndText(end), end == CommitEnd::Done ? kSettingDoneCaption : "", AsksToRetry(end)));

    // Indexed by the numeric value of `end`, so the words must stay in the order of CommitEnd's
    // enumerators.
    static constexpr const char* kOutcomes[] = {"done", "refused", "device-missing", "failed"};
    Json pedals = Json::array();
    for (Pedal pedal : kPedals) {
        const std::optional<PedalFailure>& failure = result.failures[IndexOf(pedal)];
        const PedalSetting& setting = configuration[IndexOf(pedal)];
        // RecordOf is called only for a setting that CheckSetting accepts; the others get an empty
        // record.
        const bool storable = CheckSetting(setting, Layout()) == Refusal::None;
        // One refusal makes "written" false for every pedal, since nothing was sent. If only the
        // left pedal is refused, the middle one has "written" false, a null "failure" and still
        // its record, which shows what would be stored.
        pedals.push_back({{"pedal", std::string(PedalWord(pedal))},
                          {"written", !failure && !result.AnyRefused()},
                          {"failure", failure ? Json(FailureWord(failure)) : Json()},
                          {"record", storable ? Hex(RecordOf(setting, Layout())) : ""}});
    }
    return Json{{"outcome", kOutcomes[static_cast<int>(end)]},
                {"messages", messages},
                {"pedals", pedals},
                {"allWritten", result.AllWritten()}};
}

// Reads all pedals under the tab lock and gives one entry per pedal, read or not. The lock ends
// with the inner block, before the texts are made and the device's presence is checked.
Json Read()
{
    WebHidDeviceLink device;
    ConfigurationReading reading;
    {
        const std::unique_ptr<TabLock> lock = TabLock::Take();
        if (!lock) return BusyAnswer();
        reading = ReadConfiguration(device, Layout());
    }
    Json messages = Json::array();
    Json pedals = Json::array();
    for (Pedal pedal : kPedals) {
        const PedalReading& pedalReading = reading.pedals[IndexOf(pedal)];
        if (auto text = ReadFailureText(pedal, pedalReading)) messages.push_back(Message(*text));
        // Indexed by the numeric value of the state's mode, so the order must follow that
        // enumeration. The state is looked at only for a pedal that was read.
        static constexpr const char* kModes[] = {"unchanged", "keyMouse", "string"};
        // A pedal that failed still gets its entry, with default controls and empty texts, so the
        // page finds every pedal in the array.
        const bool read = !pedalReading.failure;
        pedals.push_back({{"pedal", std::string(PedalWord(pedal))},
                          {"read", read},
                          {"mode", read ? kModes[static_cast<int>(pedalReading.state.mode)] : "unchanged"},
                          {"setting", JsonOf(read ? ControlsOfState(pedalReading.state) : PedalControls{})},
                          {"shown", read ? DescribeState(pedalReading.state) : ""},
                          {"record", read ? Hex(pedalReading.record) : ""}});
    }
    if (auto text = UnreadPedalsText(reading)) messages.push_back(Message(*text));
    // The outcome depends on presence alone. With the foot switch there but one pedal unread, it
    // is "done", and the failure shows in that pedal's "read" and in the messages.
    const bool there = OpenPanelDevice(device) != kNoDevice;
    ReleasePanelDevice(device);
    if (!there) messages.push_back(Message(kDeviceMissingRetryText, {}, true));
    return Json{{"outcome", there ? "done" : "device-missing"},
                {"messages", messages},
                {"status", there ? std::string(kReadBackDoneStatus) : ""},
                {"pedals", pedals}};
}

// The layout a configuration file names, when this build has not loaded it yet: the page fetches
// its table and imports again. Nothing for a file that names none, or one already loaded, or is
// not JSON (the file reader says what is wrong then).
std::optional<std::string> LayoutToLoad(const std::string& text)
{
    const Json document = Json::parse(text, nullptr, false);
    const std::string name = Field(document, "layout", std::string());
    // A name that ParseLayoutName does not accept gives nothing as well, so the page is not sent
    // to fetch a table for it.
    if (name.empty() || !ParseLayoutName(name) || LoadKeyboardLayout(name).layout) return std::nullopt;
    return name;
}

// The file's name as its messages give it.
std::string FileNameOf(const Json& argument) { return Field(argument, "fileName", std::string("configuration.json")); }

// {fileName, bytes}: whether a file of that size may be read at all, as kelvoractl decides it
// before it reads a byte.
Json FileSize(const Json& argument)
{
    const Json bytes = argument.is_object() && argument.contains("bytes") ? argument["bytes"] : Json();
    // Negative and fractional numbers are turned away here too, so the conversion below cannot
    // wrap a value such as -1 into a huge size.
    if (!bytes.is_number_unsigned()) return Failure("the page passed no file size");
    // The limit itself is allowed; the first size refused is one byte more.
    if (bytes.get<std::uint64_t>() > kMaxConfigurationFileBytes)
        return Failure(TooLargeText(FileNameOf(argument), kMaxConfigurationFileBytes));
    return Json{{"ok", true}};
}

// Turns a file's text into panel values. The checks run from cheap to costly: the argument's
// shape, its size, the layout it needs, and only then the full parse.
Json Import(const Json& argument)
{
    if (!argument.is_object() || !argument.contains("text") || !argument["text"].is_string())
        return Failure("the page passed no file text to import");
    const std::string fileName = FileNameOf(argument);
    // Checked again on the text itself, so the limit holds even when kelvora_file_size was not
    // asked first. It comes before anything parses the text.
    if (argument["text"].get_ref<const std::string&>().size() > kMaxConfigurationFileBytes)
        return Failure(TooLargeText(fileName, kMaxConfigurationFileBytes));
    if (const std::optional<std::string> layout = LayoutToLoad(argument["text"].get<std::string>())) {
        Json answer = Failure("the keyboard layout \"" + *layout + "\" of " + fileName + " is not loaded");
        // Tells this failure from the final ones: the page can register the named table and call
        // again with the same text.
        answer["needsLayout"] = *layout;
        return answer;
    }
    const ParsedConfiguration parsed = ParseConfigurationFile(argument["text"].get<std::string>(), fileName);
    if (!parsed.configuration) return Failure(parsed.error);
    // The bytes the file's layout gives, shown as the page's layout types them, as Import… does.
    PanelValues values;
    for (Pedal pedal : kPedals) {
        const PedalSetting& setting = (*parsed.configuration)[IndexOf(pedal)];
        // Two layouts meet here: the file's turns the setting into record bytes, the page's names
        // those bytes. What the pedal sends is kept, while the keys or characters shown may differ
        // from those in the file.
        values[IndexOf(pedal)] = ControlsOfState(NamedStateOfRecord(RecordOf(setting, *parsed.layout), Layout()));
    }
    Json answer = {{"ok", true}, {"configuration", JsonOf(values)}};
    const std::string fileLayout = parsed.layout->Name().Text();
    const std::string pageLayout = Layout().Name().Text();
    // The values are already converted; this only adds a note and an offer to switch when the
    // layouts' names differ.
    if (fileLayout != pageLayout) {
        answer["otherLayout"] = {{"name", fileLayout},
                                 {"note", OtherLayoutText(fileName, fileLayout, pageLayout)},
                                 {"offer", OtherLayoutOffer(fileLayout)}};
    }
    return answer;
}

// Goes through every pedal before it gives up, so the page gets all refusals at once, one per
// line. A single refusal means no file text at all.
Json Export(const PanelValues& values)
{
    std::string refusals;
    for (Pedal pedal : kPedals) {
        const PedalControls& controls = values[IndexOf(pedal)];
        const std::string problem = ExportRefusalText(pedal, controls.setting, Layout(), controls.keyText);
        if (!problem.empty()) refusals += (refusals.empty() ? "" : "\n") + problem;
    }
    if (!refusals.empty()) return Failure(refusals);
    return Json{{"ok", true}, {"text", FormatConfigurationFile(ConfigurationOf(values), Layout())}};
}

// Runs `answer` on the configuration argument, or answers with why there is none.
template <typename Answerer>
const char* WithValues(const char* argument, Answerer answer)
{
    std::string error;
    std::optional<Json> value = Argument(argument, &error);
    std::optional<PanelValues> values;
    // `error` comes from whichever step failed: Argument for text that is not JSON, PanelValuesOf
    // for JSON that is not a configuration. The answerer runs only when both succeeded.
    if (value) values = PanelValuesOf(*value, &error);
    if (!values) return Answer(Failure(error));
    return Answer(answer(*values));
}

}  // namespace

}  // namespace kelvora::web

using namespace kelvora;
using namespace kelvora::web;

extern "C" {

// The constants and texts the page works with. "layout" is the one in use at the time of the call,
// so an answer kept from before kelvora_use_layout is out of date there.
EMSCRIPTEN_KEEPALIVE const char* kelvora_info()
{
    Json texts = {{"settingDone", kSettingDoneText},
                  {"settingDoneCaption", kSettingDoneCaption},
                  {"writeFailure", kWriteFailureText},
                  {"openFailure", kOpenFailureText},
                  {"deviceMissingRetry", kDeviceMissingRetryText},
                  {"settingFailedRetry", kSettingFailedRetryText},
                  {"nothingWritten", kNothingWrittenText},
                  {"readBackDoneStatus", kReadBackDoneStatus},
                  {"openingStatus", kOpeningStatus},
                  {"tabLockWaiting", kTabLockWaitingText},
                  {"deviceFound", kDeviceFoundText},
                  {"deviceMissing", kDeviceMissingText},
                  {"returnTip", kReturnToolTip},
                  {"noWebHid", kNoWebHidText},
                  {"otherDevice", kOtherDeviceText},
                  {"stringCut", StringCutText()}};
    return Answer(Json{{"texts", texts},
                       {"caption", kPanelCaption},
                       {"help", {{"caption", kHelpCaption},
                                 {"instructions", HelpInstructions()},
                                 {"shortcuts", HelpShortcuts()}}},
                       {"stringLimit", kMaxStringLength},
                       {"deviceFilter", {{"vendorId", DEVICE_VENDOR_ID}, {"productId", DEVICE_PRODUCT_ID}}},
                       {"vendorUsagePageFirst", kVendorUsagePageFirst},
                       {"readTimeoutMs", kReadTimeoutMs},
                       {"maxFileBytes", kMaxConfigurationFileBytes},
                       {"writeDeadlineMs", kWriteDeadlineMs},
                       {"layout", Layout().Name().Text()},
                       {"emptySetting", JsonOf(PedalControls{})}});
}

// Needs neither the device nor the tab lock, so it can be asked while another tab is busy.
EMSCRIPTEN_KEEPALIVE const char* kelvora_check(const char* configuration)
{
    return WithValues(configuration, [](const PanelValues& values) {
        const Json refusals = Refusals(values);
        return Json{{"ok", refusals.empty()}, {"refusals", refusals}};
    });
}

EMSCRIPTEN_KEEPALIVE const char* kelvora_commit(const char* configuration)
{
    return WithValues(configuration, [](const PanelValues& values) { return Commit(values); });
}

EMSCRIPTEN_KEEPALIVE const char* kelvora_read() { return Answer(Read()); }

EMSCRIPTEN_KEEPALIVE const char* kelvora_export(const char* configuration)
{
    return WithValues(configuration, [](const PanelValues& values) { return Export(values); });
}

EMSCRIPTEN_KEEPALIVE const char* kelvora_import(const char* argument)
{
    std::string error;
    const std::optional<Json> value = Argument(argument, &error);
    return Answer(value ? Import(*value) : Failure(error));
}

EMSCRIPTEN_KEEPALIVE const char* kelvora_file_size(const char* argument)
{
    std::string error;
    const std::optional<Json> value = Argument(argument, &error);
    return Answer(value ? FileSize(*value) : Failure(error));
}

// {reason, linux}: the browser could not open the foot switch, `reason` its words; on Linux the
// browser opens the foot switch's hidraw node as the user, which the udev rule allows.
EMSCRIPTEN_KEEPALIVE const char* kelvora_open_problem(const char* argument)
{
    std::string error;
    const std::optional<Json> value = Argument(argument, &error);
    if (!value) return Answer(Failure(error));
    // A missing "reason" leaves the brackets empty instead of failing the call.
    std::string text = "The browser could not open the foot switch (" + Field(*value, "reason", std::string()) + ").";
    if (Field(*value, "linux", false))
        text += " On Linux it opens the foot switch's /dev/hidraw node as your user. " + AccessFixAdvice({});
    return Answer(Json{{"ok", true}, {"text", text}});
}

EMSCRIPTEN_KEEPALIVE const char* kelvora_panel(const char* argument)
{
    std::string error;
    const std::optional<Json> value = Argument(argument, &error);
    return Answer(value ? PanelRule(*value, Layout()) : Failure(error));
}

// {table}: registers a layout table (keys/LayoutTable.h) under its own name.
EMSCRIPTEN_KEEPALIVE const char* kelvora_register_layout(const char* argument)
{
    std::string error;
    const std::optional<Json> value = Argument(argument, &error);
    if (!value) return Answer(Failure(error));
    std::string name;
    // Registering does not change the layout in use. The page passes the name returned here to
    // kelvora_use_layout to type on it.
    if (!RegisterLayoutTable(Field(*value, "table", std::string()), &error, &name))
        return Answer(Failure("not a keyboard layout table: " + error));
    return Answer(Json{{"ok", true}, {"layout", name}});
}

// {text, layouts: [{name, description}]}: the index of the layout `text` names, by name or
// description, as the panel's layout list finds it (FindLayoutEntry); null when none does.
EMSCRIPTEN_KEEPALIVE const char* kelvora_find_layout(const char* argument)
{
    std::string error;
    const std::optional<Json> value = Argument(argument, &error);
    if (!value) return Answer(Failure(error));
    std::vector<LayoutEntry> entries;
    for (const Json& entry : Field(*value, "layouts", Json::array())) {
        // An entry whose name cannot be parsed gets an empty LayoutName instead of being skipped,
        // so the positions stay those of the page's list: with a bad second entry, a match on the
        // third still gives index 2.
        entries.push_back({ParseLayoutName(Field(entry, "name", std::string())).value_or(LayoutName{}),
                           Field(entry, "description", std::string())});
    }
    const std::optional<std::size_t> found = FindLayoutEntry(entries, Field(*value, "text", std::string()));
    // The check is on the optional, not on the number, so a match on the first entry gives 0 and
    // only no match gives null.
    return Answer(Json{{"ok", true}, {"index", found ? Json(*found) : Json()}});
}

// {name, configuration}: the page types on `name` from now on (us, or a registered table); the
// answer carries the configuration with its captured keys renamed for that layout.
EMSCRIPTEN_KEEPALIVE const char* kelvora_use_layout(const char* argument)
{
    std::string error;
    const std::optional<Json> value = Argument(argument, &error);
    if (!value) return Answer(Failure(error));
    const LoadedLayout loaded = LoadKeyboardLayout(Field(*value, "name", std::string()));
    if (!loaded.layout) return Answer(Failure(loaded.error));
    // Without a configuration, three empty objects stand in, one per pedal, so the page can choose
    // a layout before it has values.
    std::optional<PanelValues> values = PanelValuesOf(Field(*value, "configuration", Json::array({Json::object(), Json::object(), Json::object()})), &error);
    if (!values) return Answer(Failure(error));
    // Must come before g_layout is replaced: Layout() still gives the old layout, under which the
    // keys were named, and RenameKeys needs both.
    const PanelValues renamed = RenameKeys(*values, Layout(), *loaded.layout);
    // Every failure has returned by now, so a call that fails leaves the page on its previous
    // layout.
    g_layout = loaded.layout;
    return Answer(Json{{"ok", true}, {"layout", Layout().Name().Text()}, {"configuration", JsonOf(renamed)}});
}

// The layout in use at each call is passed along, so a step after kelvora_use_layout already works
// with the new one.
EMSCRIPTEN_KEEPALIVE const char* kelvora_pedal_test(const char* argument)
{
    std::string error;
    const std::optional<Json> value = Argument(argument, &error);
    return Answer(value ? PedalTestStep(*value, Layout()) : Failure(error));
}

}  // extern "C"
