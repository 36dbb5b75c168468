/*
 * Parses "21BC" and switches the keep-Z hold on or off. Switching on first refuses a busy device,
 * then turns the focus hold off, takes the current Z as target, pauses a running hold, sets its
 * parameters, starts the timer and arms last, because the timer counts towards a tick as soon as
 * the state is 4.
 */
#include "server/keepz/keep_z_command.h"

#include "server/keepz/keep_z_device.h"
#include "framework/errors/error_codes.h"
#include "server/device/device_calls.h"
#include "server/keepz/keep_z_state.h"
#include "server/keepz/keep_z_timer.h"

namespace qxs {

KeepZFields ParseKeepZCommand(const std::string& command)
{
    KeepZFields f;
    // Skips "21BC" and its comma: "21BC,1,2,5,3," gives on 1, interval 2, tolerance 5, speed 3.
    const auto fields = command.size() > 5 ? CommaClosedNumbers(command.substr(5), 4) : std::vector<int64_t>{};
    int* slots[4] = {&f.on, &f.interval, &f.tolerance, &f.speed};
    for (size_t i = 0; i < fields.size(); ++i) *slots[i] = ToInt(fields[i]);
    return f;
}

HRESULT RunKeepZCommand(KeepZDevice& dev, KeepZState& hold, const std::string& command)
{
    const KeepZFields f = ParseKeepZCommand(command);
    if (hold.state == 0 && f.on == 0) return 0;
    if (f.on != 1) {
        ClearKeepZ(hold);
        return 0;
    }
    BYTE z[64] = {};
    dev.reads.QueryStatusCode("29AB", z);
    // The refusal comes before the first change, so a busy device keeps the hold it had.
    if (StatusIsTrue(dev.requests, "STS:02-31") || StatusIsTrue(dev.requests, "STS:30") ||
        dev.zhold.AnyFeatureHoldsZ() ||
        (z[18] & 0xC0) != 0)
        return Internal(QXS_ERROR_BUSY);
    BYTE focusHold[64] = {};
    dev.reads.QueryStatusCode("29B0", focusHold);
    if (focusHold[21] & 0x02)
        if (const HRESULT hr = Send(dev.requests, "21B0,2,0,0", "")) return hr;
    hold.outOfBand = 0;
    hold.target = ReadZPosition(dev.requests);
    // A device closing meanwhile must not get a timer thread again.
    if (!PauseKeepZ(dev, hold)) return Internal(QXS_ERROR_NOTCONNECTED);
    SetKeepZParams(hold, f.interval, f.tolerance, f.speed);
    StartKeepZTimer(dev, hold);
    ArmKeepZ(hold);
    return 0;
}

}  // namespace qxs
