// Test library: its attach starts an endless thread, its detach writes exit.log in AppData.
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "platform/fs/known_folders.h"
#include "platform/module/module_entry.h"
#include "platform/module/resource_tables.h"
#include "platform/module/version_marker.h"

KP_DECLARE_VERSION();

namespace {

// Held on the heap and never deleted, so the count stays valid for the endless thread however late
// in the process's exit it still runs.
std::atomic<int>* const g_ticks = new std::atomic<int>(0);
std::atomic<int> g_attaches{0};
std::atomic<int> g_detaches{0};

void Log(const std::string& line)
{
    // Opened in append mode and closed at once with the temporary stream, so each line is flushed
    // and lands after what other libraries wrote before.
    std::ofstream(kp::fs::AppDataDir() + "/exit.log", std::ios::app) << line << "\n";
}

// Its destructor must never run: the thread below still uses the library at exit.
struct DestructorWitness {
    ~DestructorWitness() { Log("worker destructor"); }
} g_witness;

BOOL Entry(HMODULE, DWORD reason)
{
    if (reason == DLL_PROCESS_ATTACH) {
        ++g_attaches;
        // Detached because the loop never ends: a join would hang, and a joinable std::thread
        // destroyed here would call std::terminate.
        std::thread([] {
            for (;;) {
                g_ticks->fetch_add(1);
                usleep(1000);
            }
        }).detach();
    } else if (reason == DLL_PROCESS_DETACH) {
        ++g_detaches;
        Log(std::string("worker detach ticking=") + (g_ticks->load() > 0 ? "yes" : "no"));
    }
    return TRUE;
}

}  // namespace

KP_MODULE_ENTRY(Entry);

// Id 101 holds two-byte characters for the tests that cut strings; id 102 is empty and must be
// reported as absent.
KP_STRING_TABLE({100, "Worker"}, {101, "Gr\xC3\xBC\xC3\x9F" "e"}, {102, ""});

KP_MESSAGE_TABLE({0x80000006u, "Device %3 is missing.\r\nmethod[%1]:code[%2]\r\n",
                  "\xE3\x83\x87\xE3\x83\x90\xE3\x82\xA4\xE3\x82\xB9%3\xE3\x81\x8C\xE3\x81\x82\xE3\x82\x8A"
                  "\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93\xE3\x80\x82\r\n"},
                 {0xE0020001u, "The parameter is read-only.\r\n", nullptr});

extern "C" {
KP_API int WorkerTicks() { return g_ticks->load(); }
KP_API int WorkerAttaches() { return g_attaches.load(); }
KP_API int WorkerDetaches() { return g_detaches.load(); }
}
