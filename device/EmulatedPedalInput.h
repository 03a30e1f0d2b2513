#pragma once
// The emulated foot switch's keyboard and mouse interfaces: what a pressed pedal sends goes to
// every PedalInput opened on it, as the kernel hands a USB device's input reports to every
// program that has the interface open.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "device/PedalInput.h"
#include "footswitch/PedalPress.h"

namespace kelvora {

class EmulatedPedalInputs {
public:
    // A reader of both interfaces; it finds only what is sent after it was opened.
    std::unique_ptr<PedalInput> Open(const std::string& name);
    // Sends the reports to every reader.
    void Send(const std::vector<PedalInputReport>& reports);
    // The foot switch went away: every reader's next Read gives -1.
    void Unplug();
    // How many readers are still open.
    int OpenCount() const;

private:
    struct Queue {
        std::mutex mutex;
        std::condition_variable arrived;
        std::deque<PedalInputReport> reports;
        bool gone = false;
    };
    class Reader;

    mutable std::mutex mutex_;
    std::vector<std::weak_ptr<Queue>> queues_;
};

}  // namespace kelvora
