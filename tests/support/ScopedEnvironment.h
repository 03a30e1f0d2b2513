/*
 * Works as an undo list: Set notes the present value before changing it, and the destructor walks
 * the notes backwards.
 */
#pragma once
// Environment variables set for a scope (unset for nullptr); what was there is put back.
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvora::test {

class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void Set(const char* name, const char* value)
    {
        const char* before = std::getenv(name);
        // Copied at once, because the setenv below may invalidate getenv's pointer.
        saved_.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnvironment()
    {
        // Newest first, so the oldest value wins: with A=1, setting 2 then 3 saves 1 and 2, and
        // restores 2, then 1.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first.c_str());
            }
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace kelvora::test
