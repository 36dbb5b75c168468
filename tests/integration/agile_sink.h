// The IDispatch side of the test clients' agile sinks: they live as long as the process, and
// what they do with a call is their Invoke's.
#pragma once

#include "platform/com/automation/dispatch.h"
#include "platform/com/runtime/free_threaded_marshaler.h"

namespace kp::testing {

class AgileSink : public IDispatch, public IAgileObject {
public:
    // `events`: the event interface it answers too (connection points ask for it); IID_NULL
    // for none.
    explicit AgileSink(const IID& events = IID_NULL) : events_(events) {}

    HRESULT QueryInterface(REFIID iid, void** itf) override
    {
        *itf = nullptr;
        if (iid == IID_IUnknown || iid == IID_IDispatch || (iid == events_ && iid != IID_NULL))
            *itf = static_cast<IDispatch*>(this);
        else if (iid == IID_IAgileObject) *itf = static_cast<IAgileObject*>(this);
        else return E_NOINTERFACE;
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT* n) override
    {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }

protected:
    ~AgileSink() = default;

private:
    IID events_;
};

}  // namespace kp::testing
