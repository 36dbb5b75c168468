/*
 * Diverts a device reply read to the serial exchange while a port is marked, and counts the lines
 * that overlapped sends leave due.
 */
#include "server/laser/serial_laser_feature.h"

#include "server/laser/serial_exchange.h"

namespace qxs {

bool SerialLaserFeature::TakeReplyRead(HRESULT* hr)
{
    if (state_.replyPort == -1) return false;
    *hr = RunSerialExchange(reports_, results_, port_, waits_, state_);
    return true;
}

void AwaitSerialLine(SerialLaserState& lines, int port)
{
    if (lines.replyPort == port) ++lines.linesDue;
    else lines.linesDue = 1;
    lines.replyPort = port;
}

}  // namespace qxs
