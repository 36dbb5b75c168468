// A microscope slot's way to its controller: command packets out, replies in, and the 64-byte
// status page. Slot 0 goes to the simulator binding, slots 1 to 100 to the USB transport; the
// device binds its link when its slot is set, and the link's backend (one function table per
// transport) answers every read the same way wherever in the server it is asked.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/base/types.h"
#include "server/transport/link_open.h"

namespace qxs {

class DeviceLink {
public:
    struct Backend;

    // Slot 0: the simulator; 1 to 100: USB. A new binding starts detached.
    void Bind(int slot);
    int Slot() const { return slot_; }
    bool IsSimulator() const;

    // The simulator's library is loaded by the first attach and dropped by the detach; the USB
    // handles are opened and closed by the port, so both are no-ops there.
    bool Attach();
    void Detach();
    // The simulator: its library is loaded; USB: the slot holds a valid device handle.
    bool IsOpen() const;

    // Non-zero when the packet was taken.
    int Send(BYTE* packet);
    // Non-zero when a reply was read within `maxWaitMs` (the simulator's poll; USB's reads have
    // bounds of their own).
    int Receive(BYTE* reply, DWORD maxWaitMs);
    // Whether a silent controller is probed with a request of the server's own (USB only).
    bool ProbesWhenSilent() const;

    // The newest page there is: the simulator's read now (after its page delay), USB's last page
    // that the status thread stored. False when no page came; the simulator's page then starts
    // with 0x40 and is zero beyond it.
    bool LatestPage(BYTE* page);
    // A page read from the controller now: the simulator's as above, USB through the driver's
    // status request.
    bool ReadPageNow(BYTE* page);
    // LatestPage for the status path. The simulator hands each page out once, so the change
    // marks (bytes 58 to 60, byte 18 bit 1) of pages that other reads took come with it.
    bool StatusPathPage(BYTE* page);
    // The page the status thread stored last; false, with `page` untouched, where the transport
    // keeps none (the simulator: its pages are read on request).
    bool StoredPage(BYTE* page);

    // The simulator's windows; 0 on USB or when the simulator has no windows.
    int ShowWindow(void* owner, int show);

    // USB: the slot takes enumeration number `device` and *driverId the driver's id of it (-1
    // when it cannot be read); false on the simulator, which binds nothing.
    bool BindDevice(int device, int* driverId);
    // 1 when the controller answers as alive, 0 when not (or no handle opens), -1 when its alive
    // record could not be read. The simulator is always there.
    int Availability(int device);
    // USB: the driver entries of the controller class, to the device's log.
    void LogDriverInfo(int device);
    // The named signal of a new page on a driver that signals (driver id `id`).
    std::string PageSignalName(int id) const;
    // On a page signal: whether a new page came (USB reads it into the slot's store now).
    bool TakeSignalledPage();

    // What a USB open finds out about its controller.
    struct OpenedHandles {
        bool read = false;      // the fields below were read (a USB open)
        int driverId = -1;      // the driver's id of the controller, -1 when it cannot be read
        std::string path;       // its interface path, empty when it cannot be read
        int statusSource = -1;  // 1 when the driver answers its version request (the status is polled), else -1
    };
    // The simulator attaches; USB opens the handles of enumeration number `device` into the slot
    // (filling `opened`), unless the slot holds a valid handle already.
    LinkOpen Open(int device, OpenedHandles* opened);
    // Closes the slot's second handle and its device handle, detaches and marks the slot closed;
    // false when the device handle would not close.
    bool Close();
    // The slot's handles: cleared when the slot is set, marked closed after a close.
    void ClearHandles();
    void MarkHandlesClosed();
    // Creates (1) or closes (0) the slot's overlapped-status event.
    void SetOverlapEvent(int create);
    // The open microscope ports of the process, for the status threads' polls.
    void CountOpenPort(int n);
    static bool AnyPortOpen();

    // The status thread's poll of the driver (slots it does not signal).
    enum class PagePoll { NewPage, NoChange, Failed };
    PagePoll PollPage();
    // The time of the slot's last status page.
    DWORD StatusTime() const;

    // The commands still waiting for their replies: forgotten (how many were), counted, sent
    // again (tag for the log) after the slot's handle is opened again.
    int ResetPending();
    int PendingCount() const;
    int ResendPending(const char* tag);
    int RefreshHandle();
    // The probe of a silent controller goes to the USB exchange of the slot on every transport
    // (the simulator's slot holds no handle, so nothing goes out there).
    int SendProbe(const BYTE* packet);
    int ReceiveProbeReply(BYTE* reply);

private:
    // Unbound: the simulator, as a device without a slot is.
    const Backend& Use() const;

    // Keeps the change marks of a simulator page read outside the status path.
    void KeepChangeMarks(const BYTE* page);

    const Backend* backend_ = nullptr;
    std::atomic<uint32_t> keptMarks_{0};  // bytes 18, 58, 59 and 60, one per octet
    int slot_ = 0;
    int loaded_ = 0;  // the simulator binding's answer to the load
};

// A named signal of the controller driver ("CONNECTED", "DISCONNECTED", "GET_STATUS") for driver
// id `id`; without the id when it is negative.
std::string DriverEventName(const char* kind, int id);

}  // namespace qxs
