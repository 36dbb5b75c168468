/*
 * Works out how long a motorised move may take and turns it into a tick count by which its reply
 * is due. The command gives target and speed index, the check page gives the current position, and
 * distance over table speed plus a margin gives the time. For X and Y it also arms the axis's wait
 * in the shared state, which the wait check later ends.
 */
#include "server/send_path/move_wait_time.h"

#include <algorithm>
#include <cinttypes>

#include "platform/base/clock.h"
#include "server/codec/device_packet.h"
#include "server/send_path/send_path_device.h"
#include "server/device/device_calls.h"
#include "server/send_path/send_path_state.h"
#include "platform/text/big_endian.h"

namespace qxs {

namespace {

uint64_t Distance(int64_t target, int64_t current) { return uint64_t(target > current ? target - current : current - target); }

uint64_t MoveDeadline(const SendPathDevice& dev, uint64_t waitMs, const char* tag)
{
    const uint64_t now = GetTickCount64();
    const uint64_t deadline = now + waitMs;
    LogDevice(dev.slot, tag, "SDK WaitTime [ %" PRIu64 " ms <--> %" PRIu64 " ms]", now, deadline);
    return deadline;
}

}  // namespace

int SpeedTableIndex(int64_t speed) { return int(std::clamp<int64_t>(speed, 0, 11)); }

bool ParseMoveFields(const std::string& command, int64_t& target, int64_t& speed)
{
    // substr(5) throws on a text shorter than five characters, so the length is tested first.
    if (command.size() < 5) return false;
    const auto fields = CommaClosedNumbers(command.substr(5), 2);
    if (fields.size() < 2) return false;
    target = fields[0];
    speed = fields[1];
    return true;
}

uint64_t ZMoveWaitMs(int64_t target, int64_t current, int64_t speed)
{
    // Speed index 0 gives 2500 / 25 = 100 steps per ms, so 50000 steps take 500 + 10000 = 10500
    // ms. The smallest entry, 500, still gives 20, so the divisor is not zero.
    const uint64_t stepsPerMs = uint64_t(kZSpeedTable[SpeedTableIndex(speed)]) / 25;  // table / 0.025 / 1000
    return Distance(target, current) / stepsPerMs + 10000;
}

uint64_t XYMoveWaitMs(int64_t target, int64_t current, int64_t speed)
{
    // Index 0 gives 25000 per second: a distance of 100000 takes (4 + 10) * 1000 = 14000 ms.
    // Fractions of a second are dropped before the 10 s margin is added.
    const uint64_t perSecond = uint64_t(kXYSpeedTable[SpeedTableIndex(speed)]) * 10;
    return (Distance(target, current) / perSecond + 10) * 1000;
}

uint64_t SetZMoveWaitTime(const SendPathDevice& dev, const std::string& command)
{
    int64_t target = 0, speed = 0;
    if (!BeginsWith(command, "21AB") || !ParseMoveFields(command, target, speed)) return 0;
    return MoveDeadline(dev, ZMoveWaitMs(target, kp::text::ReadSignedBigEndian32(dev.checkpage.CheckPage() + 40), speed), "ZPosition");
}

uint64_t SetXYMoveWaitTime(const SendPathDevice& dev, SendPathState& path, const std::string& command)
{
    int axis;
    if (BeginsWith(command, "21AD")) axis = 0;
    else if (BeginsWith(command, "21AE")) axis = 1;
    else return 0;
    int64_t target = 0, speed = 0;
    if (!ParseMoveFields(command, target, speed)) return 0;
    AxisMoveWait& wait = path.moveWaits[axis];
    const WORD sequence = ReadWord(dev.queue.CommandPacket(), kSequenceOffset);
    // This is only logged; in overlapped mode the new move then takes over the axis's wait.
    if (wait.active == 1)
        LogDevice(dev.slot, "SendStringData", "ERROR:Double Moving!,X/Y Index=%d, CMDSeq=%X", axis, unsigned(sequence));
    const uint64_t ms = XYMoveWaitMs(target, kp::text::ReadSignedBigEndian32(dev.checkpage.CheckPage() + (axis == 0 ? 44 : 48)), speed);
    // Capped, because a plain cast would wrap a very long time to a short one.
    wait.timeoutMs = DWORD(std::min<uint64_t>(ms, 0xFFFFFFFFu));
    if (dev.overlap.IsOverlapped()) {
        wait.startTick = path.tick();
        wait.active = 1;
        wait.sequence = sequence;
    } else {
        // Without overlapped mode neither axis is left waiting, whichever one this move is for.
        path.moveWaits[0].active = 0;
        path.moveWaits[1].active = 0;
    }
    return MoveDeadline(dev, ms, "XYPosition");
}

}  // namespace qxs
