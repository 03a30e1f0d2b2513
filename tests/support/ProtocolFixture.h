#pragma once
// An in-memory panel wired to the emulated foot switch, with scripted boxes and recorded pauses.
#include <gtest/gtest.h>

#include "device/EmulatedFootSwitch.h"
#include "panel/PanelServices.h"
#include "tests/support/FakePanel.h"
#include "tests/support/Hex.h"
#include "tests/support/RecordingSeams.h"

namespace kelvora::test {

class ProtocolFixture : public ::testing::Test {
protected:
    ProtocolFixture()
    {
        device.Attach();
        device.SetReadTimeout(std::chrono::milliseconds(20));
    }
    ~ProtocolFixture() override { ReleasePanelDevice(device); }

    std::vector<std::string> Sent() const { return Payloads(device.WrittenReports()); }

    FakePanel panel = FakePanel::Opened();
    EmulatedDeviceLink device;
    ScriptedMessageBoxes messages;
    RecordingPauser pauses;
    PanelServices services{panel, device, messages, pauses};
};

}  // namespace kelvora::test
