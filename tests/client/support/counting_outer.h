// An outer object that aggregates one client object and counts its own references.
#pragma once

#include <atomic>

#include "platform/com/runtime/unknwn.h"

namespace kp::testing {

class CountingOuter final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    ULONG AddRef() override { return ULONG(++refs); }
    ULONG Release() override { return ULONG(--refs); }
    std::atomic<int> refs{1};
    IUnknown* inner = nullptr;
};

}  // namespace kp::testing
