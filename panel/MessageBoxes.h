#pragma once
// The seam for message boxes. The program shows real dialogs; tests script the answers and
// record what was shown.
#include <string>
#include <string_view>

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

// An OK box with no icon; the caption defaults to the application's name.
inline MessageRequest PlainMessage(std::string_view text, std::string_view caption = {})
{
    return {std::string(text), std::string(caption), MessageIcon::None, MessageButtons::Ok};
}

// A Yes/No box with the error icon, asking whether to try again.
inline MessageRequest RetryQuestion(std::string_view text)
{
    return {std::string(text), {}, MessageIcon::Error, MessageButtons::YesNo};
}

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual MessageAnswer Show(const MessageRequest& request) = 0;
};

}  // namespace kelvora
