/*
 * Takes the page's lock through JavaScript and ties it to an object whose destruction releases it;
 * a page without Module.kelvoraLock counts as having taken it.
 */
#include "web/core/TabLock.h"

#include <emscripten.h>

namespace kelvora::web {

namespace {

// clang-format off
EM_ASYNC_JS(int, LockTake, (int patienceMs, const char* waitingText), {
    if (!Module.kelvoraLock) return 1;
    return (await Module.kelvoraLock.take(patienceMs, UTF8ToString(waitingText))) ? 1 : 0;
});

EM_JS(void, LockRelease, (), {
    if (Module.kelvoraLock) Module.kelvoraLock.release();
});
// clang-format on

}  // namespace

std::unique_ptr<TabLock> TabLock::Take()
{
    // A string_view promises no terminating zero, which UTF8ToString relies on.
    const std::string waiting(kTabLockWaitingText);
    if (!LockTake(kTabLockPatienceMs, waiting.c_str())) return nullptr;
    return std::unique_ptr<TabLock>(new TabLock);
}

TabLock::~TabLock() { LockRelease(); }

}  // namespace kelvora::web
