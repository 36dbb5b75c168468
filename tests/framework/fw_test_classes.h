// The framework tests' classes: an item that records its set-up, collections of it (base 0 in
// the server's member order, base 1 in another order), a singleton collection, and the
// program's module object.
#pragma once

#include "framework/contained_array_impl.h"
#include "framework/singleton_class_factory.h"
#include "idl/FrameworkTest.h"
#include "platform/com/atl/atlcom.h"

namespace kp::testing {

struct FwCounters {
    int constructed = 0;
    int destroyed = 0;
    int finalConstructs = 0;
    int finalReleases = 0;
    int refreshes = 0;
    int failAt = -1;            // index whose FinalConstruct fails
    int countAfterRefresh = -1;  // what Refresh re-counts (-1: leave the count)
};
inline FwCounters g_fw;

class CFwItem : public CComObjectRootEx<CComMultiThreadModel>,
                public IDispatchImpl<IFwItem, &IID_IFwItem, &LIBID_FWTESTLib> {
public:
    BEGIN_COM_MAP(CFwItem)
        COM_INTERFACE_ENTRY(IFwItem)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    void SetIndex(int index) { m_index = index; }
    HRESULT FinalConstruct()
    {
        if (m_index == g_fw.failAt) return E_ACCESSDENIED;
        ++g_fw.finalConstructs;
        return S_OK;
    }
    void FinalRelease() { ++g_fw.finalReleases; }
    HRESULT get_Index(LONG* pVal) override { return *pVal = m_index, S_OK; }

    int m_index = -1;
};

using CFwItemCopy = CContainedItemCopy<CFwItem, IFwItem>;

template <int N>
class CFwItems : public CComObjectRootEx<CComMultiThreadModel>,
                 public CComCoClass<CFwItems<N>, &CLSID_FwItems>,
                 public IContainedArrayImpl<N, 0, CFwItem, IFwItem, CFwItemCopy, IFwItems, &IID_IFwItems, &LIBID_FWTESTLib> {
public:
    DECLARE_KOL_SINGLETON(CFwItems)
    DECLARE_NO_REGISTRY()
    BEGIN_COM_MAP(CFwItems)
        COM_INTERFACE_ENTRY(IFwItems)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    CFwItems() { __atomic_add_fetch(&g_fw.constructed, 1, __ATOMIC_SEQ_CST); }
    ~CFwItems() { __atomic_add_fetch(&g_fw.destroyed, 1, __ATOMIC_SEQ_CST); }

    HRESULT Refresh() override
    {
        ++g_fw.refreshes;
        if (g_fw.countAfterRefresh >= 0) this->m_nCount = g_fw.countAfterRefresh;
        this->m_dwLastRefresh = GetTickCount();
        return S_OK;
    }
};
using CFwDevices = CFwItems<5>;

// Base 1, and an interface without Refresh whose Count comes last.
template <int N>
class CFwList : public CComObjectRootEx<CComMultiThreadModel>,
                public IContainedArrayImpl<N, 1, CFwItem, IFwItem, CFwItemCopy, IFwList, &IID_IFwList, &LIBID_FWTESTLib> {
public:
    BEGIN_COM_MAP(CFwList)
        COM_INTERFACE_ENTRY(IFwList)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()
};

// Counts the objects that keep the module locked.
CComModule& FwModule();

}  // namespace kp::testing
