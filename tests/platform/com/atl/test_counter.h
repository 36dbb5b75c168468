// The test program's own framework class: a dual interface over the test type library, a
// connection point for its events, class information and property pages.
#pragma once

#include <string>

#include "idl/AtlTest.h"
#include "platform/com/atl/atlcom.h"

namespace kp::testing {

// Setting the name drives the events: put_Name stores the text and Fire_OnChanged passes it to the
// sinks in m_vec, the list that the connection point base keeps for attached clients.
class CTestCounter : public CComObjectRootEx<CComMultiThreadModel>,
                     public CComCoClass<CTestCounter, &CLSID_AtlCounter>,
                     public IDispatchImpl<IAtlCounter, &IID_IAtlCounter, &LIBID_ATLTESTLib>,
                     public IConnectionPointContainerImpl<CTestCounter>,
                     public IConnectionPointImpl<CTestCounter, &DIID__IAtlCounterEvents>,
                     public IProvideClassInfo2Impl<&CLSID_AtlCounter, &DIID__IAtlCounterEvents, &LIBID_ATLTESTLib>,
                     public ISpecifyPropertyPagesImpl<CTestCounter> {
public:
    DECLARE_REGISTRY_RESOURCEID(201)
    BEGIN_COM_MAP(CTestCounter)
        COM_INTERFACE_ENTRY(IAtlCounter)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
        COM_INTERFACE_ENTRY(IProvideClassInfo2)
        COM_INTERFACE_ENTRY(IProvideClassInfo)
        COM_INTERFACE_ENTRY(ISpecifyPropertyPages)
    END_COM_MAP()
    BEGIN_CONNECTION_POINT_MAP(CTestCounter)
        CONNECTION_POINT_ENTRY(DIID__IAtlCounterEvents)
    END_CONNECTION_POINT_MAP()

    HRESULT get_Name(BSTR* pVal) override { return m_name.CopyTo(pVal); }
    HRESULT put_Name(BSTR newVal) override
    {
        // Stored before the event goes out, so a sink that reads the name in its handler gets the
        // new one.
        m_name = newVal;
        // The sinks' result becomes the setter's: an error here does not mean that the name was
        // left unchanged.
        return Fire_OnChanged(newVal);
    }
    HRESULT Add(LONG a, LONG b, LONG* sum) override { return *sum = a + b, S_OK; }
    HRESULT Fail(BSTR why) override { return AtlReportError(GetObjectCLSID(), why, IID_IAtlCounter, E_ACCESSDENIED); }

    // The fire loop the event proxies use: each sink taken under the lock, called outside it.
    HRESULT Fire_OnChanged(BSTR text)
    {
        // Stays S_OK when there is no sink. Otherwise each call overwrites it, so an error of an
        // earlier sink is lost if a later one succeeds.
        HRESULT last = S_OK;
        int n = m_vec.GetSize();
        for (int i = 0; i < n; ++i) {
            Lock();
            // The smart pointer takes its own reference under the lock, so the sink stays alive
            // during the call even if it is detached meanwhile.
            CComPtr<IUnknown> sink = m_vec.GetAt(i);
            Unlock();
            // Detached sinks leave empty slots in the list.
            if (!sink) continue;
            CComVariant arg(text);
            // One positional argument and no named ones.
            DISPPARAMS params{&arg, nullptr, 1, 0};
            CComVariant result;
            // Calls member 1 of the event interface. The cast relies on the sinks in this list
            // being IDispatch pointers.
            last = static_cast<IDispatch*>(sink.p)->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                                                          &result, nullptr, nullptr);
        }
        return last;
    }

private:
    CComBSTR m_name{"counter"};
};

}  // namespace kp::testing
