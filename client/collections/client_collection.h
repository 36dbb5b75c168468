// The client library's fixed-size collections: N items held in place, reached with indexes
// 1 to N in the member order Item, _NewEnum, Count, Refresh. A collection is embedded in its
// owner as a CComMemberObject, so it and its items live exactly as long as the owner; Refresh
// changes nothing.
//
//   class CObjectives : public CComObjectRootEx<CComMultiThreadModel>,
//                       public IClientCollectionImpl<6, CObjective, IObjective, IObjectives, &IID_IObjectives> {
//       BEGIN_COM_MAP(CObjectives) COM_INTERFACE_ENTRY(IObjectives) COM_INTERFACE_ENTRY(IDispatch) END_COM_MAP()
//   };
//   CComMemberObject<CObjectives> m_objectives{static_cast<IUnknown*>(this)};   // in the owner
//
// Item classes provide SetIndex(int) (their number, 1 to N) and FinalConstruct.
#pragma once

#include "framework/contained_array_impl.h"
#include "framework/member_object.h"
#include "platform/com/atl/atlcom.h"
#include "idl/KavroQx.h"

template <int N, class T, class ItemItf, class CollItf, const IID* CollIID, const GUID* LibID = &LIBID_QXSCOPELib>
using IClientCollectionImpl =
    IContainedArrayImpl<N, 1, T, ItemItf, CContainedItemCopy<T, ItemItf>, CollItf, CollIID, LibID, 1, 0>;
