// The server's binding to the simulator library that serves device slot 0 of both collections:
// one load count for the microscope and the laser device of slot 0, four entry points, and thin
// operations that the devices call where they would use the USB transport.
//
// The library is loaded by its name through the layer's search (never the current directory)
// and never unloaded: its last unload would stop its threads and save its settings while a
// device of slot 0 may still call it. One lock guards the count and the entry points; it is
// never held while the simulator runs.
#pragma once

#include <functional>

#include "platform/base/types.h"

namespace qxs {

// 1 when "QxDummy.dll" is loaded and Send, Receive and GetEventData were found; the load
// count grows by one in every case.
int LoadQxDummy();
// Drops one load; the last one clears the entry points (the library stays mapped).
void FreeQxDummy();
// Each returns 0 without a call when `loaded` is 0.
int SendToQxDummy(int loaded, BYTE* packet);
// Polls Receive until it answers 0 (see SetQxDummyTimings); 0 when no reply came. The poll also
// stops once `maxWaitMs` have passed, so a caller can bound its own total wait.
int ReceiveFromQxDummy(int loaded, BYTE* buffer, DWORD maxWaitMs = 0xFFFFFFFFu);
// Waits the page delay first; on success stamps slot 0 in both status-time tables.
int GetEventDataFromQxDummy(int loaded, BYTE* buffer);
// 0 when the library has no ShowQxDummyGui.
int CallShowQxDummyGui(int loaded, void* ownerWindow, int show);

// The start-up reset: handle and entry points cleared, the load count kept.
void ResetQxDummyBinding();
int QxDummyLoadCount();

// The reply poll's interval and number of calls, and the pause before a page read.
struct QxDummyTimings {
    DWORD pollIntervalMs = 50;
    int pollCalls = 2000;
    DWORD pageDelayMs = 100;
};
void SetQxDummyTimings(const QxDummyTimings& timings);

// Tests: sees each packet on its way to the simulator, as a copy it may change, so that a test
// can make the simulator meet a command the server never built. Null removes it.
void SetQxDummySendHook(std::function<void(BYTE*)> hook);

}  // namespace qxs
