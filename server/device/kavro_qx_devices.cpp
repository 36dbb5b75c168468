/*
 * Matches the USB controllers found now to the device slots, at construction and again on each
 * Refresh. BindSlots gathers the enumerated paths and those of open devices, lets AssignSlots pair
 * them, then hands each ready, bound slot its enumeration number.
 */
#include "server/device/kavro_qx_devices.h"

#include <algorithm>
#include <vector>

#include "platform/base/clock.h"
#include "server/device/slot_binding.h"
#include "server/transport/usb_discovery.h"

namespace qxs {

CKavroQxDevices::CKavroQxDevices() { BindSlots(); }

HRESULT CKavroQxDevices::InterfaceSupportsErrorInfo(REFIID riid)
{
    return riid == IID_IKavroQxDevices ? S_OK : S_FALSE;
}

void CKavroQxDevices::BindSlots()
{
    const int found = CountQxDevices();
    // The simulator's slot adds one: 3 controllers give 4, and 150 are capped at 101.
    m_nCount = std::min(found + 1, 101);
    std::vector<std::string> paths;
    for (int n = 0; n < found && n < 100; ++n) {
        char path[1024] = {};
        // A failed path still takes its place as an empty string, so index n stays the enumeration
        // number.
        paths.emplace_back(GetDevicePath(n, path, sizeof path) ? path : "");
    }
    // Indexed by slot number, so entry 0 stays unused.
    std::vector<std::string> open(101);
    for (int slot = 1; slot <= 100 && slot < m_nReady; ++slot) {
        CKavroQxDevice& device = GetItem(slot);
        if (device.OpenFlag()) open[size_t(slot)] = device.OpenDevicePath();
    }
    const std::vector<int> slots = AssignSlots(paths, open);
    for (int slot = 1; slot <= 100 && slot < m_nReady; ++slot) {
        const int n = slots[size_t(slot)];
        if (n == kSlotUnbound) continue;
        CKavroQxDevice& device = GetItem(slot);
        // A device whose path cannot be had keeps its previous address text.
        if (n >= 0 && !paths[size_t(n)].empty()) device.SetAddressText(paths[size_t(n)]);
        device.BindUsbDevice(n);
    }
}

HRESULT CKavroQxDevices::Refresh()
{
    BindSlots();
    m_dwLastRefresh = GetTickCount();
    return S_OK;
}

}  // namespace qxs
