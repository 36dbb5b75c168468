// Test library linked into the test program: attached on first use of an export.
#include <unistd.h>

#include <atomic>
#include <fstream>

#include "platform/fs/known_folders.h"
#include "platform/module/module_entry.h"

namespace {

std::atomic<int> g_attaches{0};

BOOL Entry(HMODULE, DWORD reason)
{
    if (reason == DLL_PROCESS_ATTACH) {
        usleep(20000);  // widens the window for callers racing to the first use
        ++g_attaches;
    } else if (reason == DLL_PROCESS_DETACH) {
        std::ofstream(kp::fs::AppDataDir() + "/exit.log", std::ios::app) << "linked detach\n";
    }
    return TRUE;
}

}  // namespace

KP_MODULE_ENTRY(Entry);

extern "C" {
KP_API int LinkedUse()
{
    KP_MODULE_USE();
    return g_attaches.load();
}
KP_API int LinkedAttachesSoFar() { return g_attaches.load(); }
}
