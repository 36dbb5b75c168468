// A small simulator stand-in: no ShowQxDummyGui, a Receive that never has a reply due, and a
// status page always at hand. It counts the Receive calls.
#include <cstdint>
#include <cstring>

#define STAND_IN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int g_receiveCalls = 0;
}

STAND_IN_EXPORT int Send(uint8_t*) { return 0; }

STAND_IN_EXPORT int Receive(uint8_t*)
{
    ++g_receiveCalls;
    return 1;
}

STAND_IN_EXPORT int GetEventData(uint8_t* page)
{
    std::memset(page, 0, 64);
    page[0] = '@';
    return 0;
}

STAND_IN_EXPORT int ReceiveCalls() { return g_receiveCalls; }
