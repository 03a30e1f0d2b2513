/*
 * Lets tests drive HidapiDeviceLink without hardware by answering its HID calls from one plain
 * struct. A test fills in the FakeWorld, the link reaches it through FakeHidSystem, and the test
 * then reads back what was opened, written and closed. The system and every connection it opens
 * hold a reference to the same world, so all connections share one log and one input queue, and
 * the world must outlive them. Changes to the world between two calls take effect at the next
 * call.
 */
#pragma once
// A fake HID system for the hidapi backend: interfaces with descriptors and access rights,
// connections that record what is written and hand out scripted input, and a fixture that
// plugs in one composite foot switch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DescriptorSamples.h"
#include "device/HidapiDeviceLink.h"

namespace kelvora::test {

// The defaults describe a system that works: access is granted, opens succeed, writes take all
// bytes and reads time out.
struct FakeWorld {
    struct Interface {
        HidInterfaceInfo info;
        std::optional<std::vector<std::uint8_t>> descriptor;
        int accessError = 0;
        bool openFails = false;
        std::string usbPath;  // empty: not on USB
        std::string physicalPath;
    };
    std::vector<Interface> interfaces;
    std::vector<std::string> opened;
    std::vector<std::vector<std::uint8_t>> written;
    int writeResult = -2;                  // -2: all bytes
    std::deque<std::vector<std::uint8_t>> input;  // empty entry: a timeout; missing: timeouts
    bool readError = false;
    std::vector<int> readTimeouts;
    std::size_t lastReadCapacity = 0;
    int closed = 0;
};

class FakeConnection final : public HidConnection {
public:
    explicit FakeConnection(FakeWorld& world) : world_(world) {}
    // Closing is the connection's destruction, so this count shows whether the link let go of it.
    ~FakeConnection() override { ++world_.closed; }

    int Write(const std::uint8_t* data, std::size_t length) override
    {
        // Logged before the result is chosen, so a write scripted to fail appears here too.
        world_.written.emplace_back(data, data + length);
        return world_.writeResult == -2 ? static_cast<int>(length) : world_.writeResult;
    }
    int Read(std::uint8_t* data, std::size_t length, int timeoutMs) override
    {
        world_.readTimeouts.push_back(timeoutMs);
        world_.lastReadCapacity = length;
        // An error goes before any waiting input and leaves the queue as it is.
        if (world_.readError) return -1;
        if (world_.input.empty()) return 0;
        const std::vector<std::uint8_t> report = world_.input.front();
        world_.input.pop_front();
        // A report longer than the buffer is cut and its rest is lost, since it has already left
        // the queue: 64 bytes read with room for 9 give 9, and the next read takes the next entry.
        const std::size_t n = std::min(report.size(), length);
        std::copy_n(report.begin(), n, data);
        return static_cast<int>(n);
    }

private:
    FakeWorld& world_;
};

class FakeHidSystem final : public HidSystem {
public:
    explicit FakeHidSystem(FakeWorld& world) : world_(world) {}

    std::vector<HidInterfaceInfo> Enumerate(std::uint16_t vendorId, std::uint16_t productId) override
    {
        std::vector<HidInterfaceInfo> found;
        if (vendorId != DEVICE_VENDOR_ID || productId != DEVICE_PRODUCT_ID) return found;
        for (const auto& i : world_.interfaces) found.push_back(i.info);
        return found;
    }
    std::optional<std::vector<std::uint8_t>> ReportDescriptor(const std::string& path) override
    {
        const auto* i = Find(path);
        // An unknown path and an interface whose descriptor is unset look the same to the caller.
        return i ? i->descriptor : std::nullopt;
    }
    int AccessError(const std::string& path) override
    {
        const auto* i = Find(path);
        return i ? i->accessError : ENOENT;
    }
    std::unique_ptr<HidConnection> Open(const std::string& path) override
    {
        // Refused opens are logged as well, so tests can see every path that was tried.
        world_.opened.push_back(path);
        const auto* i = Find(path);
        if (i == nullptr || i->openFails || i->accessError != 0) return nullptr;
        return std::make_unique<FakeConnection>(world_);
    }
    std::string UsbPath(const std::string& path) override
    {
        const auto* i = Find(path);
        return i ? i->usbPath : std::string();
    }
    std::string PhysicalPath(const std::string& path) override
    {
        const auto* i = Find(path);
        return i ? i->physicalPath : std::string();
    }

private:
    // The pointer goes into the world's vector, so it is looked up anew for each call and not
    // kept.
    const FakeWorld::Interface* Find(const std::string& path) const
    {
        for (const auto& i : world_.interfaces) {
            if (i.info.path == path) return &i;
        }
        return nullptr;
    }
    FakeWorld& world_;
};

class HidapiLink : public ::testing::Test {
protected:
    HidapiLink() : link(std::make_unique<FakeHidSystem>(world)) {}

    void PlugFootSwitch(std::vector<std::uint8_t> vendorDescriptor = kVendorEightByEight)
    {
        // Replaces whatever was plugged in. The keyboard interface comes first, so a link that
        // simply took the first one would open the wrong node.
        world.interfaces = {{{"/dev/hidraw3", 0, 0x01}, kBootKeyboard, 0, false, "", ""},
                            {{"/dev/hidraw4", 1, 0xFF00}, std::move(vendorDescriptor), 0, false, "", ""}};
    }
    DeviceHandle Open() { return link.OpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID); }
    OpenOutcome TryOpen() { return link.TryOpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID); }

    // Must stay above link: it is then built before the link that refers to it and destroyed after
    // it.
    FakeWorld world;
    HidapiDeviceLink link;
};

}  // namespace kelvora::test
