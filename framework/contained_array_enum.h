// The enumerator of a contained array and its copy policy. The enumerator holds one reference
// on the collection (through the data block's IUnknown) for its whole life.
#pragma once

#include <cstdint>
#include <limits>
#include <new>

#include "framework/contained_array_data.h"
#include "platform/com/automation/enum_variant.h"
#include "platform/com/automation/variant.h"
#include "platform/com/runtime/single_interface_object.h"

// An item becomes a VT_DISPATCH variant holding its ItemItf with one reference (which goes to
// the collection).
template <class T, class ItemItf>
class CContainedItemCopy {
public:
    static HRESULT copy(VARIANT* pTo, CContainedItem<T>* pFrom)
    {
        ItemItf* p = pFrom;
        p->AddRef();
        pTo->vt = VT_DISPATCH;
        pTo->pdispVal = p;
        return S_OK;
    }
};

template <class EnumItf, int N, class T, class ItemItf, class Copy>
class CContainedArrayEnum final : public kp::com::SingleInterfaceObject<EnumItf> {
public:
    using Data = CContainedArrayData<N, T>;

    // The new enumerator holds no reference of its own yet; null when out of memory.
    static CContainedArrayEnum* Create(Data* pData, int nPos) { return new (std::nothrow) CContainedArrayEnum(pData, nPos); }

    // Written variants are not cleared first: the caller passes empty ones.
    HRESULT Next(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) override
    {
        if (celt == 0) return E_FAIL;
        if (!rgVar) return E_POINTER;
        if (pCeltFetched) *pCeltFetched = 0;
        for (ULONG i = 0; i < celt; ++i) {
            if (!m_pData->IsValidSlot(m_nPos)) return S_FALSE;
            HRESULT hr = Copy::copy(&rgVar[i], &m_pData->GetItem(m_nPos));
            if (FAILED(hr)) return hr;
            ++m_nPos;
            if (pCeltFetched) ++*pCeltFetched;
        }
        return S_OK;
    }
    // The position saturates at the largest int32 rather than wrap to a negative slot.
    HRESULT Skip(ULONG celt) override
    {
        int64_t pos = int64_t(m_nPos) + celt;
        m_nPos = pos > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : int32_t(pos);
        return pos > m_pData->m_nCount ? S_FALSE : S_OK;
    }
    HRESULT Reset() override
    {
        m_nPos = 0;
        return S_OK;
    }
    HRESULT Clone(EnumItf** ppEnum) override
    {
        if (!ppEnum) return E_POINTER;
        *ppEnum = nullptr;
        CContainedArrayEnum* clone = Create(m_pData, m_nPos);
        if (!clone) return E_OUTOFMEMORY;
        return clone->QueryInterface(kp::IidOf<EnumItf>(), reinterpret_cast<void**>(ppEnum));
    }

private:
    CContainedArrayEnum(Data* pData, int nPos)
        : kp::com::SingleInterfaceObject<EnumItf>(0), m_pData(pData), m_nPos(nPos)
    {
        static_cast<IUnknown*>(m_pData)->AddRef();
    }
    ~CContainedArrayEnum() { static_cast<IUnknown*>(m_pData)->Release(); }

    Data* m_pData;
    int32_t m_nPos;
};
