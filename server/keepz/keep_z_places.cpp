// The device's places that the keep-Z hold fills: a fresh hold at each open, the timer joined at
// a close, and each new status page, which pauses the hold while something else moves Z and
// takes the target again when the objective changes.
#include <cstring>

#include "platform/base/clock.h"
#include "server/device/kavro_qx_device.h"
#include "server/keepz/keep_z_state.h"
#include "server/keepz/keep_z_timer.h"

namespace qxs {

namespace {

LONG BigEndian32(const BYTE* p) { return LONG(DWORD(p[0]) << 24 | DWORD(p[1]) << 16 | DWORD(p[2]) << 8 | p[3]); }

}  // namespace

void CKavroQxDevice::KeepZOnOpen()
{
    KeepZState& z = KeepZ();
    z.thread = nullptr;
    z.running = 0;
    z.interval = 600;
    z.tolerance = 2;
    z.speed = 1;
    z.state = 0;
    z.settle = 0;
    z.further = 0;
}

void CKavroQxDevice::KeepZOnClose() { StopKeepZTimer(*this); }

void CKavroQxDevice::KeepZOnStatusPage(const BYTE* page)
{
    KeepZState& z = KeepZ();
    const bool a = page[30] & 0x10, b = page[18] & 0x40, c = page[21] & 0x02, d = page[18] & 0x80, e = page[31] & 0x10;
    if ((a || b || c || d || e) && z.state > 1) {
        z.state = 1;
        z.timer = 0;
    }
    if (!a && !b && !c && !e) {
        if (z.state == 1) {
            if (z.timer == 0) z.timer = GetTickCount() + 1000;
            PostMessage(kDeferredWorkMessage, kDeferredKeepZTick, 0);
        } else if (z.state > 1 && std::memcmp(page + 40, m_StatusPage + 40, 4) != 0) {
            z.state = 3;
            PostMessage(kDeferredWorkMessage, kDeferredKeepZTick, 0);
        }
    }
    const int n = (page[6] >> 2) & 7;
    if (n != ((m_StatusPage[6] >> 2) & 7) && n != 0 && z.state > 1) {
        z.target = BigEndian32(page + 40);
        z.outOfBand = 0;
        z.state = 4;
    }
}

}  // namespace qxs
