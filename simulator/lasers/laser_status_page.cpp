#include "simulator/lasers/laser_status_page.h"

#include <cstring>

void LaserStatusPage::Compose(const QM5RLaserSettings& q, uint8_t* page) {
    std::memset(page, 0, kLaserPageSize);
    page[0] = 'Q';
    page[3] = q.Controller == 2 ? 1 : 0;
    page[4] = static_cast<uint8_t>(q.DeviceType);
    if (q.Installed.OpticalPath == 1) {
        page[5] = q.OpticalPath.ActionStatus == 1 ? 0x81 : static_cast<uint8_t>((q.OpticalPath.PositionStatus * 2) ^ 1);
    }
    for (int k = 0; k < kLaserShutters; ++k) {
        if (q.Installed.Shutter[k] == 1) {
            page[6] = static_cast<uint8_t>(page[6] | 1 << k);
            page[7] = static_cast<uint8_t>(page[7] | kp::ShutterOpenBit(q.Shutter[k]) << k);
        }
    }
    // Under analog control the unit reports no power, as its power reads do.
    const bool analog = q.Controller == 2;
    for (int k = 0; k < kAotfs; ++k) {
        if (q.Installed.Aotf[k] == 1) {
            page[8] = 1;
            Put16(page + 16 + 2 * k, analog ? 0u : static_cast<uint32_t>(q.Aotf[k].PositionStatus));
        }
        page[56] = static_cast<uint8_t>(page[56] | (q.Timer[k].Running & 1) << k);
    }
    page[9] = static_cast<uint8_t>((q.Controller << 4) ^ q.Interlock);
    const MultiColorTirf& m = q.Tirf;
    page[12] = static_cast<uint8_t>((((m.PathCount << 3) ^ m.Mode) << 2) ^ (m.Enable << 1) ^ m.Status);
}

void LaserStatusPage::Build(const QM5RLaserSettings& q) { Compose(q, live_); }

bool LaserStatusPage::Pending() const { return std::memcmp(live_, lastQueued_, kLaserPageSize) != 0; }

bool LaserStatusPage::Generate() {
    if (std::memcmp(live_, lastQueued_, kLaserPageSize) == 0) {
        return false;
    }
    // The copy compared with changes only when the ring took the page, so after a full ring
    // the final state is still offered.
    if (ring_.Push(live_)) {
        std::memcpy(lastQueued_, live_, kPacketSize);
    }
    return true;
}

void LaserStatusPage::Read(uint8_t* out) {
    // The server reads one page per report and may fold reports together, as it does with a
    // real unit whose driver keeps only the current page: handing out the oldest page would
    // leave it behind for good once the changes stop.
    while (ring_.Pop(lastGiven_)) {
    }
    std::memcpy(out, lastGiven_, kLaserPageSize);
}

void LaserStatusPage::Reset() {
    uint8_t discarded[kPacketSize];
    while (ring_.Pop(discarded)) {
    }
    std::memset(lastQueued_, 0, sizeof lastQueued_);
    std::memset(lastGiven_, 0, sizeof lastGiven_);
}
