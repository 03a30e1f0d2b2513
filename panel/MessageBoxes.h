#pragma once
// The seam for message boxes. The program shows real dialogs; tests script the answers and
// record what was shown.
#include <string>

namespace kelvora {

enum class MessageIcon { None, Error, Warning };
enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

struct MessageRequest {
    std::string text;
    std::string caption;  // empty: the application's name
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;

    bool operator==(const MessageRequest&) const = default;
};

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual MessageAnswer Show(const MessageRequest& request) = 0;
};

}  // namespace kelvora
