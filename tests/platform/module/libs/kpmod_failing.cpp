// Test library whose attach fails.
#include <atomic>

#include "platform/module/module_entry.h"

namespace {

std::atomic<int> g_attaches{0};

BOOL Entry(HMODULE, DWORD reason)
{
    // The attempt is counted even though the hook then refuses it with FALSE; other reasons get
    // TRUE.
    if (reason == DLL_PROCESS_ATTACH) ++g_attaches;
    return reason == DLL_PROCESS_ATTACH ? FALSE : TRUE;
}

}  // namespace

KP_MODULE_ENTRY(Entry);

extern "C" KP_API int FailingAttaches() { return g_attaches.load(); }
