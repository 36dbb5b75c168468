// What a test sets of a device's core to stand for what the device's own paths would have left
// there: the overlapped mode, the commands out, the kept and the checked page, the
// settings-changed mark, the memory cache, the reply deadline and the client windows that hear
// the status texts.
#pragma once

#include "server/device/kavro_qx_device.h"

namespace qxs {

struct DeviceCoreAccess {
    static LONG& Overlapped(CKavroQxDevice& d) { return d.m_lOverlapped; }
    static int& QueueCount(CKavroQxDevice& d) { return d.m_nQueueCount; }
    static BYTE* KeptPage(CKavroQxDevice& d) { return d.m_StatusPage; }
    static BYTE* CheckPage(CKavroQxDevice& d) { return d.m_CheckPage; }
    static int& SettingsChanged(CKavroQxDevice& d) { return d.m_nSettingsChanged; }
    static SettingMemoryCache& Cache(CKavroQxDevice& d) { return d.m_Cache; }
    static uint64_t& ReplyDeadline(CKavroQxDevice& d) { return d.m_ullReplyDeadline; }
    static CDeviceHWndEvents* ClientWindows(CKavroQxDevice& d) { return d.m_pDeviceHWndEvents.get(); }
};

}  // namespace qxs
