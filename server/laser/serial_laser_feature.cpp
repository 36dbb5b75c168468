#include "server/laser/serial_laser_feature.h"

#include "server/device/kavro_qx_device.h"
#include "server/laser/serial_exchange.h"

namespace qxs {

namespace {

SerialLaserState* StateOf(CKavroQxDevice& dev)
{
    SerialLaserFeature* laser = dev.FindFeature<SerialLaserFeature>();
    return laser ? &laser->State() : nullptr;
}

}  // namespace

bool SerialLaserFeature::TakeReplyRead(HRESULT* hr)
{
    if (state_.replyPort == -1) return false;
    *hr = RunSerialExchange(dev_, state_);
    return true;
}

int SerialReplyPort(CKavroQxDevice& dev)
{
    const SerialLaserState* state = StateOf(dev);
    return state ? state->replyPort : -1;
}

void SetSerialReplyPort(CKavroQxDevice& dev, int port)
{
    if (SerialLaserState* state = StateOf(dev)) state->replyPort = port;
}

void AwaitSerialLine(CKavroQxDevice& dev, int port)
{
    SerialLaserState* state = StateOf(dev);
    if (!state) return;
    if (state->replyPort == port) ++state->linesDue;
    else state->linesDue = 1;
    state->replyPort = port;
}

int SerialLaserTimeoutMs(CKavroQxDevice& dev)
{
    const SerialLaserState* state = StateOf(dev);
    return state ? state->timeoutMs : SerialLaserState{}.timeoutMs;
}

}  // namespace qxs
