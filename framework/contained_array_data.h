// The items of a contained array, held in place one after the other (item i is slot i), and
// the number of them that clients see. Its IUnknown is answered by the final object.
#pragma once

#include <new>

#include "framework/member_object.h"
#include "platform/com/runtime/unknwn.h"

template <int N, class T>
class CContainedArrayData : public IUnknown {
public:
    static_assert(N > 0, "a contained array holds at least one item");
    using Item = CContainedItem<T>;

    // A constructor that throws takes the items built so far with it.
    CContainedArrayData()
    {
        int built = 0;
        try {
            for (; built < N; ++built) new (&m_storage[built * sizeof(Item)]) Item();
        } catch (...) {
            while (built > 0) GetItem(--built).~Item();
            throw;
        }
    }
    CContainedArrayData(const CContainedArrayData&) = delete;
    CContainedArrayData& operator=(const CContainedArrayData&) = delete;
    ~CContainedArrayData()
    {
        for (int i = N - 1; i >= 0; --i) GetItem(i).~Item();
    }

    Item& GetItem(int nSlot) { return *std::launder(reinterpret_cast<Item*>(&m_storage[nSlot * sizeof(Item)])); }
    // A slot that clients may reach: below the count and among the items that were set up.
    bool IsValidSlot(int64_t nSlot) const { return nSlot >= 0 && nSlot < m_nCount && nSlot < m_nReady; }

    alignas(Item) unsigned char m_storage[N * sizeof(Item)];
    int m_nCount = N;
    // Items at and after the first failed set-up have no owner: they are never handed out.
    int m_nReady = 0;
};
