#pragma once
// The words for a file refused for its size, the same wherever a file is read: the command line,
// the panel and the page.
#include <cstddef>
#include <string>
#include <string_view>

namespace kelvora {

// "NAME: larger than MAX bytes"
inline std::string TooLargeText(std::string_view name, std::size_t maxBytes)
{
    return std::string(name) + ": larger than " + std::to_string(maxBytes) + " bytes";
}

}  // namespace kelvora
