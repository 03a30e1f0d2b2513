#pragma once
// The emulated foot switch's state file, as text: one line per pedal, what each pedal holds.
//
//   1: 08 01 00 04 00 00 00 00
//   2:
//   3: 05 04 04 05 06
//
// A pedal with no bytes (or no line) was never written. Pure: reading and saving the file is the
// device link's (device/EmulatedFootSwitch.h).
#include <string>

#include "footswitch/FootSwitchModel.h"

namespace kelvora {

struct StateFileResult {
    bool ok = false;
    StoredRecords records;
    std::string error;  // names the line when !ok
};
StateFileResult ParseStateFile(const std::string& text);
std::string FormatStateFile(const StoredRecords& records);

}  // namespace kelvora
