// IDispEventSimpleImpl: an event sink for a dispatch interface, dispatching Invoke by DISPID
// to member functions listed in the class's sink map. It counts no references (AddRef and
// Release answer 1): its owner deletes it, and its destructor disconnects it, so a late call
// from another apartment or process finds no object instead of freed memory.
//
//   class CSink : public IDispEventSimpleImpl<1, CSink, &DIID__IThingEvents> {
//       BEGIN_SINK_MAP(CSink)
//           SINK_ENTRY_INFO(1, DIID__IThingEvents, 1, OnChanged, &kOnChangedInfo)
//       END_SINK_MAP()
//       void OnChanged(BSTR text);
//   };
//
// Arguments are coerced to the handler's parameter types (BSTR, LONG/int, SHORT, double,
// float, VARIANT_BOOL, IDispatch*, IUnknown*, VARIANT); events without an entry are accepted
// and ignored.
#pragma once

#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/com/atl/connection_point.h"
#include "platform/com/automation/dispatch.h"
#include "platform/com/runtime/object_disconnect.h"

#define _ATL_MAX_VARTYPES 8

struct _ATL_FUNC_INFO {
    CALLCONV cc;
    VARTYPE vtReturn;
    SHORT nParams;
    VARTYPE pVarTypes[_ATL_MAX_VARTYPES];
};

namespace kp::atl {

template <class A>
struct SinkArg;
template <>
struct SinkArg<BSTR> {
    static constexpr VARTYPE vt = VT_BSTR;
    static BSTR Get(const VARIANT& v) { return v.bstrVal; }
};
template <>
struct SinkArg<LONG> {
    static constexpr VARTYPE vt = VT_I4;
    static LONG Get(const VARIANT& v) { return v.lVal; }
};
template <>
struct SinkArg<SHORT> {
    static constexpr VARTYPE vt = VT_I2;
    static SHORT Get(const VARIANT& v) { return v.iVal; }
};
template <>
struct SinkArg<double> {
    static constexpr VARTYPE vt = VT_R8;
    static double Get(const VARIANT& v) { return v.dblVal; }
};
template <>
struct SinkArg<float> {
    static constexpr VARTYPE vt = VT_R4;
    static float Get(const VARIANT& v) { return v.fltVal; }
};
template <>
struct SinkArg<IDispatch*> {
    static constexpr VARTYPE vt = VT_DISPATCH;
    static IDispatch* Get(const VARIANT& v) { return v.pdispVal; }
};
template <>
struct SinkArg<IUnknown*> {
    static constexpr VARTYPE vt = VT_UNKNOWN;
    static IUnknown* Get(const VARIANT& v) { return v.punkVal; }
};
template <>
struct SinkArg<VARIANT> {
    static constexpr VARTYPE vt = VT_VARIANT;
    static VARIANT Get(const VARIANT& v) { return v; }
};
// VARIANT_BOOL is SHORT: handlers take it as SHORT.

// Calls handler `fn` of T with the positional arguments of an Invoke (given in reverse order).
template <auto fn>
struct SinkThunk;

template <class T, class R, class... Args, R (T::*fn)(Args...)>
struct SinkThunk<fn> {
    static HRESULT Call(void* sink, DISPPARAMS* params, VARIANT* result, UINT* argErr)
    {
        constexpr UINT n = sizeof...(Args);
        if (!params || params->cArgs != n || (n && !params->rgvarg)) return DISP_E_BADPARAMCOUNT;
        VARIANT coerced[n ? n : 1];
        for (UINT i = 0; i < (n ? n : 1); ++i) VariantInit(&coerced[i]);
        HRESULT hr = Coerce(params, coerced, argErr, std::index_sequence_for<Args...>{});
        if (SUCCEEDED(hr)) hr = Invoke(static_cast<T*>(sink), coerced, result, std::index_sequence_for<Args...>{});
        for (UINT i = 0; i < n; ++i) VariantClear(&coerced[i]);
        return hr;
    }

private:
    using Decayed = std::tuple<std::remove_cv_t<std::remove_reference_t<Args>>...>;

    template <size_t... I>
    static HRESULT Coerce(DISPPARAMS* params, VARIANT* coerced, UINT* argErr, std::index_sequence<I...>)
    {
        using CoerceFn = HRESULT (*)(const VARIANT&, VARIANT&);
        static constexpr CoerceFn fns[] = {&CoerceOne<std::tuple_element_t<I, Decayed>>..., nullptr};
        constexpr UINT n = sizeof...(Args);
        // Argument i (in declaration order) is rgvarg[n - 1 - i].
        for (UINT i = 0; i < n; ++i) {
            HRESULT hr = fns[i](params->rgvarg[n - 1 - i], coerced[i]);
            if (FAILED(hr)) {
                if (argErr) *argErr = n - 1 - i;
                return hr;
            }
        }
        return S_OK;
    }

    template <class A>
    static HRESULT CoerceOne(const VARIANT& in, VARIANT& out)
    {
        if constexpr (SinkArg<A>::vt == VT_VARIANT) return VariantCopyInd(&out, &in);
        HRESULT hr = VariantChangeType(&out, &in, 0, SinkArg<A>::vt);
        return FAILED(hr) ? DISP_E_TYPEMISMATCH : hr;
    }

    template <size_t... I>
    static HRESULT Invoke(T* sink, VARIANT* coerced, VARIANT* result, std::index_sequence<I...>)
    {
        if constexpr (std::is_void_v<R>) {
            (sink->*fn)(SinkArg<std::tuple_element_t<I, Decayed>>::Get(coerced[I])...);
            (void)coerced;
            return S_OK;
        } else {
            static_assert(std::is_same_v<R, HRESULT>, "an event handler returns void or HRESULT");
            HRESULT r = (sink->*fn)(SinkArg<std::tuple_element_t<I, Decayed>>::Get(coerced[I])...);
            (void)coerced;
            if (result) {
                VariantClear(result);
                result->vt = VT_ERROR;
                result->scode = r;
            }
            return S_OK;
        }
    }
};

}  // namespace kp::atl

struct _ATL_EVENT_ENTRY {
    UINT nControlID;
    const IID* piid;
    DISPID dispid;
    HRESULT (*pfnCall)(void* sink, DISPPARAMS* params, VARIANT* result, UINT* argErr);
    const _ATL_FUNC_INFO* pInfo;
};

#define BEGIN_SINK_MAP(_class)                               \
    using _atl_event_classtype = _class;                     \
    static const _ATL_EVENT_ENTRY* _GetSinkMap()             \
    {                                                        \
        static const _ATL_EVENT_ENTRY map[] = {
#define SINK_ENTRY_INFO(id, iid, dispid, fn, info) \
    {id, &(iid), dispid, &::kp::atl::SinkThunk<&_atl_event_classtype::fn>::Call, info},
#define END_SINK_MAP()                     \
    {0, nullptr, 0, nullptr, nullptr}};    \
    return map;                            \
    }

// One base per (control id, event interface); a class may have several.
template <UINT nID, const IID* pdiid>
class _IDispEventLocator : public IDispatch {
protected:
    ~_IDispEventLocator() = default;
};

template <UINT nID, class T, const IID* pdiid>
class IDispEventSimpleImpl : public _IDispEventLocator<nID, pdiid> {
public:
    static constexpr DWORD kNotAdvised = 0xFEFEFEFE;

    IDispEventSimpleImpl() = default;
    IDispEventSimpleImpl(const IDispEventSimpleImpl&) = delete;
    IDispEventSimpleImpl& operator=(const IDispEventSimpleImpl&) = delete;
    virtual ~IDispEventSimpleImpl() { CoDisconnectObject(Identity(), 0); }

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IDispatch && riid != m_iid) return E_NOINTERFACE;
        *ppv = Identity();
        return S_OK;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID dispidMember, REFIID, LCID, WORD, DISPPARAMS* pdispparams, VARIANT* pvarResult,
                   EXCEPINFO*, UINT* puArgErr) override
    {
        for (const _ATL_EVENT_ENTRY* e = T::_GetSinkMap(); e->piid; ++e) {
            if (e->nControlID == nID && *e->piid == m_iid && e->dispid == dispidMember)
                return e->pfnCall(static_cast<T*>(this), pdispparams, pvarResult, puArgErr);
        }
        return S_OK;
    }

    // Advises this sink on pUnk's connection point for the event interface.
    HRESULT DispEventAdvise(IUnknown* pUnk, const IID* piid = pdiid)
    {
        m_iid = *piid;
        DWORD cookie = 0;
        HRESULT hr = AtlAdvise(pUnk, Identity(), m_iid, &cookie);
        if (SUCCEEDED(hr)) m_dwEventCookie = cookie;
        return hr;
    }
    HRESULT DispEventUnadvise(IUnknown* pUnk, const IID* piid = pdiid)
    {
        HRESULT hr = AtlUnadvise(pUnk, *piid, m_dwEventCookie);
        m_dwEventCookie = kNotAdvised;
        return hr;
    }

    IID m_iid = *pdiid;
    DWORD m_dwEventCookie = kNotAdvised;

private:
    IUnknown* Identity() { return static_cast<IDispatch*>(this); }
};
