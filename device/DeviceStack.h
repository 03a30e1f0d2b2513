#pragma once
// The device link a program talks through, built from its options: the USB foot switch or the
// emulated one, the tracing wrapper around it, and the choice of one foot switch among several.
// Shared by the panel and the command line, so that their options mean the same.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/DeviceLink.h"
#include "device/PedalPresser.h"
#include "device/TracingDeviceLink.h"

namespace kelvora {

struct DeviceOptions {
    bool emulate = false;                 // the emulated foot switch instead of the USB device
    std::vector<std::string> stateFiles;  // with emulate: one state file per emulated foot switch
    std::string traceFile;                // every report to and from the device is appended here
    std::string device;                   // a node or USB path: use that foot switch only
    bool readOnly = false;                // the program only reads: a state file need not be writable


    bool operator==(const DeviceOptions&) const = default;
};

class DeviceStack {
public:
    // Why the options cannot go together (the trace names a state file, two state files name one
    // file), or nothing. Build refuses the same.
    static std::optional<std::string> OptionsClash(const DeviceOptions& options);

    // Null, with `error` set, when a state file or the trace cannot be used, or the trace names
    // a state file (its lines would spoil the file for the next start). `complain` is told, once,
    // why a trace stopped (see TracingDeviceLink), and why an emulated foot switch could not save
    // a record (see EmulatedDeviceLink::SetSaveComplaint).
    static std::unique_ptr<DeviceStack> Build(const DeviceOptions& options, std::string* error,
                                              TracingDeviceLink::Complaint complain = {});

    // The link to talk through: the tracing wrapper when there is one, else the backend.
    DeviceLink& Link() { return tracing_ ? static_cast<DeviceLink&>(*tracing_) : *backend_; }
    // The pedals of the emulated foot switch, to press them from the program; null for the USB
    // foot switch.
    PedalPresser* EmulatedPedals() { return backend_->PressablePedals(); }

private:
    DeviceStack() = default;

    std::unique_ptr<DeviceLink> backend_;
    std::unique_ptr<TracingDeviceLink> tracing_;  // refers to backend_: declared after it, destroyed first
};

}  // namespace kelvora
