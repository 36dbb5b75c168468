// A small simulator stand-in: no ShowQxDummyGui, a Receive that never has a reply due, and a
// status page always at hand. It counts the Receive calls and the packets sent, and keeps the
// last packet sent and the selector byte of the last Receive.
#include <cstdint>
#include <cstring>

#define STAND_IN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int g_receiveCalls = 0;
int g_receiveSelector = -1;
int g_sends = 0;
uint8_t g_lastSent[64] = {};
}  // namespace

STAND_IN_EXPORT int Send(uint8_t* packet)
{
    ++g_sends;
    std::memcpy(g_lastSent, packet, sizeof g_lastSent);
    return 0;
}

STAND_IN_EXPORT int Receive(uint8_t* reply)
{
    ++g_receiveCalls;
    g_receiveSelector = reply[0];
    return 1;
}

STAND_IN_EXPORT int GetEventData(uint8_t* page)
{
    std::memset(page, 0, 64);
    page[0] = '@';
    return 0;
}

STAND_IN_EXPORT int ReceiveCalls() { return g_receiveCalls; }
STAND_IN_EXPORT int ReceiveSelector() { return g_receiveSelector; }
STAND_IN_EXPORT int Sends() { return g_sends; }
STAND_IN_EXPORT void LastSent(uint8_t* packet) { std::memcpy(packet, g_lastSent, sizeof g_lastSent); }
