#pragma once
// One writer at a time across the browser's tabs and windows: the Web Locks API's lock of the
// foot switch (navigator.locks, put at Module.kelvoraLock by web/page/core.js), held from the
// first report of a transfer sequence to its last, as the desktop programs hold DeviceLock.
#include <memory>
#include <string>
#include <string_view>

namespace kelvora::web {

// How long a tab waits for another to finish before it gives up (as long as DeviceLock waits).
inline constexpr int kTabLockPatienceMs = 10000;

// What the page shows while it waits for another tab.
inline constexpr std::string_view kTabLockWaitingText = "Waiting for another tab or window using the foot switch\u2026";
// Why nothing was sent when the wait ran out; the panel's retry question follows it.
inline constexpr std::string_view kTabLockBusyText =
    "Another tab or window has been using the foot switch for 10 s; nothing was sent.\nPlease try again.";

class TabLock {
public:
    // The lock, or null when another tab held it for the whole of the patience.
    static std::unique_ptr<TabLock> Take();
    ~TabLock();  // releases it
    TabLock(const TabLock&) = delete;
    TabLock& operator=(const TabLock&) = delete;

private:
    TabLock() = default;
};

}  // namespace kelvora::web
