#include "platform/com/runtime/object_disconnect.h"

#include <mutex>
#include <vector>

namespace {

struct Hooks {
    std::mutex mutex;
    std::vector<kp::com::DisconnectHook> list;
};

Hooks& State()
{
    static Hooks* s = new Hooks;
    return *s;
}

}  // namespace

HRESULT CoDisconnectObject(IUnknown* pUnk, DWORD)
{
    if (!pUnk) return E_INVALIDARG;
    std::vector<kp::com::DisconnectHook> hooks;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        hooks = State().list;
    }
    if (hooks.empty()) return S_OK;
    // Exported entries are keyed by identity; an object that cannot answer IUnknown any more
    // is taken as its own identity.
    IUnknown* identity = nullptr;
    if (FAILED(pUnk->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))) || !identity)
        identity = pUnk;
    else
        identity->Release();
    for (kp::com::DisconnectHook hook : hooks) hook(identity);
    return S_OK;
}

namespace kp::com {

void AddDisconnectHook(DisconnectHook hook)
{
    if (!hook) return;
    std::lock_guard<std::mutex> lock(State().mutex);
    State().list.push_back(hook);
}

}  // namespace kp::com
