#pragma once
// Message boxes shown as real dialogs.
#include "panel/MessageBoxes.h"

namespace kelvora {

class QtMessageBoxes final : public MessageBoxes {
public:
    // Shows the box modally and returns the user's answer. An empty caption shows the
    // application's name; closing a Yes/No box without choosing counts as No.
    MessageAnswer Show(const MessageRequest& request) override;
};

}  // namespace kelvora
