// A laser slot's way to its unit: 64-byte packets out, replies in (the simulator's reply
// selector 2), and the 'Q'-marked status page. Slot 0 goes to the simulator binding, slots 1 to
// 100 to a USB laser unit; the laser device binds its link when its slot is set, and the link's
// backend (one function table per transport, as for a microscope slot) answers the rest.
#pragma once

#include <atomic>
#include <functional>

#include "platform/base/types.h"
#include "server/transport/link_open.h"

namespace qxs {

// What a laser slot's transport holds.
struct LaserSlotState {
    int slot = 0;
    int loaded = 0;                         // the simulator binding's answer to the load
    HANDLE device = INVALID_HANDLE_VALUE;   // USB
    int driverId = -1;                      // USB: the driver's id of the unit, -1 unread
};

class LaserLink {
public:
    struct Backend;

    // Slot 0: the simulator; 1 to 100: USB.
    void Bind(int slot);
    int Slot() const { return state_.slot; }
    int DriverId() const { return state_.driverId; }

    // The address a slot has of its own ("QM5R DEMO" for the simulated unit); null where the
    // collection gives it the unit's path.
    const char* FixedAddress() const;
    // Creates (1) or closes (0) the slot's overlapped-status event.
    void SetOverlapEvent(int create);

    // USB: the slot takes laser unit `device`; an open handle that `available` finds dead is
    // opened again, and the driver's id of the unit is read. False on the simulator, which
    // binds nothing.
    bool BindDevice(int device, const std::function<bool()>& available);
    // 1 when the unit answers as alive, 0 when not (or no handle opens), -1 when its alive
    // record could not be read. The simulated unit is always there.
    int Availability(int device) const;

    // The simulator is loaded (every load counts, also a failed one) and sent its init packet;
    // USB opens the unit's handles, unless the port is open already.
    LinkOpen Open(int device, bool portOpen);
    // The simulator: its library is loaded; USB: the slot holds a valid handle.
    bool IsOpen() const;
    // One more open port for the status threads' count.
    void CountOpened();
    // Drops the simulator or closes both handles (which ends a status read in progress), clears
    // the slot's tables and counts the port closed; false when the handle would not close.
    bool Close();
    // Clears the slot's handles, status time and last page.
    void ClearHandles();

    // Non-zero when the packet was taken / a reply was read.
    int Send(BYTE* packet);
    int Receive(BYTE* reply);

    // The status page as the status thread announced it: the simulator's read now, USB's last
    // stored page. False when none came; the page's byte 0 is then the caller's or 'Q'.
    bool StatusPage(BYTE* page);
    // The time of the slot's last status page.
    DWORD StatusTime() const;
    // The slot's stored page (zeros where none was stored).
    void StoredPage(BYTE* page) const;
    // The status thread: calls `newPage` for each page the unit announces until `stop` is set
    // (or, on USB, a failed read finds `running` cleared or no laser port is open any more).
    void WaitForPages(HANDLE stop, const std::function<void()>& newPage, const std::atomic<int>& running) const;

    // The simulator's windows; 0 on USB or while the simulator is not loaded.
    int ShowWindow(void* owner, int show);

    // The simulated unit's type is a setting: "1143" sets it, and the server keeps it while the
    // unit is not loaded. A USB unit's type is its own.
    bool SettableType() const;
    // The first part of the device type's name ("Simulator_", "5QMR_").
    const char* TypePrefix() const;
    // Whether a port that does not open is an error to the client (USB) or just not connected.
    bool FailedOpenIsError() const;

private:
    // Unbound: the simulator, as a device without a slot is.
    const Backend& Use() const;

    const Backend* backend_ = nullptr;
    LaserSlotState state_;
};

}  // namespace qxs
