// A fixed-size automation collection whose N items live inside the collection object and
// share its lifetime: Count, Item (indices from Base), _NewEnum and Refresh of the collection
// interface CollItf.
//
//   class CThings : public CComObjectRootEx<CComMultiThreadModel>, ...,
//                   public IContainedArrayImpl<101, 0, CThing, IThing,
//                          CContainedItemCopy<CThing, IThing>, IThings, &IID_IThings, &LIBID_ThingLib> {
//       BEGIN_COM_MAP(CThings) COM_INTERFACE_ENTRY(IThings) COM_INTERFACE_ENTRY(IDispatch) END_COM_MAP()
//       HRESULT Refresh() override;   // re-counts m_nCount
//   };
//
// The items are set up in the collection's constructor, while the collection is not yet
// counted: an item's FinalConstruct must not take and drop references on itself.
#pragma once

#include <cstdint>

#include "framework/contained_array_data.h"
#include "framework/contained_array_enum.h"
#include "platform/base/clock.h"
#include "platform/com/atl/dispatch_impl.h"

template <int N, int Base, class T, class ItemItf, class Copy, class CollItf, const IID* CollIID, const GUID* LibID,
          WORD Major = 1, WORD Minor = 0, class TypeInfoHolder = CComTypeInfoHolder>
class IContainedArrayImpl : public IDispatchImpl<CollItf, CollIID, LibID, Major, Minor, TypeInfoHolder>,
                            public CContainedArrayData<N, T> {
public:
    using Data = CContainedArrayData<N, T>;
    using Enum = CContainedArrayEnum<IEnumVARIANT, N, T, ItemItf, Copy>;

    // Item i gets the owner and the index Base + i; the first failing item stops the set-up.
    IContainedArrayImpl()
    {
        IUnknown* owner = static_cast<Data*>(this);
        for (int i = 0; i < N; ++i) {
            HRESULT hr = this->GetItem(i).Init(owner, Base + i);
            if (FAILED(hr)) {
                m_hrItemSetup = hr;
                break;
            }
            this->m_nReady = i + 1;
        }
    }
    ~IContainedArrayImpl()
    {
        for (int i = 0; i < N; ++i) this->GetItem(i).FinalRelease();
    }

    // Re-counts first when more than a second has passed since the last refresh.
    virtual HRESULT get_Count(LONG* pVal)
    {
        if (!pVal) return E_POINTER;
        // Tick difference, so the wrap of the 32-bit tick does not stall the re-count.
        if (GetTickCount() - m_dwLastRefresh > 1000u) Refresh();
        *pVal = this->m_nCount;
        return S_OK;
    }
    virtual HRESULT get_Item(LONG index, ItemItf** pVal)
    {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        int64_t slot = int64_t(index) - Base;
        if (!this->IsValidSlot(slot)) return E_FAIL;
        ItemItf* item = &this->GetItem(int(slot));
        item->AddRef();
        *pVal = item;
        return S_OK;
    }
    virtual HRESULT get__NewEnum(IUnknown** pVal)
    {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        Enum* e = Enum::Create(this, 0);
        if (!e) return E_OUTOFMEMORY;
        return e->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(pVal));
    }
    // A collection class re-counts its items here (sets m_nCount and m_dwLastRefresh).
    virtual HRESULT Refresh() { return S_OK; }

    HRESULT m_hrItemSetup = S_OK;
    DWORD m_dwLastRefresh = 0;
};
