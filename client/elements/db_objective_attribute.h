// The display names of the values an objective record can take (types, models,
// magnifications, usages, working-distance types, Lyra support). Item i of a list names value
// i; it asks the server once ("OBJ<k>,<i>", answered from the server's tables) and keeps the
// answer until it gets a device again. The first read fills the cache under the item's lock,
// so two first readers make one query each at most and never tear the cache.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "client/link/device_link_impl.h"
#include "framework/contained_array_impl.h"
#include "platform/base/bstr.h"
#include "platform/com/atl/atlcom.h"
#include "platform/com/automation/error_info.h"

template <class T, class I, const IID* piid, const CLSID* pclsid, int kQuery>
class CDbObjectiveAttribute : public ISupportErrorInfo,
                              public IDeviceLinkImpl<I, piid>,
                              public CComObjectRootEx<CComMultiThreadModel>,
                              public CComCoClass<T, pclsid> {
    using Link = IDeviceLinkImpl<I, piid>;

public:
    BEGIN_COM_MAP(CDbObjectiveAttribute)
        COM_INTERFACE_ENTRY(I)
        COM_INTERFACE_ENTRY2(IDispatch, I)
        COM_INTERFACE_ENTRY(ISupportErrorInfo)
        COM_INTERFACE_ENTRY_AGILE()
    END_COM_MAP()

    HRESULT FinalConstruct() { return S_OK; }
    // The list numbers its items 1 to N; one made alone stands for value 1.
    void SetIndex(int index) { m_index = index; }
    LONG Index() const { return m_index; }

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == *piid ? S_OK : S_FALSE; }
    HRESULT ReportError(HRESULT hr, const char* text) override { return this->ReportLinkError(hr, text, *pclsid, *piid); }

    HRESULT put__LockCookie(BSTR newVal) override
    {
        Link::put__LockCookie(newVal);
        return S_OK;
    }
    HRESULT put__Device(IDevice* newVal) override
    {
        Link::put__Device(newVal);
        std::lock_guard guard(m_nameLock);
        m_name.clear();
        return S_OK;
    }
    HRESULT _OnStatusChanged(BSTR) override { return S_OK; }

    HRESULT get_Name(BSTR* pVal) override
    {
        if (!pVal) return ReportError(E_POINTER, "");
        CComPtr<IDevice> device = this->BoundDevice();
        if (!device) return ReportError(HRESULT(0xE00004B9), "");
        std::lock_guard guard(m_nameLock);
        if (!m_name.empty()) {
            *pVal = kp::bstr::FromUtf8(m_name);
            return S_OK;
        }
        char query[32];
        std::snprintf(query, sizeof query, "OBJ%d,%d", kQuery, int(m_index));
        const std::string cookieText = this->LockCookie();
        BSTR cookie = kp::bstr::FromUtf8(cookieText);
        BSTR text = kp::bstr::FromUtf8(query);
        BSTR reply = nullptr;
        const HRESULT hr = device->GetStringData(cookie, text, &reply);
        if (SUCCEEDED(hr)) {
            // An empty answer is handed out but not kept: the next read asks again.
            if (reply) m_name = kp::bstr::ToUtf8(reply);
            *pVal = reply;
        } else {
            ::SysFreeString(reply);
        }
        ::SysFreeString(text);
        ::SysFreeString(cookie);
        return ReportError(hr, "");
    }

private:
    std::mutex m_nameLock;
    std::string m_name;
    LONG m_index = 1;
};

// A list of N attribute items, index base 1; Refresh changes nothing.
template <class T, int N, class Item, class ItemItf, class ListItf, const IID* plistiid, const CLSID* pclsid>
class CDbObjectiveAttributeList
    : public CComObjectRootEx<CComMultiThreadModel>,
      public CComCoClass<T, pclsid>,
      public ISupportErrorInfo,
      public IContainedArrayImpl<N, 1, Item, ItemItf, CContainedItemCopy<Item, ItemItf>, ListItf, plistiid,
                                 &LIBID_QXSCOPELib> {
public:
    static constexpr int kCount = N;

    BEGIN_COM_MAP(CDbObjectiveAttributeList)
        COM_INTERFACE_ENTRY(ListItf)
        COM_INTERFACE_ENTRY2(IDispatch, ListItf)
        COM_INTERFACE_ENTRY(ISupportErrorInfo)
        COM_INTERFACE_ENTRY_AGILE()
    END_COM_MAP()

    HRESULT FinalConstruct() { return S_OK; }
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == *plistiid ? S_OK : S_FALSE; }
};

#define KAVROQX_OBJECTIVE_ATTRIBUTE(Singular, Plural, N, Query, ItemId, ListId)                                    \
    class CDbObjective##Singular                                                                                   \
        : public CDbObjectiveAttribute<CDbObjective##Singular, IDbObjective##Singular, &IID_IDbObjective##Singular, \
                                       &CLSID_DbObjective##Singular, Query> {                                      \
    public:                                                                                                        \
        DECLARE_REGISTRY_RESOURCEID(ItemId)                                                                        \
        DECLARE_AGGREGATABLE(CDbObjective##Singular)                                                               \
    };                                                                                                             \
    class CDbObjective##Plural                                                                                     \
        : public CDbObjectiveAttributeList<CDbObjective##Plural, N, CDbObjective##Singular, IDbObjective##Singular, \
                                           IDbObjective##Plural, &IID_IDbObjective##Plural,                        \
                                           &CLSID_DbObjective##Plural> {                                           \
    public:                                                                                                        \
        DECLARE_REGISTRY_RESOURCEID(ListId)                                                                        \
    };

KAVROQX_OBJECTIVE_ATTRIBUTE(Type, Types, 4, 0, 480, 474)
KAVROQX_OBJECTIVE_ATTRIBUTE(Model, Models, 12, 1, 481, 475)
KAVROQX_OBJECTIVE_ATTRIBUTE(Magnification, Magnifications, 15, 2, 482, 476)
KAVROQX_OBJECTIVE_ATTRIBUTE(Usage, Usages, 9, 3, 483, 477)
KAVROQX_OBJECTIVE_ATTRIBUTE(WDType, WDTypes, 2, 4, 484, 478)
KAVROQX_OBJECTIVE_ATTRIBUTE(Lyra, Lyras, 2, 5, 485, 479)
#undef KAVROQX_OBJECTIVE_ATTRIBUTE
