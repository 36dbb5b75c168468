// The client-watch list of the server process, as the command interpreter sees it: whether a
// client's liveness mutex is still unwatched, and adding one. The server program installs the
// real list; until then nothing is watched and every question answers 0.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace qxs {

class ClientCheckHooks {
public:
    virtual ~ClientCheckHooks() = default;
    // 1 when `name` (a client's mutex name) is not yet watched, else 0.
    virtual LONG IsNewClientCheck(const std::string&) { return 0; }
    virtual void AddClientCheck(const std::string&) {}
};

// Null restores the defaults.
void SetClientCheckHooks(ClientCheckHooks* hooks);
ClientCheckHooks& ClientChecks();

}  // namespace qxs
