// Test library: its detach lingers, so a load of the module during the detach can be observed.
#include <unistd.h>

#include <atomic>

#include "platform/module/module_entry.h"

namespace {

std::atomic<bool> g_inDetach{false};
std::atomic<bool> g_attachDuringDetach{false};
std::atomic<int> g_attaches{0};

BOOL Entry(HMODULE, DWORD reason)
{
    if (reason == DLL_PROCESS_ATTACH) {
        if (g_inDetach.load()) g_attachDuringDetach = true;
        ++g_attaches;
    } else if (reason == DLL_PROCESS_DETACH) {
        g_inDetach = true;
        // Long enough for a concurrent load to reach the attach, bounded either way.
        for (int i = 0; i < 500 && !g_attachDuringDetach.load(); ++i) usleep(1000);
        g_inDetach = false;
    }
    return TRUE;
}

}  // namespace

KP_MODULE_ENTRY(Entry);

extern "C" {
KP_API bool SlowInDetach() { return g_inDetach.load(); }
KP_API bool SlowAttachDuringDetach() { return g_attachDuringDetach.load(); }
KP_API int SlowAttaches() { return g_attaches.load(); }
}
