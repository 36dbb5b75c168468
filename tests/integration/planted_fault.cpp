/*
 * Maps a fault's name to a short piece of code that commits it and returns true once that code has
 * run. The volatile accesses keep the compiler from dropping the very operation a sanitizer must
 * see.
 */
#include "tests/integration/planted_fault.h"

#include <climits>
#include <cstdlib>
#include <thread>

namespace kp::testing {

namespace {
void* volatile g_lost = nullptr;
int g_raced = 0;
volatile int g_read = 0;
}  // namespace

bool PlantFault(const std::string& kind)
{
    if (kind == "leak") {
        g_lost = std::malloc(4242);
        // Overwriting the only pointer to the block makes it unreachable by the exit.
        g_lost = nullptr;
        return true;
    }
    if (kind == "use-after-free") {
        int* volatile freed = new int(1);
        delete freed;
        g_read = *freed;
        return true;
    }
    if (kind == "undefined") {
        volatile int most = INT_MAX;
        volatile int over = most + 1;
        (void)over;
        return true;
    }
    if (kind == "race") {
        // Thread starts order each writer after this thread, never the two writers.
        std::thread one([] { g_raced = 1; });
        std::thread two([] { g_raced = 2; });
        one.join();
        two.join();
        return true;
    }
    return false;
}

}  // namespace kp::testing
