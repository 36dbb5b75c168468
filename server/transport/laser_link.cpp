/*
 * Gives a laser slot one set of calls over two transports, by a function table chosen in Bind and
 * a small state that the table's functions read and change. Open fills the state and, on USB, the
 * slot's handle table; Send, Receive and StatusPage work from these, and Close empties them. A
 * status thread sits in WaitForPages and is called back for each announced page, which it can then
 * fetch with StatusPage. Open does not count the port: the caller adds it with CountOpened, and
 * Close takes it off again.
 */
#include "server/transport/laser_link.h"

#include <cstring>

#include "platform/base/clock.h"
#include "platform/kernel/kernel.h"
#include "server/transport/qx_dummy_binding.h"
#include "server/transport/usb_device_tables.h"
#include "server/transport/usb_discovery.h"
#include "server/transport/usb_status_read.h"

namespace qxs {

// Filled by position in both tables below, so the order here and there must stay the same. The
// functions get the slot's state passed in, as they have no object of their own.
struct LaserLink::Backend {
    const char* address;
    const char* typePrefix;
    bool settableType;
    bool failedOpenIsError;
    bool (*bindDevice)(LaserSlotState& s, int device, const std::function<bool()>& available);
    int (*availability)(const LaserSlotState& s, int device);
    LinkOpen (*open)(LaserSlotState& s, int device, bool portOpen);
    bool (*isOpen)(const LaserSlotState& s);
    bool (*close)(LaserSlotState& s);
    int (*send)(LaserSlotState& s, BYTE* packet);
    int (*receive)(LaserSlotState& s, BYTE* reply);
    bool (*statusPage)(const LaserSlotState& s, BYTE* page);
    void (*waitForPages)(const LaserSlotState& s, HANDLE stop, const std::function<void()>& newPage,
                         const std::atomic<int>& running);
    int (*show)(const LaserSlotState& s, void* owner, int show);
};

namespace {

constexpr int kPacketSize = 64;
// Set by the simulator whenever its laser unit's page changes.
constexpr const char* kSimulatorPageEvent = "Vuxan_DU_RT2I_HSFB_LNIKB";

// The packet that announces the laser device to the simulator after its load.
void BuildSimulatorInitPacket(BYTE* packet)
{
    // Cleared first, so bytes 8, 9 and 12 to 63 go out as zero around the eight head bytes and the
    // two 0xFF.
    std::memset(packet, 0, kPacketSize);
    const BYTE head[] = {0x01, 0x00, 0x70, 0x00, 0x30, 0x31, 0x01, 0x00};
    std::memcpy(packet, head, sizeof head);
    packet[10] = 0xFF;
    packet[11] = 0xFF;
}

LinkOpen SimulatorOpen(LaserSlotState& s, int, bool)
{
    // An open on a loaded simulator neither loads again nor repeats the init packet, and still
    // reports Opened.
    if (!s.loaded) {
        s.loaded = LoadQxDummy();
        if (s.loaded) {
            BYTE packet[kPacketSize];
            BuildSimulatorInitPacket(packet);
            SendToQxDummy(s.loaded, packet);
        } else {
            FreeQxDummy();  // every load counts, also a failed one
        }
    }
    return s.loaded ? LinkOpen::Opened : LinkOpen::Failed;
}

void SimulatorWait(const LaserSlotState&, HANDLE stop, const std::function<void()>& newPage, const std::atomic<int>&)
{
    // The event is looked up once. If it does not exist at this point, the call waits for `stop`
    // alone and announces no pages.
    HANDLE page = OpenEventA(SYNCHRONIZE, FALSE, kSimulatorPageEvent);
    HANDLE set[2];
    DWORD count = 0;
    // The page event goes first, since a wait with several signalled objects returns the lowest
    // index; a page announced together with the stop is still delivered.
    if (page) set[count++] = page;
    set[count++] = stop;
    for (;;) {
        // Limits how often pages are taken; an event that stays set would otherwise keep a
        // processor core busy.
        Sleep(1);
        const DWORD r = WaitForMultipleObjects(count, set, FALSE, INFINITE);
        // The test of `page` matters: without a page event, `stop` sits at index 0 and also
        // returns WAIT_OBJECT_0.
        if (page && r == WAIT_OBJECT_0) {
            newPage();
            continue;
        }
        break;  // the stop event, or a failed wait: never spin
    }
    if (page) CloseHandle(page);
}

const LaserLink::Backend kLaserSimulator = {
    "QM5R DEMO",
    "Simulator_",
    true,
    false,
    [](LaserSlotState&, int, const std::function<bool()>&) { return false; },
    [](const LaserSlotState&, int) { return 1; },
    SimulatorOpen,
    [](const LaserSlotState& s) { return s.loaded != 0; },
    [](LaserSlotState& s) {
        FreeQxDummy();
        s.loaded = 0;
        return true;
    },
    [](LaserSlotState& s, BYTE* packet) { return SendToQxDummy(s.loaded, packet); },
    [](LaserSlotState& s, BYTE* reply) {
        reply[0] = 2;
        return ReceiveFromQxDummy(s.loaded, reply);
    },
    [](const LaserSlotState& s, BYTE* page) {
        // Written before the load check, so byte 0 is changed even when false is returned. The
        // rest of the page is not cleared here.
        page[0] = 'Q';
        return s.loaded && GetEventDataFromQxDummy(s.loaded, page) != 0;
    },
    SimulatorWait,
    [](const LaserSlotState& s, void* owner, int show) { return s.loaded ? CallShowQxDummyGui(s.loaded, owner, show) : 0; },
};

// The unit's handle, or one opened for the question and closed after it.
template <typename Ask>
auto WithHandle(const LaserSlotState& s, int device, Ask ask)
{
    // `ask` is also called when the open failed, so it has to test the handle itself. The slot's
    // state is left alone; a handle opened here does not become the port's.
    HANDLE handle = s.device;
    const bool own = !IsValidHandle(handle);
    if (own) handle = OpenLaserDeviceHandle(device, nullptr);
    const auto answer = ask(handle);
    if (own && IsValidHandle(handle)) CloseHandle(handle);
    return answer;
}

bool UsbBindDevice(LaserSlotState& s, int device, const std::function<bool()>& available)
{
    // Only a handle that is open and found dead is replaced; with no open handle, binding just
    // reads the driver's id.
    if (IsValidHandle(s.device) && !available()) {
        HANDLE stale = GetLaserStatusHandle(s.slot);
        // The table can hold the same handle twice. Closing it a second time could hit an
        // unrelated handle that got the same value in the meantime.
        if (IsValidHandle(stale) && stale != s.device) CloseHandle(stale);
        CloseHandle(s.device);
        HANDLE second = nullptr;
        s.device = OpenLaserDeviceHandle(device, &second);
        // Stored even when the reopen failed, so the table does not keep the closed handles.
        SetLaserDeviceHandles(s.slot, s.device, second);
    }
    // Uses the unit's handle if there is one, else opens one for the question. An id that cannot
    // be read gives -1, and the binding still succeeds.
    s.driverId = WithHandle(s, device, [](HANDLE handle) {
        DWORD id = 0;
        return IsValidHandle(handle) && GetLaserDriverDeviceId(handle, &id) ? int(id) : -1;
    });
    return true;
}

int UsbAvailability(const LaserSlotState& s, int device)
{
    return WithHandle(s, device, [](HANDLE handle) {
        if (!IsValidHandle(handle)) return 0;
        BYTE alive[8] = {};
        if (!GetDeviceAliveData(handle, alive, sizeof alive)) return -1;
        // Only the low four bits count: 0x21 means alive, 0x02 does not.
        return (alive[0] & 0x0F) == 1 ? 1 : 0;
    });
}

LinkOpen UsbOpen(LaserSlotState& s, int device, bool portOpen)
{
    // The caller's `portOpen` decides, not the handle in the state. A failed open leaves the state
    // and the slot's table as they were.
    if (portOpen) return LinkOpen::AlreadyOpen;
    HANDLE second = nullptr;
    HANDLE handle = OpenLaserDeviceHandle(device, &second);
    if (!IsValidHandle(handle)) return LinkOpen::Failed;
    s.device = handle;
    DWORD id = 0;
    s.driverId = GetLaserDriverDeviceId(handle, &id) ? int(id) : -1;
    SetLaserDeviceHandles(s.slot, handle, second);
    return LinkOpen::Opened;
}

bool UsbClose(LaserSlotState& s)
{
    // Closing both handles ends a status read the thread may be waiting in.
    HANDLE second = GetLaserStatusHandle(s.slot);
    // The second handle may equal the unit's own, which is closed once, on the next line.
    if (IsValidHandle(second) && second != s.device) CloseHandle(second);
    const BOOL closed = CloseHandle(s.device);
    s.device = INVALID_HANDLE_VALUE;
    return closed != 0;
}

void UsbWait(const LaserSlotState& s, HANDLE stop, const std::function<void()>& newPage, const std::atomic<int>& running)
{
    for (;;) {
        // Also the pause between two polls: up to 1 ms, cut short by the stop. A failed wait
        // counts as stopped, so it cannot turn into a busy loop.
        const bool stopped = WaitForSingleObject(stop, 1) != WAIT_TIMEOUT;
        if (!stopped) {
            const int r = LaserStatusFromDeviceEx(s.slot);
            if (r == kStatusNewPage) {
                // Runs on the waiting thread, so the next poll starts only after the callback
                // returns.
                newPage();
            } else if (r != kStatusNoChange) {
                if (!running) break;
                // After a failed read the thread tries again about ten times a second, and a stop
                // still ends the pause at once.
                if (WaitForSingleObject(stop, 100) != WAIT_TIMEOUT) break;
            }
        }
        // The count covers all laser slots, so this port must be counted with CountOpened before
        // the thread starts; with a count of 0 the loop ends after its first pass.
        if (stopped || GetOpenLaserCount() <= 0) break;
    }
}

const LaserLink::Backend kLaserUsb = {
    nullptr,
    "5QMR_",
    false,
    true,
    UsbBindDevice,
    UsbAvailability,
    UsbOpen,
    [](const LaserSlotState& s) { return IsValidHandle(s.device); },
    UsbClose,
    [](LaserSlotState& s, BYTE* packet) { return SendToLaserDevice(s.device, packet, kPacketSize); },
    [](LaserSlotState& s, BYTE* reply) { return ReceiveFromLaserDevice(s.device, reply, kPacketSize); },
    [](const LaserSlotState& s, BYTE* page) { return GetLaserStatusPacket(s.slot, page, kPacketSize) != 0; },
    UsbWait,
    [](const LaserSlotState&, void*, int) { return 0; },
};

}  // namespace

void LaserLink::Bind(int slot)
{
    // Only the table and the slot change. Load answer, handle and driver id stay, so an open port
    // has to be closed before the link is bound again.
    backend_ = slot == 0 ? &kLaserSimulator : &kLaserUsb;
    state_.slot = slot;
}

const LaserLink::Backend& LaserLink::Use() const { return backend_ ? *backend_ : kLaserSimulator; }

const char* LaserLink::FixedAddress() const { return Use().address; }
void LaserLink::SetOverlapEvent(int create) { SetLaserOverlapEvent(state_.slot, create); }
bool LaserLink::BindDevice(int device, const std::function<bool()>& available)
{
    return Use().bindDevice(state_, device, available);
}
int LaserLink::Availability(int device) const { return Use().availability(state_, device); }
LinkOpen LaserLink::Open(int device, bool portOpen) { return Use().open(state_, device, portOpen); }
bool LaserLink::IsOpen() const { return Use().isOpen(state_); }
void LaserLink::CountOpened() { AddOpenLaserCount(1); }

bool LaserLink::Close()
{
    const bool closed = Use().close(state_);
    // Comes after the backend's close, which still reads the second handle from this table.
    SetLaserDeviceHandles(state_.slot, nullptr, nullptr);
    // Taken off even when the handle would not close, so each Close needs one CountOpened before
    // it.
    AddOpenLaserCount(-1);
    return closed;
}

void LaserLink::ClearHandles() { SetLaserDeviceHandles(state_.slot, nullptr, nullptr); }
int LaserLink::Send(BYTE* packet) { return Use().send(state_, packet); }
int LaserLink::Receive(BYTE* reply) { return Use().receive(state_, reply); }
bool LaserLink::StatusPage(BYTE* page) { return Use().statusPage(state_, page); }
DWORD LaserLink::StatusTime() const { return GetLaserStatusTime(state_.slot); }
// Reads the slot's store directly on either transport, whereas StatusPage asks the simulator for a
// page. The buffer must hold 64 bytes.
void LaserLink::StoredPage(BYTE* page) const { GetLaserStatusPacket(state_.slot, page, kPacketSize); }

void LaserLink::WaitForPages(HANDLE stop, const std::function<void()>& newPage, const std::atomic<int>& running) const
{
    // Blocks the calling thread until the wait ends, so `stop`, `running` and the link itself must
    // outlive the call.
    Use().waitForPages(state_, stop, newPage, running);
}

int LaserLink::ShowWindow(void* owner, int show) { return Use().show(state_, owner, show); }
bool LaserLink::SettableType() const { return Use().settableType; }
const char* LaserLink::TypePrefix() const { return Use().typePrefix; }
bool LaserLink::FailedOpenIsError() const { return Use().failedOpenIsError; }

}  // namespace qxs
