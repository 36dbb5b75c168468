/*
 * Routes the calls for one microscope slot to the transport behind it, through a table of
 * functions picked when the slot is bound. Packets, page reads and windows go through that table
 * with the slot number and the simulator's load answer, while the USB handles and stored pages
 * live in tables indexed by slot. Change bits of simulator pages that other readers took are
 * collected in an atomic word and merged into the next page of the status path. Bind comes first,
 * then Open, the traffic, and Close.
 */
#include "server/transport/device_link.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/kernel/kernel.h"
#include "server/log/debug_log.h"
#include "server/transport/pending_commands.h"
#include "server/transport/qx_dummy_binding.h"
#include "server/transport/usb_device_info.h"
#include "server/transport/usb_device_tables.h"
#include "server/transport/usb_discovery.h"
#include "server/transport/usb_packet_exchange.h"
#include "server/transport/usb_status_read.h"

namespace qxs {

// Both tables below fill these fields by position, so a new or moved field has to change in both
// at once. Neighbours with the same signature, such as latest and readNow, would swap without a
// compile error.
struct DeviceLink::Backend {
    bool simulator;
    bool (*attach)(int slot, int& loaded);
    void (*detach)(int& loaded);
    bool (*isOpen)(int slot, int loaded);
    int (*send)(int slot, int loaded, BYTE* packet);
    int (*receive)(int slot, int loaded, BYTE* reply, DWORD maxWaitMs);
    bool (*latest)(int slot, int loaded, BYTE* page);
    bool (*readNow)(int slot, int loaded, BYTE* page);
    bool (*stored)(int slot, BYTE* page);
    int (*show)(int loaded, void* owner, int show);
};

namespace {

bool SimulatorPage(int, int loaded, BYTE* page)
{
    // The buffer must hold 64 bytes. It is prepared before the call, so a page that does not come
    // leaves nothing of the caller's old content behind.
    std::memset(page, 0, 64);
    page[0] = 0x40;
    return GetEventDataFromQxDummy(loaded, page) != 0;
}

const DeviceLink::Backend kSimulator = {
    true,
    [](int, int& loaded) {
        // A repeated attach keeps the library already loaded, so one detach is enough to give it
        // back.
        if (!loaded) loaded = LoadQxDummy();
        return loaded != 0;
    },
    [](int& loaded) {
        FreeQxDummy();
        loaded = 0;
    },
    [](int, int loaded) { return loaded != 0; },
    [](int, int loaded, BYTE* packet) { return SendToQxDummy(loaded, packet); },
    [](int, int loaded, BYTE* reply, DWORD maxWaitMs) {
        // The laser link puts 2 here for its replies; the two devices share one simulator and ask
        // it for different ones.
        reply[0] = 1;
        return ReceiveFromQxDummy(loaded, reply, maxWaitMs);
    },
    SimulatorPage,
    SimulatorPage,
    [](int, BYTE*) { return false; },
    [](int loaded, void* owner, int show) { return CallShowQxDummyGui(loaded, owner, show); },
};

// Each call passes the slot on or looks its handle up anew, so a handle that Open or Close puts
// into the slot's table counts from the next call on.
const DeviceLink::Backend kUsb = {
    false,
    [](int, int&) { return true; },
    [](int&) {},
    [](int slot, int) { return IsValidHandle(GetDeviceHandle(slot)); },
    [](int slot, int, BYTE* packet) { return SendToDeviceEx(slot, packet); },
    [](int slot, int, BYTE* reply, DWORD) { return ReceiveFromDeviceEx(slot, reply, 64); },
    [](int slot, int, BYTE* page) { return GetStatusPacket(slot, page, 64) != 0; },
    [](int slot, int, BYTE* page) { return ReadStatusIoctl(GetDeviceHandle(slot), page, 64, nullptr) != 0; },
    [](int slot, BYTE* page) { return GetStatusPacket(slot, page, 64) != 0; },
    [](int, void*, int) { return 0; },
};

}  // namespace

void DeviceLink::Bind(int slot)
{
    // The load answer is zeroed without freeing the library, so a loaded simulator has to be
    // detached before the link is bound again.
    backend_ = slot == 0 ? &kSimulator : &kUsb;
    slot_ = slot;
    loaded_ = 0;
}

bool DeviceLink::IsSimulator() const { return Use().simulator; }

const DeviceLink::Backend& DeviceLink::Use() const { return backend_ ? *backend_ : kSimulator; }

bool DeviceLink::Attach() { return Use().attach(slot_, loaded_); }
void DeviceLink::Detach() { Use().detach(loaded_); }
bool DeviceLink::IsOpen() const { return Use().isOpen(slot_, loaded_); }
int DeviceLink::Send(BYTE* packet) { return Use().send(slot_, loaded_, packet); }
int DeviceLink::Receive(BYTE* reply, DWORD maxWaitMs) { return Use().receive(slot_, loaded_, reply, maxWaitMs); }
bool DeviceLink::ProbesWhenSilent() const { return !IsSimulator(); }
namespace {

// The bits of a page that stand for one build only: a change since the build before.
struct ChangeMark {
    int byte;
    BYTE bits;
};
// The index here is also the octet in the kept word: byte 18 goes to bits 0 to 7, byte 60 to bits
// 24 to 31. Four entries fill the 32 bits, and both loops over the table count to four.
constexpr ChangeMark kChangeMarks[] = {{18, 0x02}, {58, 0xFF}, {59, 0xFF}, {60, 0xFF}};

}  // namespace

void DeviceLink::KeepChangeMarks(const BYTE* page)
{
    if (!IsSimulator()) return;  // a stored page is there for every reader
    uint32_t marks = 0;
    // With byte 18 at 0x03, byte 59 at 0x05 and the other two zero, the masks leave 0x02 for octet
    // 0 and 0x05 for octet 2, so marks is 0x00050002.
    for (int i = 0; i < 4; ++i) marks |= uint32_t(page[kChangeMarks[i].byte] & kChangeMarks[i].bits) << (8 * i);
    // Marks of several pages add up until the status path takes them.
    if (marks) keptMarks_.fetch_or(marks);
}

bool DeviceLink::LatestPage(BYTE* page)
{
    const bool read = Use().latest(slot_, loaded_, page);
    if (read) KeepChangeMarks(page);
    return read;
}

bool DeviceLink::ReadPageNow(BYTE* page)
{
    const bool read = Use().readNow(slot_, loaded_, page);
    if (read) KeepChangeMarks(page);
    return read;
}

bool DeviceLink::StatusPathPage(BYTE* page)
{
    // Asks the backend and not LatestPage, which would keep this page's own marks and report them
    // again with the next page.
    const bool read = Use().latest(slot_, loaded_, page);
    // Leaving here does not touch the kept marks; they wait for a page that can carry them.
    if (!read || page[0] != 0x40) return read;
    // Fetching and clearing are one atomic step: a mark added by another thread at this moment
    // comes with this page or with a later one, but is not lost.
    const uint32_t marks = keptMarks_.exchange(0);
    // Bits are only added: 0x00050002 sets bit 1 of byte 18 and ORs 0x05 into byte 59.
    for (int i = 0; i < 4; ++i) page[kChangeMarks[i].byte] |= BYTE(marks >> (8 * i)) & kChangeMarks[i].bits;
    return true;
}
bool DeviceLink::StoredPage(BYTE* page) { return Use().stored(slot_, page); }
int DeviceLink::ShowWindow(void* owner, int show) { return Use().show(loaded_, owner, show); }

bool DeviceLink::BindDevice(int device, int* driverId)
{
    if (IsSimulator()) return false;
    SetDeviceIndexByIndex(slot_, device);
    HANDLE handle = GetDeviceHandle(slot_);
    bool own = false;
    if (!IsValidHandle(handle)) {
        // With device -1 and no open handle nothing is opened; *driverId becomes -1 and the result
        // is still true.
        handle = device >= 0 ? OpenDeviceHandle(device, nullptr) : INVALID_HANDLE_VALUE;
        // Marks a handle opened just for this question, which is closed below; one from the slot's
        // table belongs to the port and stays open.
        own = true;
    }
    DWORD id = 0;
    *driverId = IsValidHandle(handle) && GetDriverDeviceId(handle, &id) ? int(id) : -1;
    if (own && IsValidHandle(handle)) CloseHandle(handle);
    return true;
}

int DeviceLink::Availability(int device)
{
    if (IsSimulator()) return 1;
    HANDLE handle = GetDeviceHandle(slot_);
    bool own = false;
    if (!IsValidHandle(handle)) {
        handle = OpenDeviceHandle(device, nullptr);
        own = true;
    }
    if (!IsValidHandle(handle)) return 0;
    BYTE record[8]{};
    int ok = GetDeviceAliveData(handle, record, sizeof record);
    // Closed before the result is judged, so a failed read gives its handle back too.
    if (own) CloseHandle(handle);
    if (!ok) return -1;
    // Only the low four bits count: 0x31 means alive, 0x30 does not.
    return (record[0] & 0x0F) == 1 ? 1 : 0;
}

void DeviceLink::LogDriverInfo(int device)
{
    if (IsSimulator()) return;
    auto info = std::make_unique<CUsbDeviceInfo>();
    info->Init(kUsbInterfaceClass, nullptr);
    WriteDebugLog("OpenPort", "--- USB Driver Info ---", 0, device);
    // Stops at kEntries even when the count found is higher.
    for (int i = 0; i < info->GetCount() && i < CUsbDeviceInfo::kEntries; ++i) {
        auto entry = std::make_unique<CUsbDeviceInfo::Entry>();
        info->GetEntry(i, entry.get());
        WriteDebugLog("OpenPort-->", entry->classGuid, 0, i);
        WriteDebugLog("OpenPort-->", entry->hardwareId, 0, i);
        WriteDebugLog("OpenPort-->", entry->provider, 0, i);
        WriteDebugLog("OpenPort-->", entry->infSectionAndVersion, 0, i);
        WriteDebugLog("OpenPort-->", entry->grandparentInstanceId, 0, i);
        WriteDebugLog("OpenPort-->", entry->parentService, 0, i);
    }
    WriteDebugLog("OpenPort", "----------------------", 0, device);
}

std::string DeviceLink::PageSignalName(int id) const
{
    return IsSimulator() ? std::string("Ccldy_ON_VWKD_GLWKC") : DriverEventName("GET_STATUS", id);
}

std::string DriverEventName(const char* kind, int id)
{
    // Kind GET_STATUS gives a name ending in GET_STATUS3 for id 3 and in GET_STATUS for id -1. The
    // Global prefix makes the name reach across Windows sessions.
    char name[64];
    if (id < 0) std::snprintf(name, sizeof name, "Global\\MELDRAX_QX_%s", kind);
    else std::snprintf(name, sizeof name, "Global\\MELDRAX_QX_%s%d", kind, id);
    return name;
}

// The simulator answers before the USB read is tried, as its page is fetched by the page call that
// follows.
bool DeviceLink::TakeSignalledPage() { return IsSimulator() || StatusFromDeviceEx(slot_) == kStatusNewPage; }

LinkOpen DeviceLink::Open(int device, OpenedHandles* opened)
{
    // `opened` is written only when this call opens USB handles; on the simulator, and after
    // AlreadyOpen or Failed, it stays as the caller passed it.
    if (IsSimulator()) return Attach() ? LinkOpen::Opened : LinkOpen::Failed;
    if (IsOpen()) return LinkOpen::AlreadyOpen;
    HANDLE second = nullptr;
    HANDLE handle = OpenDeviceHandle(device, &second);
    if (!IsValidHandle(handle)) return LinkOpen::Failed;
    opened->read = true;
    DWORD id = 0;
    opened->driverId = GetDriverDeviceId(handle, &id) ? int(id) : -1;
    SetDeviceHandles(slot_, handle, second);
    char path[1024];
    opened->path = GetDevicePath(device, path, sizeof path) ? path : "";
    opened->statusSource = GetDeviceDriverVersion(handle) != 0 ? 1 : -1;
    return LinkOpen::Opened;
}

bool DeviceLink::Close()
{
    // Both handles come from the slot's table, so MarkHandlesClosed, which overwrites them, has to
    // run last.
    HANDLE second = GetStatusHandle(slot_);
    if (IsValidHandle(second)) CloseHandle(second);
    HANDLE handle = GetDeviceHandle(slot_);
    // A slot without a valid device handle counts as closed successfully.
    BOOL closed = TRUE;
    if (IsValidHandle(handle)) closed = CloseHandle(handle);
    Detach();
    MarkHandlesClosed();
    return closed != 0;
}

// Overwrites the table entries without closing them; handles still open have to go through Close.
void DeviceLink::ClearHandles() { SetDeviceHandles(slot_, nullptr, nullptr); }
void DeviceLink::MarkHandlesClosed() { SetDeviceHandles(slot_, INVALID_HANDLE_VALUE, nullptr); }
// The qualifier is needed: the bare name would find this member, which takes one argument.
void DeviceLink::SetOverlapEvent(int create) { qxs::SetOverlapEvent(slot_, create); }
void DeviceLink::CountOpenPort(int n) { AddOpenDeviceCount(n); }
bool DeviceLink::AnyPortOpen() { return GetOpenDeviceCount() >= 1; }

DeviceLink::PagePoll DeviceLink::PollPage()
{
    const int r = StatusFromDeviceEx(slot_);
    if (r == kStatusNewPage) return PagePoll::NewPage;
    // Every code other than the two known ones counts as a failure.
    return r == kStatusNoChange ? PagePoll::NoChange : PagePoll::Failed;
}

// From here on the calls go by slot number straight to the USB tables, without asking the backend.
DWORD DeviceLink::StatusTime() const { return GetStatusTime(slot_); }
int DeviceLink::ResetPending() { return ResetReSendCmd(slot_); }
int DeviceLink::PendingCount() const { return GetPendingCount(slot_); }
int DeviceLink::ResendPending(const char* tag) { return ReSendPendingCommands(tag, slot_); }
int DeviceLink::RefreshHandle() { return RefreshDeviceHandle(slot_); }
int DeviceLink::SendProbe(const BYTE* packet) { return SendToDeviceEx(slot_, packet); }
int DeviceLink::ReceiveProbeReply(BYTE* reply) { return ReceiveFromDeviceEx(slot_, reply, 64); }

}  // namespace qxs
