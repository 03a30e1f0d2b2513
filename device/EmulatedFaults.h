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
    // device sends, unless a request's DiscardInput drops them first, as input that came before
    // it. What the device sends goes to the handles open at that moment only.
    void AnswerWith(std::vector<Payload> payloads);
    // The device answers its next read request with these whole input reports instead of its own
    // answer: report id first, any length (none, short, long), any id. A read's count is the
    // report's whole length.
    void AnswerNextRequestWith(std::vector<std::vector<std::uint8_t>> reports);
    // The device's answers as a faulty device gives them: cut after that many 8-byte pieces (0:
    // whole); followed by `extra` reports after each answer; or each answer held back until the
    // next report reaches the device, which brings it instead of its own (a device that answers
    // one request behind, as one whose answers come after the host has stopped waiting).
    void CutAnswersAfter(int pieces);
    void FollowAnswersWith(std::vector<Payload> extra);
    void SetAnswersLate(bool late);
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
