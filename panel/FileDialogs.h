#pragma once
// The seam for file dialogs. The program asks the user with a real dialog; tests script the
// answers and record what was asked.
#include <optional>
#include <string>
#include <vector>

namespace kelvora {

enum class FilePurpose { Open, Save };

struct FileRequest {
    FilePurpose purpose = FilePurpose::Open;
    std::string caption;
    std::vector<std::string> filters;  // "Name (*.ext)", the first one selected
    std::string defaultSuffix;         // added to a saved name that has none, e.g. "json"

    bool operator==(const FileRequest&) const = default;
};

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The path the user chose (UTF-8), or nothing when they cancelled.
    virtual std::optional<std::string> Ask(const FileRequest& request) = 0;
};

}  // namespace kelvora
