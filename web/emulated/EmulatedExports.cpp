// The emulated foot switch for the browser tests' stand-in of navigator.hid
// (tests/web/fake-hid.js): the desktop's own model of the device (footswitch/FootSwitchModel:
// FootSwitchDevice, the records it stores and its answers, and ReportPacing: a report that comes
// sooner than the device can take it is refused). JSON text in and out; the times are the
// stand-in's clock.
#include <emscripten.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "footswitch/FootSwitchModel.h"
#include "protocol/Records.h"

namespace {

using Json = nlohmann::json;
using kelvora::FootSwitchDevice;
using kelvora::Payload;
using kelvora::ReportPacing;

struct Emulated {
    FootSwitchDevice device;
    ReportPacing pacing;
};

std::vector<std::unique_ptr<Emulated>>& Devices()
{
    static std::vector<std::unique_ptr<Emulated>> devices;
    return devices;
}

// The device a request's "id" names, or null.
Emulated* DeviceOf(const Json& request)
{
    if (!request.is_object() || !request.contains("id") || !request["id"].is_number_integer()) return nullptr;
    const int id = request["id"].get<int>();
    auto& devices = Devices();
    return id >= 1 && id <= static_cast<int>(devices.size()) ? devices[static_cast<std::size_t>(id - 1)].get() : nullptr;
}

const char* Answer(const Json& value)
{
    static std::string text;
    text = value.dump();
    return text.c_str();
}

ReportPacing::Clock::time_point At(double milliseconds)
{
    return ReportPacing::Clock::time_point(std::chrono::duration_cast<ReportPacing::Clock::duration>(
        std::chrono::duration<double, std::milli>(milliseconds)));
}

}  // namespace

extern "C" {

// A new foot switch with nothing stored; its id (1, 2, ...).
EMSCRIPTEN_KEEPALIVE int kelvora_emulated_new()
{
    Devices().push_back(std::make_unique<Emulated>());
    return static_cast<int>(Devices().size());
}

// {id, payload: [8 bytes], atMs, strict}: one output report reaching the device at `atMs`.
// Answers {ok, taken, answers: [[8 bytes]...], lost, gapAfterMs}: `taken` false when `strict` and
// it came sooner than the device's pacing allows (a busy device drops it); `answers` the input
// reports it sends back; `lost` when it completed a record the device could not keep.
EMSCRIPTEN_KEEPALIVE const char* kelvora_emulated_output(const char* request)
{
    const Json value = Json::parse(request, nullptr, false);
    Emulated* emulated = DeviceOf(value);
    if (emulated == nullptr || !value.contains("payload") || !value["payload"].is_array())
        return Answer({{"ok", false}, {"message", "no such device or no payload"}});
    Payload payload{};
    const Json& bytes = value["payload"];
    for (std::size_t i = 0; i < payload.size() && i < bytes.size(); ++i)
        payload[i] = bytes[i].is_number_unsigned() ? bytes[i].get<std::uint8_t>() : 0;
    const bool strict = value.contains("strict") && value["strict"].is_boolean() && value["strict"].get<bool>();
    const double atMs = value.contains("atMs") && value["atMs"].is_number() ? value["atMs"].get<double>() : 0.0;
    const bool taken = emulated->pacing.Take(payload, At(atMs)) || !strict;
    Json answers = Json::array();
    bool lost = false;
    if (taken) {
        for (const Payload& answer : emulated->device.HandleOutput(payload)) answers.push_back(answer);
        lost = emulated->device.LastRecordLost();
    }
    return Answer({{"ok", true},
                   {"taken", taken},
                   {"answers", answers},
                   {"lost", lost},
                   {"gapAfterMs", ReportPacing::GapAfter(payload).count()}});
}

// {id}: the records each pedal holds, ["08 01 00 04 00 00 00 00", "", ""] ("" for none).
EMSCRIPTEN_KEEPALIVE const char* kelvora_emulated_records(const char* request)
{
    const Json value = Json::parse(request, nullptr, false);
    Emulated* emulated = DeviceOf(value);
    if (emulated == nullptr) return Answer({{"ok", false}, {"message", "no such device"}});
    Json records = Json::array();
    for (const std::vector<std::uint8_t>& record : emulated->device.Records())
        records.push_back(kelvora::HexBytes(record));
    return Answer({{"ok", true}, {"records", records}});
}

// {id, pedal: 1..3, record: [bytes]}: stores a record as if it had been written.
EMSCRIPTEN_KEEPALIVE const char* kelvora_emulated_set_record(const char* request)
{
    const Json value = Json::parse(request, nullptr, false);
    Emulated* emulated = DeviceOf(value);
    if (emulated == nullptr || !value.contains("pedal") || !value["pedal"].is_number_integer() ||
        !value.contains("record") || !value["record"].is_array())
        return Answer({{"ok", false}, {"message", "no such device, pedal or record"}});
    std::vector<std::uint8_t> record;
    for (const Json& byte : value["record"]) record.push_back(byte.is_number_unsigned() ? byte.get<std::uint8_t>() : 0);
    emulated->device.SetRecord(value["pedal"].get<int>(), record);
    return Answer({{"ok", true}});
}

}  // extern "C"
