// CMountedElementCollection: the positions of one turret as a fixed-size collection, item i
// standing for position i. A turret accessory embeds it; created on its own by its class, it
// holds the same items, without a device until one is given to each item.
#pragma once

#include "client/collections/client_collection.h"
#include "platform/com/atl/atlcom.h"

template <class T, int N, class Item, class ItemItf, class CollItf, const IID* pcolliid, const CLSID* pclsid>
class CMountedElementCollection : public CComObjectRootEx<CComMultiThreadModel>,
                                  public CComCoClass<T, pclsid>,
                                  public IClientCollectionImpl<N, Item, ItemItf, CollItf, pcolliid> {
public:
    BEGIN_COM_MAP(CMountedElementCollection)
        COM_INTERFACE_ENTRY(CollItf)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    // An item that could not be set up fails the creation.
    HRESULT FinalConstruct() { return this->m_hrItemSetup; }
};
