#pragma once
// The foot switch's keyboard and mouse interfaces, opened to read what its pedals send: the input
// reports as they come, with each interface's report descriptor to decode them by.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "footswitch/PedalInterface.h"

namespace kelvora {

struct PedalInputInterface {
    using Kind = PedalInterface;
    Kind kind = Kind::Keyboard;
    std::vector<std::uint8_t> descriptor;  // its report descriptor
    std::string node;                      // its device node, or a name for the emulated one
};

// Why the pedals' input cannot be opened: the reason in words, for the user, and its kind, which
// callers decide by (the words differ from backend to backend).
struct PedalInputError {
    enum class Kind {
        NoFootSwitch,  // none is attached, or not the one chosen
        CannotOpen,    // one is there, but its keyboard and mouse cannot be read
    };
    Kind kind = Kind::CannotOpen;
    std::string text;
};

// The error of a backend that finds no foot switch: `choice` is the node or USB path chosen, empty
// when any foot switch would do.
inline PedalInputError NoFootSwitchError(const std::string& choice)
{
    return {PedalInputError::Kind::NoFootSwitch,
            choice.empty() ? "no foot switch is attached" : "no foot switch at " + choice};
}

class PedalInput {
public:
    virtual ~PedalInput() = default;
    virtual const std::vector<PedalInputInterface>& Interfaces() const = 0;
    // Waits up to `timeoutMs` for the next input report of any interface. 1: a report, with
    // `which` its interface's index and `bytes` the report as the interface delivers it (the
    // report id first when the descriptor numbers reports); 0: none came; -1: the foot switch
    // is gone.
    virtual int Read(std::size_t& which, std::vector<std::uint8_t>& bytes, int timeoutMs) = 0;
};

// Which kind of interface a report descriptor describes: one with keyboard keys is a keyboard,
// one with buttons a mouse; nullopt-like false for neither.
bool PedalInputKindOf(const std::vector<std::uint8_t>& descriptor, PedalInputInterface::Kind* kind);

}  // namespace kelvora
