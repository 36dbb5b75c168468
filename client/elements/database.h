// CDatabase: the application's door to the controller's optical-element database. It holds
// the element lists and the objective attribute lists as members (all items in this one
// object, whose lifetime every list and item pointer shares), hands them out, reads the
// factory entry counts, and passes the cookie (element items) and the device (every item) on.
// Fan-outs of one database run one at a time.
#pragma once

#include <mutex>

#include "client/elements/db_element_lists.h"
#include "client/elements/db_objectives.h"
#include "client/elements/db_objective_attribute.h"
#include "client/link/device_link_impl.h"
#include "framework/member_object.h"

// Hands out member lists by interface pointer and keeps their items supplied with the link's
// current cookie and device. The list getters only add a reference and touch neither the device
// nor the fan-out lock, while the preset getters ask the bound device on each call. A device has
// to be set through put__Device before the preset getters can answer. The cookie may be set before
// or after it, since each setter passes on only its own value.
class CDatabase : public ISupportErrorInfo,
                  public IDeviceLinkImpl<IDatabase, &IID_IDatabase>,
                  public CComObjectRootEx<CComMultiThreadModel>,
                  public CComCoClass<CDatabase, &CLSID_Database> {
public:
    DECLARE_REGISTRY_RESOURCEID(467)
    DECLARE_AGGREGATABLE(CDatabase)

    BEGIN_COM_MAP(CDatabase)
        COM_INTERFACE_ENTRY(IDatabase)
        COM_INTERFACE_ENTRY(_IDeviceLink)
        COM_INTERFACE_ENTRY2(IDispatch, IDatabase)
        COM_INTERFACE_ENTRY(ISupportErrorInfo)
        COM_INTERFACE_ENTRY_AGILE()
    END_COM_MAP()

    // Out of line, so that the lists' tables are made where the database's calls are.
    CDatabase();
    ~CDatabase() override;

    HRESULT FinalConstruct() { return S_OK; }

    // Callers may expect error information for IDatabase alone; for other interfaces, _IDeviceLink
    // included, the answer is S_FALSE.
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IID_IDatabase ? S_OK : S_FALSE; }
    // A null `text` is accepted and treated as an empty one.
    HRESULT ReportError(HRESULT hr, const char* text) override;

    // Reaches the six element lists; the six objective attribute lists get no cookie.
    HRESULT put__LockCookie(BSTR newVal) override;
    // Reaches all twelve lists, in an order written out in the implementation. A list added to
    // this class must be added there too, or its items stay without a device.
    HRESULT put__Device(IDevice* newVal) override;
    // Status notifications are accepted and dropped; nothing in the database depends on them.
    HRESULT _OnStatusChanged(BSTR) override { return S_OK; }

    // The caller owns one reference and must release it. Because a list shares the database's
    // lifetime, a list pointer held after the IDatabase pointer is released still keeps the whole
    // object and its items alive.
    HRESULT get_Objectives(IDbObjectives** pVal) override { return ListOut(m_objectives, pVal); }
    HRESULT get_Condensers(IDbCondensers** pVal) override { return ListOut(m_condensers, pVal); }
    HRESULT get_ExcitationFilters(IDbExcitationFilters** pVal) override { return ListOut(m_excitationFilters, pVal); }
    HRESULT get_BarrierFilters(IDbBarrierFilters** pVal) override { return ListOut(m_barrierFilters, pVal); }
    HRESULT get_FilterBlocks(IDbFilterBlocks** pVal) override { return ListOut(m_filterBlocks, pVal); }
    HRESULT get_DichroicMirrors(IDbDichroicMirrors** pVal) override { return ListOut(m_dichroicMirrors, pVal); }
    // From here to get_ObjectiveUsages the lists hold objective attributes; they are handed out
    // like the element lists.
    HRESULT get_ObjectiveTypes(IDbObjectiveTypes** pVal) override { return ListOut(m_types, pVal); }
    HRESULT get_ObjectiveModels(IDbObjectiveModels** pVal) override { return ListOut(m_models, pVal); }
    HRESULT get_ObjectiveMagnifications(IDbObjectiveMagnifications** pVal) override
    {
        return ListOut(m_magnifications, pVal);
    }
    HRESULT get_ObjectiveLyras(IDbObjectiveLyras** pVal) override { return ListOut(m_lyras, pVal); }
    HRESULT get_ObjectiveWDTypes(IDbObjectiveWDTypes** pVal) override { return ListOut(m_wdTypes, pVal); }
    HRESULT get_ObjectiveUsages(IDbObjectiveUsages** pVal) override { return ListOut(m_usages, pVal); }

    // Each preset getter pairs a query with the value stored before the device is asked. Here 80
    // is in `*pVal` when "09E1" is sent, so it remains if the call fails without writing.
    HRESULT get_PresetObjectives(LONG* pVal) override { return PresetCount("09E1", 80, pVal); }
    HRESULT get_PresetCondensers(LONG* pVal) override { return PresetCount("09E3", 10, pVal); }
    HRESULT get_PresetExcitationFilters(LONG* pVal) override { return PresetCount("09E7", 80, pVal); }
    HRESULT get_PresetBarrierFilters(LONG* pVal) override { return PresetCount("09E9", 80, pVal); }
    HRESULT get_PresetFilterBlocks(LONG* pVal) override { return PresetCount("09E5", 80, pVal); }
    HRESULT get_PresetDichroicMirrors(LONG* pVal) override { return PresetCount("FLDM", 12, pVal); }

    // The number of items the database holds.
    static constexpr int kItemCount = CDbCondensers::kCount + CDbExcitationFilters::kCount +
                                      CDbBarrierFilters::kCount + CDbFilterBlocks::kCount + CDbObjectives::kCount + CDbObjectiveTypes::kCount +
                                      CDbObjectiveModels::kCount + CDbObjectiveMagnifications::kCount +
                                      CDbObjectiveLyras::kCount + CDbObjectiveWDTypes::kCount +
                                      CDbObjectiveUsages::kCount + CDbDichroicMirrors::kCount;

private:
    // `List` is the member object's type and `Itf` the interface the getter returns, so a getter
    // paired with the wrong list fails to compile. No lock is needed, as the lists are members
    // whose addresses never change.
    template <class List, class Itf>
    HRESULT ListOut(List& list, Itf** pVal)
    {
        if (!pVal) return ReportError(E_POINTER, "");
        *pVal = static_cast<Itf*>(&list);
        (*pVal)->AddRef();
        return S_OK;
    }
    // Needs a bound device; null `pVal` is refused before the device is looked at.
    HRESULT PresetCount(const char* query, LONG preset, LONG* pVal);

    // IUnknown is reachable through several bases, so the cast has to name one of them. It is safe
    // to call from the member initializers below, because base classes are constructed before
    // members.
    IUnknown* Owner() { return static_cast<ISupportErrorInfo*>(this); }

    // Construction order; destruction runs the other way.
    CComMemberObject<CDbCondensers> m_condensers{Owner()};
    CComMemberObject<CDbExcitationFilters> m_excitationFilters{Owner()};
    CComMemberObject<CDbBarrierFilters> m_barrierFilters{Owner()};
    CComMemberObject<CDbFilterBlocks> m_filterBlocks{Owner()};
    CComMemberObject<CDbObjectives> m_objectives{Owner()};
    // The attribute lists start here; put__Device covers them, put__LockCookie does not.
    CComMemberObject<CDbObjectiveTypes> m_types{Owner()};
    CComMemberObject<CDbObjectiveModels> m_models{Owner()};
    CComMemberObject<CDbObjectiveMagnifications> m_magnifications{Owner()};
    CComMemberObject<CDbObjectiveLyras> m_lyras{Owner()};
    CComMemberObject<CDbObjectiveWDTypes> m_wdTypes{Owner()};
    CComMemberObject<CDbObjectiveUsages> m_usages{Owner()};
    CComMemberObject<CDbDichroicMirrors> m_dichroicMirrors{Owner()};

    // Held by both setters while they call into the items. std::mutex is not recursive, so nothing
    // called during a fan-out may come back into either setter on the same thread.
    std::mutex m_fanOutLock;
};
