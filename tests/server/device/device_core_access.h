// What the device's own tests read or set of its core where no call of a client's shows it: the
// commands out, the checked page, the memory cache and the reply deadline.
#pragma once

#include "server/device/kavro_qx_device.h"

namespace qxs {

struct DeviceCoreAccess {
    static int& QueueCount(CKavroQxDevice& d) { return d.m_nQueueCount; }
    static BYTE* CheckPage(CKavroQxDevice& d) { return d.m_CheckPage; }
    static SettingMemoryCache& Cache(CKavroQxDevice& d) { return d.m_Cache; }
    static uint64_t& ReplyDeadline(CKavroQxDevice& d) { return d.m_ullReplyDeadline; }
};

}  // namespace qxs
