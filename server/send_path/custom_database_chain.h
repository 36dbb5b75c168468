// The custom optical-element database records that never reach the controller as written: the
// first link whose command matches decides.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace qxs {

struct SendPathDevice;

struct ChainOutcome {
    bool handled = false;  // true: the call ends with `result`, nothing is sent
    HRESULT result = 0;
};

// `cached19A0` is the memory cache's "19A0" reply.
ChainOutcome RunCustomDatabaseChain(const SendPathDevice& dev, std::string& command, std::string& argument,
                                    std::string& cached19A0);

// "03E4" with a blank record while its filter block is mounted: tell the clients instead.
bool OnFilterBlockEntryWritten(const SendPathDevice& dev, const std::string& command, const std::string& argument);

}  // namespace qxs
