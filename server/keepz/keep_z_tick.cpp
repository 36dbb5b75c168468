/*
 * Checks Z against the target once per posted tick and moves it back after two misses in a row. A
 * paused hold first waits out its settle time by posting the tick again, then takes the current Z
 * as its new target. A tick that runs to its end leaves the state at 4, which lets the timer count
 * the next interval.
 */
#include "server/keepz/keep_z_tick.h"

#include <cstdio>
#include <string>

#include "platform/base/clock.h"
#include "server/keepz/keep_z_device.h"
#include "server/device/device_calls.h"
#include "server/keepz/keep_z_state.h"

namespace qxs {

namespace {

// Waits for the correcting move to end; a failed read ends the wait.
void WaitForZToStop(KeepZDevice& dev)
{
    // 500 reads with 20 ms between them bound the wait to about ten seconds plus the reads
    // themselves.
    for (int read = 0; read < kKeepZStopReads; ++read) {
        BYTE image[64] = {};
        if (dev.reads.QueryStatusCode("29AB", image) != S_OK) return;
        if (!(image[18] & 0x80)) return;
        if (!PauseUntilClose(dev.port, dev.waits, 20)) return;
    }
    LogDevice(dev.slot, "OnChangeFire2", "Keep Z move still running after %d reads", kKeepZStopReads);
}

}  // namespace

void PostKeepZTick(KeepZDevice& dev, const KeepZState& z)
{
    if (z.feature) dev.steps.PostStep(*z.feature, 0);
}

void KeepZTick(KeepZDevice& dev, KeepZState& z)
{
    if (z.state < 1) return;
    std::string reply;
    if (ReadText(dev.requests, "29AB", "400000,1,1,1", reply) == S_OK) {
        const auto fields = CommaClosedNumbers(reply, 4);
        const int f0 = fields.size() > 0 ? ToInt(fields[0]) : 0;
        const int f1 = fields.size() > 1 ? ToInt(fields[1]) : 0;
        if (f1 == 1) {
            LogDevice(dev.slot, "OnChangeFire2", "Keep Z Stage Movement");
            return;
        }
        if (z.state == 1 && z.timer != 0) {
            const DWORD now = GetTickCount();
            // The signed difference stays right when the tick count wraps: timer 0xFFFFFFFB and
            // now 5 give 10, so the time has passed.
            if (int32_t(now - z.timer) < 0) {
                if (!PauseUntilClose(dev.port, dev.waits, 50)) return;
                LogDevice(dev.slot, "OnChangeFire2", "Keep Z UpdateTime:%d Current:%d", int(z.timer), int(now));
                PostKeepZTick(dev, z);
                return;
            }
            z.timer = 0;
        }
        const int current = f0;
        // With the target just taken, the check below finds no distance and clears the count.
        if (z.state == 1) z.target = current;
        const int64_t target = z.target;
        LogDevice(dev.slot, "OnChangeFire2", "Keep Z target:%d current:%d", int(target), current);
        const int64_t tolerance = z.tolerance;
        // Target 1000 with tolerance 2 accepts 998 to 1002; a Z of 1003 on two ticks in a row
        // triggers the move.
        if (current > target + tolerance || current < target - tolerance) ++z.outOfBand;
        else z.outOfBand = 0;
        if (z.outOfBand > 1) {
            // Cleared before the status check, so a move held back by "STS:30" needs two more
            // misses.
            z.outOfBand = 0;
            if (StatusValue(dev.requests, "STS:30") == 0) {
                z.state = 3;
                char move[64];
                std::snprintf(move, sizeof move, "21AB,%d,%d,0", int(target), z.speed);
                Send(dev.requests, move, "");
                WaitForZToStop(dev);
            }
        }
    }
    z.state = 4;
}

}  // namespace qxs
