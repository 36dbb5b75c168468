/*
 * Hands out the installed hooks or, while none are set, one shared default object. Only the
 * pointer is atomic: installed hooks stay owned by the installer and must outlive their use.
 */
#include "server/device/client_check_hooks.h"

#include <atomic>

namespace qxs {

namespace {

ClientCheckHooks& Defaults()
{
    static ClientCheckHooks* hooks = new ClientCheckHooks;  // immortal
    return *hooks;
}

std::atomic<ClientCheckHooks*>& Current()
{
    static std::atomic<ClientCheckHooks*> current{nullptr};
    return current;
}

}  // namespace

void SetClientCheckHooks(ClientCheckHooks* hooks) { Current() = hooks; }

ClientCheckHooks& ClientChecks()
{
    ClientCheckHooks* hooks = Current();
    return hooks ? *hooks : Defaults();
}

}  // namespace qxs
