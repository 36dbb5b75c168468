/*
 * Passes the interpreter's client-check calls on to the one process-wide client watch.
 */
#include "server/process/client_check_adapter.h"

#include "server/process/client_watch.h"

namespace qxs {

namespace {

class ClientWatchHooks final : public ClientCheckHooks {
public:
    LONG IsNewClientCheck(const std::string& name) override { return TheClientWatch().IsNewClientCheck(name); }
    void AddClientCheck(const std::string& name) override { TheClientWatch().AddClientCheck(name); }
};

}  // namespace

void InstallClientWatchHooks()
{
    // A second call installs the same object again, and it is never destroyed under a caller.
    static ClientWatchHooks* hooks = new ClientWatchHooks;  // immortal
    SetClientCheckHooks(hooks);
}

}  // namespace qxs
