#pragma once
// Faults planned into an emulated foot switch, for tests: failing writes and reads, an unplug in
// the middle of a transfer, odd report lengths, answers of the test's own, silence, and a device
// that refuses reports sent too soon. Reached through EmulatedDeviceLink::Faults(); every control
// is safe to call from any thread.
#include <cstdint>
#include <vector>

#include "device/EmulatedFootSwitch.h"

namespace kelvora {

class EmulatedFaults {
public:
    void FailNthWrite(int n);          // the n-th write from now fails (1 = the next)
    void FailNthRead(int n);           // the n-th read from now fails
    void DetachAfterReports(int n);    // detach once n more reports (in or out) have moved
    void SetReportLengths(std::uint16_t input, std::uint16_t output);  // may exceed 9
    // Queues input reports; the next reads, on any handle, return them before anything the
    // device sends. What the device sends goes to the handles open at that moment only.
    void AnswerWith(std::vector<Payload> payloads);
    // Reads find nothing and fail after the read timeout; what the device would have answered
    // meanwhile is lost.
    void SetSilent(bool silent);
    // Strict: refuses a report that comes sooner than ReportPacing allows (the write fails and
    // reaches nothing). Off by default, so that tests may record their pauses instead of taking
    // them.
    void SetStrictPacing(bool strict);
    int ReportsRefusedAsTooSoon() const;

private:
    friend class EmulatedDeviceLink;
    explicit EmulatedFaults(EmulatedDeviceLink::State& state) : state_(state) {}

    EmulatedDeviceLink::State& state_;
};

}  // namespace kelvora
