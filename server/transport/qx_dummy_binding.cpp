/*
 * Loads the simulator library, keeps its entry points in one shared record and passes packets,
 * polls and page reads through them. Callers hand in the result of LoadQxDummy as `loaded`. Each
 * operation copies what it needs from the record under the lock and calls the library after
 * releasing it. The library answers 0 for success, which the operations turn into 1.
 */
#include "server/transport/qx_dummy_binding.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/base/clock.h"
#include "platform/base/errors.h"
#include "platform/module/library_loader.h"
#include "server/log/debug_log.h"
#include "server/transport/qx_dummy_binding_failure.h"
#include "server/transport/usb_device_tables.h"

namespace qxs {

namespace {

using PacketExport = int (*)(BYTE*);
using ShowExport = int (*)(void*, int);

struct Binding {
    std::mutex lock;
    HMODULE module = nullptr;
    int loads = 0;
    PacketExport send = nullptr;
    PacketExport receive = nullptr;
    PacketExport eventData = nullptr;
    ShowExport show = nullptr;
    QxDummyTimings timings;
    std::function<void(BYTE*)> sendHook;
};

Binding& B()
{
    static Binding& binding = *new Binding;
    return binding;
}

// The member pointer selects which entry point to copy, so one locked read serves Send, Receive
// and GetEventData.
PacketExport Entry(PacketExport Binding::*entry)
{
    std::lock_guard<std::mutex> guard(B().lock);
    return B().*entry;
}

QxDummyTimings Timings()
{
    std::lock_guard<std::mutex> guard(B().lock);
    return B().timings;
}

// Returned by value: the copy stays callable even if SetQxDummySendHook replaces the stored hook
// meanwhile.
std::function<void(BYTE*)> SendHook()
{
    std::lock_guard<std::mutex> guard(B().lock);
    return B().sendHook;
}

}  // namespace

int LoadQxDummy()
{
    // The simulator's attach runs inside the load: outside the lock.
    HMODULE module = LoadLibraryA("QxDummy.dll");
    // Said once: every connect tries again.
    static std::atomic<bool> reported{false};
    // The exchange runs only after a failed load, so a success does not use up the single report.
    if (!module && !reported.exchange(true))
        WriteDebugLog("LoadQxDummy", DescribeLoadFailure("QxDummy.dll", GetLastError()).c_str(), 3, 0);
    PacketExport send = nullptr, receive = nullptr, eventData = nullptr;
    ShowExport show = nullptr;
    if (module) {
        send = reinterpret_cast<PacketExport>(GetProcAddress(module, "Send"));
        receive = reinterpret_cast<PacketExport>(GetProcAddress(module, "Receive"));
        eventData = reinterpret_cast<PacketExport>(GetProcAddress(module, "GetEventData"));
        show = reinterpret_cast<ShowExport>(GetProcAddress(module, "ShowQxDummyGui"));
    }
    std::lock_guard<std::mutex> guard(B().lock);
    // Counted before the failure return, so a failed load needs its FreeQxDummy as well.
    ++B().loads;
    B().module = module;
    if (!module) return 0;
    B().send = send;
    B().receive = receive;
    B().eventData = eventData;
    B().show = show;
    return send && receive && eventData ? 1 : 0;
}

void FreeQxDummy()
{
    std::lock_guard<std::mutex> guard(B().lock);
    // After two loads the first release leaves 1 and returns; the second reaches 0 and clears the
    // entry points. A surplus release would give -1, so the count is put back to 0.
    if (--B().loads > 0) return;
    B().loads = 0;
    B().module = nullptr;
    B().send = B().receive = B().eventData = nullptr;
    B().show = nullptr;
}

int SendToQxDummy(int loaded, BYTE* packet)
{
    if (!loaded) return 0;
    PacketExport send = Entry(&Binding::send);
    if (!send) return 0;
    // The hook changes a copy: the caller's packet stays the one it built.
    BYTE copy[64];  // a packet
    // With a hook set, 64 bytes are read from `packet`. The copy is declared outside this block
    // because send still uses it afterwards.
    if (const std::function<void(BYTE*)> hook = SendHook()) {
        std::memcpy(copy, packet, sizeof copy);
        hook(copy);
        packet = copy;
    }
    return send(packet) == 0 ? 1 : 0;
}

void SetQxDummySendHook(std::function<void(BYTE*)> hook)
{
    std::lock_guard<std::mutex> guard(B().lock);
    B().sendHook = std::move(hook);
}

int ReceiveFromQxDummy(int loaded, BYTE* buffer, DWORD maxWaitMs)
{
    if (!loaded) return 0;
    const QxDummyTimings timings = Timings();
    const DWORD start = GetTickCount();
    // Receive is asked at least once, even with `maxWaitMs` 0, since the time is checked after the
    // call. With the default timings the pauses add up to at most 1999 x 50 ms, about 100 seconds.
    // The unsigned tick difference stays right when the counter wraps.
    for (int call = 1; call <= timings.pollCalls; ++call) {
        // Fetched anew on each pass, so clearing the entry points ends a running poll.
        PacketExport receive = Entry(&Binding::receive);
        if (!receive) return 0;
        if (receive(buffer) == 0) return 1;
        if (GetTickCount() - start >= maxWaitMs) return 0;
        if (call < timings.pollCalls) Sleep(timings.pollIntervalMs);
    }
    return 0;
}

int GetEventDataFromQxDummy(int loaded, BYTE* buffer)
{
    if (!loaded) return 0;
    Sleep(Timings().pageDelayMs);
    PacketExport eventData = Entry(&Binding::eventData);
    if (!eventData || eventData(buffer) != 0) return 0;
    const DWORD now = GetTickCount();
    SetStatusTime(0, now);
    SetLaserStatusTime(0, now);
    return 1;
}

int CallShowQxDummyGui(int loaded, void* ownerWindow, int show)
{
    if (!loaded) return 0;
    ShowExport entry;
    {
        std::lock_guard<std::mutex> guard(B().lock);
        entry = B().show;
    }
    return entry && entry(ownerWindow, show) == 0 ? 1 : 0;
}

// Until a later load sets the entry points again, the operations return 0 even for callers that
// still hold a `loaded` of 1.
void ResetQxDummyBinding()
{
    std::lock_guard<std::mutex> guard(B().lock);
    B().module = nullptr;
    B().send = B().receive = B().eventData = nullptr;
    B().show = nullptr;
}

int QxDummyLoadCount()
{
    std::lock_guard<std::mutex> guard(B().lock);
    return B().loads;
}

void SetQxDummyTimings(const QxDummyTimings& timings)
{
    std::lock_guard<std::mutex> guard(B().lock);
    B().timings = timings;
}

}  // namespace qxs
