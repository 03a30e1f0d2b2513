#pragma once
// The kernel's side of /dev/uhid for kelvora-virtual-footswitch's event loop on the host: one
// socket pair per kernel device (one message per event, as uhid has it), played by the test.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Hex.h"
#include "tools/virtual-footswitch/VirtualFootSwitch.h"

namespace kelvora::vfs {

constexpr int kEventWaitMs = 10000;  // only bounds a hang; never reached when things work

// The kernel's ends of the three /dev/uhid descriptors, the writing end of the pedal commands,
// and the program's loop on a thread.
class FakeKernel {
public:
    FakeKernel()
    {
        ::signal(SIGPIPE, SIG_IGN);  // a closed socket pair must fail a write, not end the test
        ok_ = ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, keyboard_) == 0 &&
              ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, config_) == 0 &&
              ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, mouse_) == 0 &&
              ::pipe2(stop_, O_CLOEXEC) == 0 && ::pipe2(commands_, O_CLOEXEC | O_NONBLOCK) == 0;
    }

    ~FakeKernel()
    {
        if (thread_.joinable()) {
            RequestStop();
            thread_.join();
        }
        for (int fd : {keyboard_[0], keyboard_[1], config_[0], config_[1], mouse_[0], mouse_[1], stop_[0], stop_[1],
                       commands_[0], commands_[1]}) {
            if (fd >= 0) ::close(fd);
        }
    }

    void Start(Settings settings)
    {
        ASSERT_TRUE(ok_);
        footSwitch_ = std::make_unique<VirtualFootSwitch>(std::move(settings), [this](const std::string& line) {
            std::lock_guard lock(logMutex_);
            log_.push_back(line);
        });
        std::string error;
        ASSERT_TRUE(footSwitch_->LoadState(&error)) << error;
        thread_ = std::thread([this] {
            end_ = footSwitch_->Run({keyboard_[1], config_[1], mouse_[1]}, stop_[0], commands_[0]);
        });
    }

    // Start, then the three interfaces created and started as the kernel would.
    void StartAndAttach(Settings settings)
    {
        Start(std::move(settings));
        ExpectEvent(keyboard_[0], UHID_CREATE2);
        Send(keyboard_[0], Started());
        ExpectEvent(config_[0], UHID_CREATE2);
        Send(config_[0], Started());
        ExpectEvent(mouse_[0], UHID_CREATE2);
        Send(mouse_[0], Started());
    }

    static uhid_event Started()
    {
        uhid_event event{};
        event.type = UHID_START;
        return event;
    }

    void Send(int fd, const uhid_event& event) { ASSERT_TRUE(WriteEvent(fd, event)); }

    // Writes `hex` as the host's write to the hidraw node, as uhid passes it on.
    void SendOutput(const std::string& hex)
    {
        const std::vector<std::uint8_t> bytes = kelvora::test::Bytes(hex);
        uhid_event event{};
        event.type = UHID_OUTPUT;
        std::copy(bytes.begin(), bytes.end(), event.u.output.data);
        event.u.output.size = static_cast<std::uint16_t>(bytes.size());
        event.u.output.rtype = UHID_OUTPUT_REPORT;
        Send(config_[0], event);
    }

    std::optional<uhid_event> Next(int fd, int timeoutMs = kEventWaitMs)
    {
        pollfd poller{fd, POLLIN, 0};
        if (::poll(&poller, 1, timeoutMs) != 1) return std::nullopt;
        uhid_event event;
        if (ReadEvent(fd, event) != 1) return std::nullopt;
        return event;
    }

    uhid_event ExpectEvent(int fd, std::uint32_t type)
    {
        const std::optional<uhid_event> event = Next(fd);
        EXPECT_TRUE(event.has_value()) << "no event where type " << type << " was due";
        if (!event) return uhid_event{};
        EXPECT_EQ(event->type, type);
        return *event;
    }

    // The payload of the next input report.
    std::string ExpectInput()
    {
        const uhid_event event = ExpectEvent(config_[0], UHID_INPUT2);
        EXPECT_EQ(event.u.input2.size, 8u);
        return kelvora::test::Hex(std::vector<std::uint8_t>(event.u.input2.data, event.u.input2.data + 8));
    }

    // Returns once every event sent on the configuration interface before has been handled:
    // events on one descriptor are handled in order, and a report request is always answered.
    void Sync()
    {
        uhid_event request{};
        request.type = UHID_GET_REPORT;
        request.u.get_report.id = 9999;
        Send(config_[0], request);
        while (std::optional<uhid_event> event = Next(config_[0])) {
            if (event->type == UHID_GET_REPORT_REPLY && event->u.get_report_reply.id == 9999) return;
            unsynced_.push_back(*event);
        }
        ADD_FAILURE() << "no answer to the report request";
    }

    void RequestStop()
    {
        const char byte = 1;
        ASSERT_EQ(::write(stop_[1], &byte, 1), 1);
    }

    RunEnd Join()
    {
        thread_.join();
        return end_;
    }

    // Stops, expects the three devices destroyed and returns every config event seen before.
    std::vector<uhid_event> StopAndCollect()
    {
        RequestStop();
        std::vector<uhid_event> seen = std::move(unsynced_);
        while (std::optional<uhid_event> event = Next(config_[0])) {
            if (event->type == UHID_DESTROY) break;
            seen.push_back(*event);
        }
        ExpectEvent(keyboard_[0], UHID_DESTROY);
        ExpectEvent(mouse_[0], UHID_DESTROY);
        EXPECT_EQ(Join(), RunEnd::Stopped);
        return seen;
    }

    std::vector<std::string> Log()
    {
        std::lock_guard lock(logMutex_);
        return log_;
    }

    int keyboard() const { return keyboard_[0]; }
    int config() const { return config_[0]; }
    int mouse() const { return mouse_[0]; }
    // Writes pedal command lines as a FIFO's writer would.
    void SendCommands(const std::string& lines)
    {
        ASSERT_EQ(::write(commands_[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    }
    void CloseConfig()
    {
        ::close(config_[0]);
        config_[0] = -1;
    }
    VirtualFootSwitch& footSwitch() { return *footSwitch_; }

private:
    bool ok_ = false;
    int keyboard_[2] = {-1, -1};  // [0] the kernel's end (the test), [1] the program's
    int config_[2] = {-1, -1};
    int mouse_[2] = {-1, -1};
    int commands_[2] = {-1, -1};  // [0] the program reads the pedal commands, [1] the test writes
    int stop_[2] = {-1, -1};
    std::unique_ptr<VirtualFootSwitch> footSwitch_;
    std::thread thread_;
    RunEnd end_ = RunEnd::Failed;
    std::mutex logMutex_;
    std::vector<std::string> log_;
    std::vector<uhid_event> unsynced_;  // what Sync passed over
};

}  // namespace kelvora::vfs
