#pragma once
// File dialogs shown as real dialogs.
#include <QString>

#include "panel/FileDialogs.h"

namespace kelvora {

class QtFileDialogs final : public FileDialogs {
public:
    // Shows the dialog modally over the active window. Each dialog opens in the folder of the
    // file chosen last.
    std::optional<std::string> Ask(const FileRequest& request) override;

private:
    QString lastFolder_;
};

}  // namespace kelvora
