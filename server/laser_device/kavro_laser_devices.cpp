/*
 * Fills the collection's slots from the USB laser units found at that moment and answers device
 * type queries by slot number. Construction first queues a version line for the laser log, then
 * binds the slots; Refresh binds them again and notes the time. Failures in a type query go
 * through ReportError with the collection's own error text.
 */
#include "server/laser_device/kavro_laser_devices.h"

#include <algorithm>

#include "platform/base/clock.h"
#include "platform/fs/known_folders.h"
#include "platform/module/version_marker.h"
#include "platform/fs/path.h"
#include "server/errors/error_report.h"
#include "server/log/laser_log.h"
#include "server/log/log_line_format.h"
#include "server/transport/usb_discovery.h"

namespace qxs {

namespace {

void AppendVersionLine()
{
    CheckLaserDebugFileSize(TRUE);
    std::string version;
    if (!kp::ver::Read(kp::path::Join(kp::fs::InstallBinDir(), "KavroQxS"), version)) return;
    const std::string line = FormatVersionLine(kp::UnixTimeMillis(), version);
    if (!line.empty()) QueueLaserDebugLogLine(line);
}

}  // namespace

CKavroLaserDevices::CKavroLaserDevices()
{
    AppendVersionLine();
    BindSlots();
}

HRESULT CKavroLaserDevices::InterfaceSupportsErrorInfo(REFIID riid)
{
    return riid == IID_IKavroLaserDevices ? S_OK : S_FALSE;
}

void CKavroLaserDevices::BindSlots()
{
    const int found = CountLaserDevices();
    // The extra one is the simulator in slot 0. With 3 units found the count is 4, and units 0 to
    // 2 go to slots 1 to 3.
    m_nCount = std::min(found + 1, 101);
    for (int n = 0; n < found && n < 100 && n + 1 < m_nReady; ++n) {
        CKavroLaserDevice& device = GetItem(n + 1);
        char path[1024] = {};
        if (GetLaserDevicePath(n, path, sizeof path)) device.m_strAddress = path;
        device.SetDeviceMemberIndex(n);
    }
}

HRESULT CKavroLaserDevices::Refresh()
{
    BindSlots();
    m_dwLastRefresh = GetTickCount();
    return S_OK;
}

HRESULT CKavroLaserDevices::_GetDeviceType(LONG index, BSTR* pVal)
{
    HRESULT hr;
    if (!pVal) hr = E_POINTER;
    else if (index < 0 || index > 100) hr = E_INVALIDARG;
    else hr = GetItem(int(index)).GetDeviceType(pVal);
    return ReportError(kLaserDevicesErrors, hr, "", m_strErrorText);
}

}  // namespace qxs
