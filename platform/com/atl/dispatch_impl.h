// Dual interfaces: IDispatchImpl answers IDispatch for interface T from T's idlc description,
// through the generic Dispatcher (names, coercion, DISP_E_EXCEPTION with error information).
#pragma once

#include "platform/com/automation/description.h"
#include "platform/com/automation/dispatcher.h"

// Type information of one described interface. The library and version are those of the
// declaration; the description is found by the interface's IID.
class CComTypeInfoHolder {
public:
    // Find dereferences this on each call, so it must point to an IID that outlives the holder.
    // IDispatchImpl fills the four fields by position in its _tih initializer, so their order must
    // stay in step with it.
    const GUID* m_pguid;
    const GUID* m_plibid;
    WORD m_wMajor;
    WORD m_wMinor;

    HRESULT GetTypeInfo(UINT itinfo, LCID lcid, ITypeInfo** pptinfo) const
    {
        if (!pptinfo) return E_POINTER;
        *pptinfo = nullptr;
        // GetTypeInfoCount reports one type information, so 0 is the only valid index; 1 gives
        // DISP_E_BADINDEX before any lookup.
        if (itinfo != 0) return DISP_E_BADINDEX;
        const kp::com::InterfaceDesc* desc = Find();
        if (!desc) return TYPE_E_LIBNOTREGISTERED;
        return kp::com::Dispatcher(*desc).GetTypeInfo(itinfo, lcid, pptinfo);
    }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgdispid) const
    {
        const kp::com::InterfaceDesc* desc = Find();
        if (!desc) return TYPE_E_LIBNOTREGISTERED;
        return kp::com::Dispatcher(*desc).GetIDsOfNames(riid, rgszNames, cNames, lcid, rgdispid);
    }
    // `itf`: the object's pointer for this interface.
    HRESULT Invoke(IUnknown* itf, DISPID dispidMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pdispparams,
                   VARIANT* pvarResult, EXCEPINFO* pexcepinfo, UINT* puArgErr) const
    {
        // The description is looked up and a temporary Dispatcher built on each call, so the
        // holder keeps no state between calls.
        const kp::com::InterfaceDesc* desc = Find();
        if (!desc) return TYPE_E_LIBNOTREGISTERED;
        return kp::com::Dispatcher(*desc).Invoke(itf, dispidMember, riid, lcid, wFlags, pdispparams, pvarResult,
                                                 pexcepinfo, puArgErr);
    }

private:
    const kp::com::InterfaceDesc* Find() const { return kp::com::FindInterface(*m_pguid); }
};

// A replacement tihclass must accept the same four initializers in braces and offer GetTypeInfo,
// GetIDsOfNames and Invoke taking these arguments.
template <class T, const IID* piid = &kp::IidOf<T>(), const GUID* plibid = &GUID_NULL, WORD wMajor = 1,
          WORD wMinor = 0, class tihclass = CComTypeInfoHolder>
class IDispatchImpl : public T {
public:
    using _tihclass = tihclass;

    HRESULT GetTypeInfoCount(UINT* pctinfo) override
    {
        if (!pctinfo) return E_POINTER;
        *pctinfo = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT itinfo, LCID lcid, ITypeInfo** pptinfo) override
    {
        return _tih.GetTypeInfo(itinfo, lcid, pptinfo);
    }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgdispid) override
    {
        return _tih.GetIDsOfNames(riid, rgszNames, cNames, lcid, rgdispid);
    }
    HRESULT Invoke(DISPID dispidMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pdispparams,
                   VARIANT* pvarResult, EXCEPINFO* pexcepinfo, UINT* puArgErr) override
    {
        // The cast picks this base's own T pointer, so in an object with several dual interfaces
        // the call goes through the one whose Invoke was entered.
        return _tih.Invoke(static_cast<T*>(this), dispidMember, riid, lcid, wFlags, pdispparams, pvarResult,
                           pexcepinfo, puArgErr);
    }

protected:
    // One holder exists for each distinct set of template arguments, shared by all objects built
    // on it, so a tihclass must not keep data of a single object.
    static inline tihclass _tih{piid, plibid, wMajor, wMinor};
};
