// Visiting the items of an accessory's element collection (objectives, filter blocks).
#pragma once

#include "platform/com/atl/atlcom.h"

namespace kavroqx {

// Items 1 to Count, stopping at the first that cannot be had; its failure is returned.
template <class Item, class Collection, class Visit>
HRESULT VisitItems(Collection& items, Visit visit)
{
    LONG count = 0;
    HRESULT hr = items.get_Count(&count);
    for (LONG i = 1; SUCCEEDED(hr) && i <= count; ++i) {
        CComPtr<Item> item;
        hr = items.get_Item(i, &item);
        if (SUCCEEDED(hr)) visit(item.p);
    }
    return hr;
}

}  // namespace kavroqx
