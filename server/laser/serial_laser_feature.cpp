#include "server/laser/serial_laser_feature.h"

#include "server/device/feature_host.h"
#include "server/laser/serial_exchange.h"

namespace qxs {

namespace {

SerialLaserState* StateOf(FeatureHost& dev)
{
    SerialLaserFeature* laser = FindFeature<SerialLaserFeature>(dev);
    return laser ? &laser->State() : nullptr;
}

}  // namespace

bool SerialLaserFeature::TakeReplyRead(HRESULT* hr)
{
    if (state_.replyPort == -1) return false;
    *hr = RunSerialExchange(dev_, state_);
    return true;
}

int SerialReplyPort(FeatureHost& dev)
{
    const SerialLaserState* state = StateOf(dev);
    return state ? state->replyPort : -1;
}

void SetSerialReplyPort(FeatureHost& dev, int port)
{
    if (SerialLaserState* state = StateOf(dev)) state->replyPort = port;
}

void AwaitSerialLine(FeatureHost& dev, int port)
{
    SerialLaserState* state = StateOf(dev);
    if (!state) return;
    if (state->replyPort == port) ++state->linesDue;
    else state->linesDue = 1;
    state->replyPort = port;
}

int SerialLaserTimeoutMs(FeatureHost& dev)
{
    const SerialLaserState* state = StateOf(dev);
    return state ? state->timeoutMs : SerialLaserState{}.timeoutMs;
}

}  // namespace qxs
