#pragma once
// The seam for the pauses between reports: a real sleep in the program, recorded in tests.
#include <chrono>
#include <thread>

namespace kelvora {

class Pauser {
public:
    virtual ~Pauser() = default;
    virtual void Pause(int milliseconds) = 0;
};

class SleepingPauser final : public Pauser {
public:
    void Pause(int milliseconds) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
};

}  // namespace kelvora
