// One command's whole exchange with the controller, below the requests: for a feature that sends
// what the requests would rewrite.
#pragma once

#include <string>

#include "platform/base/types.h"
#include "server/device/command_exchange.h"

namespace qxs {

class PortExchange {
public:
    // Encodes, sends, counts and reads one command, as `how` says.
    virtual HRESULT Exchange(const std::string& command, const CommandExchange& how) = 0;

protected:
    ~PortExchange() = default;
};

}  // namespace qxs
