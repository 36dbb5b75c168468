#include "server/keepz/keep_z_tick.h"

#include <cstdio>
#include <string>

#include "platform/base/clock.h"
#include "server/device/kavro_qx_device.h"
#include "server/device/device_calls.h"
#include "server/keepz/keep_z_feature.h"

namespace qxs {

namespace {

// Waits for the correcting move to end; a failed read ends the wait.
void WaitForZToStop(CKavroQxDevice& dev)
{
    for (int read = 0; read < kKeepZStopReads; ++read) {
        BYTE image[64] = {};
        if (dev.QueryStatusCode("29AB", image) != S_OK) return;
        if (!(image[18] & 0x80)) return;
        Sleep(20);
    }
    LogDevice(dev, "OnChangeFire2", "Keep Z move still running after %d reads", kKeepZStopReads);
}

}  // namespace

void KeepZTick(CKavroQxDevice& dev)
{
    if (KeepZStateOf(dev).state < 1) return;
    std::string reply;
    if (GetStringWithCookie(dev, "29AB", "400000,1,1,1", reply) == S_OK) {
        const auto fields = CommaClosedNumbers(reply, 4);
        const int f0 = fields.size() > 0 ? ToInt(fields[0]) : 0;
        const int f1 = fields.size() > 1 ? ToInt(fields[1]) : 0;
        if (f1 == 1) {
            LogDevice(dev, "OnChangeFire2", "Keep Z Stage Movement");
            return;
        }
        if (KeepZStateOf(dev).state == 1 && KeepZStateOf(dev).timer != 0) {
            const DWORD now = GetTickCount();
            if (int32_t(now - KeepZStateOf(dev).timer) < 0) {
                Sleep(50);
                LogDevice(dev, "OnChangeFire2", "Keep Z UpdateTime:%d Current:%d", int(KeepZStateOf(dev).timer), int(now));
                PostDeferred(dev, kDeferredKeepZTick);
                return;
            }
            KeepZStateOf(dev).timer = 0;
        }
        const int current = f0;
        if (KeepZStateOf(dev).state == 1) KeepZStateOf(dev).target = current;
        const int64_t target = KeepZStateOf(dev).target;
        LogDevice(dev, "OnChangeFire2", "Keep Z target:%d current:%d", int(target), current);
        const int64_t tolerance = KeepZStateOf(dev).tolerance;
        if (current > target + tolerance || current < target - tolerance) ++KeepZStateOf(dev).outOfBand;
        else KeepZStateOf(dev).outOfBand = 0;
        if (KeepZStateOf(dev).outOfBand > 1) {
            KeepZStateOf(dev).outOfBand = 0;
            if (StatusValue(dev, "STS:30") == 0) {
                KeepZStateOf(dev).state = 3;
                char move[64];
                std::snprintf(move, sizeof move, "21AB,%d,%d,0", int(target), KeepZStateOf(dev).speed);
                dev.SendStringDataWithCookie(move, "");
                WaitForZToStop(dev);
            }
        }
    }
    KeepZStateOf(dev).state = 4;
}

}  // namespace qxs
