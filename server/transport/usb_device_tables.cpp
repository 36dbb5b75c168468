/*
 * Holds the per-slot state of the microscope and laser devices: handles, overlapped record, last
 * status page and status time, plus open counts and driver types. The two collections have the
 * same layout, so the public functions pick a slot and share the helpers. A slot number out of
 * range is ignored or answered with null, 0 or false. Status times and open counts are atomic; the
 * rest has no lock here.
 */
#include "server/transport/usb_device_tables.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/base/debug.h"
#include "platform/kernel/event.h"
#include "platform/kernel/handle_table.h"
#include "server/transport/device_slots.h"
#include "server/transport/pending_commands.h"
#include "server/transport/qx_dummy_binding.h"
#include "server/transport/usb_discovery.h"

namespace qxs {

namespace {

struct SlotTable {
    HANDLE device = nullptr;
    HANDLE second = nullptr;
    OVERLAPPED overlap{};
    BYTE lastPage[64] = {};
    std::atomic<DWORD> statusTime{0};
};

struct Tables {
    std::array<SlotTable, kDeviceSlotCount> microscope;
    std::array<SlotTable, kDeviceSlotCount> laser;
    std::atomic<int> openDevices{0};
    std::atomic<int> openLasers{0};
    // -1 stands until a caller assigns a type through the reference that MicroscopeDriverType or
    // LaserDriverType returns.
    int microscopeDriverType = -1;
    int laserDriverType = -1;
};

Tables& T()
{
    // Never deleted, so record pointers and driver type references handed out stay valid until the
    // process ends.
    static Tables& tables = *new Tables;
    return tables;
}

SlotTable* Microscope(int slot) { return IsDeviceSlot(slot) ? &T().microscope[static_cast<size_t>(slot)] : nullptr; }
SlotTable* Laser(int slot) { return IsDeviceSlot(slot) ? &T().laser[static_cast<size_t>(slot)] : nullptr; }

// Old page and time are wiped so a newly opened device does not inherit them. The previous handles
// are overwritten, not closed; closing them is up to the caller.
void SetHandles(SlotTable* s, HANDLE device, HANDLE second)
{
    if (!s) return;
    s->device = device;
    s->second = second;
    s->statusTime = 0;
    std::memset(s->lastPage, 0, sizeof s->lastPage);
}

void CloseEvent(SlotTable* s)
{
    if (IsValidHandle(s->overlap.hEvent)) CloseHandle(s->overlap.hEvent);
    s->overlap.hEvent = nullptr;
}

void CreateOverlapEvent(SlotTable* s, const char* format, int slot)
{
    // This wipes the old event handle too, so CloseEvent has to run first, as both callers do.
    s->overlap = OVERLAPPED{};
    char name[32];
    std::snprintf(name, sizeof name, format, slot);
    // An auto-reset event, initially unsignalled. Its name carries the slot, so slot 3 of the
    // microscopes gets "QX-overlap-0003" and the lasers' other prefix keeps the two collections
    // apart.
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, name);
    s->overlap.hEvent = IsValidHandle(event) ? event : nullptr;
}

int CopyPage(SlotTable* s, BYTE* buffer, int size)
{
    if (!s) return 0;
    // At most 64 bytes are copied: a size of 100 fills only the first 64. With a null buffer
    // nothing is copied, yet a valid slot still returns 1.
    if (buffer && size > 0) std::memcpy(buffer, s->lastPage, static_cast<size_t>(size < 64 ? size : 64));
    return 1;
}

bool StorePage(SlotTable* s, const BYTE* page)
{
    // True means the page changed, so a repeated page can be told from a new one. After SetHandles
    // the stored page is all zeros, so a first page of zeros counts as unchanged. `page` must have
    // 64 readable bytes.
    if (!s || std::memcmp(s->lastPage, page, 64) == 0) return false;
    std::memcpy(s->lastPage, page, 64);
    return true;
}

void AddCount(std::atomic<int>& count, int n)
{
    if (n == 0) {
        count = 0;
        return;
    }
    int current = count.load();
    // A plain atomic add could not stop at zero: a count of 1 with n = -3 becomes 0, not -2. When
    // another thread changed the count, the failed exchange reloads `current` and the sum is
    // worked out again.
    while (!count.compare_exchange_weak(current, current + n < 0 ? 0 : current + n)) {
    }
}

void CloseTable(std::array<SlotTable, kDeviceSlotCount>& table, bool withSecond)
{
    for (SlotTable& s : table) {
        if (IsValidHandle(s.device)) CloseHandle(s.device);
        s.device = nullptr;
        // Without `withSecond` the second handle is neither closed nor cleared.
        if (withSecond && IsValidHandle(s.second)) {
            CloseHandle(s.second);
            s.second = nullptr;
        }
    }
}

}  // namespace

bool IsValidHandle(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

void SetDeviceHandles(int slot, HANDLE device, HANDLE second) { SetHandles(Microscope(slot), device, second); }
void SetLaserDeviceHandles(int slot, HANDLE device, HANDLE second) { SetHandles(Laser(slot), device, second); }
HANDLE GetDeviceHandle(int slot) { return IsDeviceSlot(slot) ? Microscope(slot)->device : nullptr; }
HANDLE GetStatusHandle(int slot) { return IsDeviceSlot(slot) ? Microscope(slot)->second : nullptr; }
HANDLE GetLaserDeviceHandle(int slot) { return IsDeviceSlot(slot) ? Laser(slot)->device : nullptr; }
HANDLE GetLaserStatusHandle(int slot) { return IsDeviceSlot(slot) ? Laser(slot)->second : nullptr; }

void SetOverlapEvent(int slot, int create)
{
    SlotTable* s = Microscope(slot);
    if (!s) return;
    CloseEvent(s);
    // Any value of `create` other than 1 just closes the existing event.
    if (create == 1) CreateOverlapEvent(s, "QX-overlap-%04d", slot);
}

void SetLaserOverlapEvent(int slot, int create)
{
    SlotTable* s = Laser(slot);
    if (!s) return;
    // An earlier event is closed first here too, so a second create never loses a handle.
    CloseEvent(s);
    if (create == 1) CreateOverlapEvent(s, "QM5R-overlap-%04d", slot);
}

// The pointer leads into the table itself, so a later SetOverlapEvent changes the record its
// holder sees.
OVERLAPPED* GetOverlapRecord(int slot) { return IsDeviceSlot(slot) ? &Microscope(slot)->overlap : nullptr; }
OVERLAPPED* GetLaserOverlapRecord(int slot) { return IsDeviceSlot(slot) ? &Laser(slot)->overlap : nullptr; }

int GetStatusPacket(int slot, BYTE* buffer, int size) { return CopyPage(Microscope(slot), buffer, size); }
int GetLaserStatusPacket(int slot, BYTE* buffer, int size) { return CopyPage(Laser(slot), buffer, size); }
bool StoreStatusPage(int slot, const BYTE* page) { return StorePage(Microscope(slot), page); }
bool StoreLaserStatusPage(int slot, const BYTE* page) { return StorePage(Laser(slot), page); }

DWORD GetStatusTime(int slot) { return IsDeviceSlot(slot) ? Microscope(slot)->statusTime.load() : 0; }
DWORD GetLaserStatusTime(int slot) { return IsDeviceSlot(slot) ? Laser(slot)->statusTime.load() : 0; }
void SetStatusTime(int slot, DWORD tick)
{
    if (IsDeviceSlot(slot)) Microscope(slot)->statusTime = tick;
}
void SetLaserStatusTime(int slot, DWORD tick)
{
    if (IsDeviceSlot(slot)) Laser(slot)->statusTime = tick;
}

void AddOpenDeviceCount(int n) { AddCount(T().openDevices, n); }
int GetOpenDeviceCount() { return T().openDevices; }
void AddOpenLaserCount(int n) { AddCount(T().openLasers, n); }
int GetOpenLaserCount() { return T().openLasers; }

int& MicroscopeDriverType() { return T().microscopeDriverType; }
int& LaserDriverType() { return T().laserDriverType; }

// Handles and events are forgotten here, not closed, so whatever is still open has to be closed
// before. The open counts and driver types keep their values, while the enumeration maps,
// bad-reply counts and simulator binding are reset along with the slots.
void ResetDeviceTables()
{
    for (auto* table : {&T().microscope, &T().laser})
        for (SlotTable& s : *table) {
            s.device = nullptr;
            s.second = nullptr;
            s.overlap = OVERLAPPED{};
            std::memset(s.lastPage, 0, sizeof s.lastPage);
            s.statusTime = 0;
        }
    ResetEnumerationMaps();
    ResetBadReplyCounts();
    ResetQxDummyBinding();
}

void CloseDeviceHandle()
{
    OutputDebugStringA("CloseDeviceHandle start\n");
    // Second handles are closed only for driver type 2, so the type must still be set when this
    // runs. Cleared handles make a repeated call harmless.
    CloseTable(T().microscope, MicroscopeDriverType() == 2);
    CloseTable(T().laser, LaserDriverType() == 2);
    OutputDebugStringA("CloseDeviceHandle end\n");
}

}  // namespace qxs
