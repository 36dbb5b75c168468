// CFilterBlockCassette: one of the two filter block turrets, selected by Port (1: unit A3,
// 2: unit A4), with its six filter blocks. Until a port is selected it sends nothing and
// ignores status texts. The cassette sits in the upper or lower place (MountedPosition);
// the state reply and the status texts encode the place the other way round.
#pragma once

#include <string>

#include "client/accessories/collection_items.h"
#include "client/accessory_framework/turret_accessory_impl.h"
#include "client/elements/filter_blocks.h"
#include "framework/member_object.h"

class CFilterBlockCassette
    : public CComObjectRootEx<CComMultiThreadModel>,
      public CComCoClass<CFilterBlockCassette, &CLSID_FilterBlockCassette>,
      public ISupportErrorInfo,
      public ITurretAccessoryImpl<IFilterBlockCassette, &IID_IFilterBlockCassette, &LIBID_QXSCOPELib,
                                  AccessoryFilterBlockCassette> {
public:
    DECLARE_REGISTRY_RESOURCEID(466)

    ACCESSORY_COM_MAP(CFilterBlockCassette, IID_ITurretAccessory, IFilterBlockCassette)

    CFilterBlockCassette();

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override
    {
        return riid == IID_IFilterBlockCassette ? S_OK : S_FALSE;
    }

    KOL_PARAM_GETTER(IsMounted, m_IsMounted)
    KOL_PARAM_HIDDEN_SETTER_AS(IsMounted, m_IsMounted, EnumStatus)
    HRESULT get__IsMounted(EnumStatus* pVal) override;

    HRESULT get__Value(LONG* pVal) override { return get__Position(pVal); }
    HRESULT put__Value(LONG newVal) override { return put__Position(newVal); }
    HRESULT get__Position(LONG* pVal) override { return StoredLong(m_Position, pVal); }
    HRESULT put__Position(LONG newVal) override;
    HRESULT Forward() override { return Step(1); }
    HRESULT Reverse() override { return Step(-1); }
    HRESULT get__LowerLimit(LONG* pVal) override { return ReadLimit(pVal, m_LowerLimit, 1); }
    HRESULT get__UpperLimit(LONG* pVal) override { return ReadLimit(pVal, m_UpperLimit, 2); }
    HRESULT get__Resolution(LONG* pVal) override { return ReadLimit(pVal, m_Resolution, 3); }

    HRESULT get_FilterBlocks(IFilterBlocks** pVal) override;
    KOL_PARAM_PROPERTY(MountedPosition, m_MountedPosition)
    HRESULT get__MountedPosition(EnumMountedPosition* pVal) override;
    HRESULT put__MountedPosition(EnumMountedPosition newVal) override;
    KOL_PARAM_PROPERTY(Port, m_Port)
    HRESULT get__Port(EnumPort* pVal) override;
    HRESULT put__Port(EnumPort newVal) override;

    HRESULT put__Device(IDevice* newVal) override;
    HRESULT put__LockCookie(BSTR newVal) override;
    HRESULT _OnStatusChanged(BSTR text) override;

protected:
    // "A3" on port 1, "A4" on port 2, null on any other port.
    const char* Unit();
    // The unit's text `head` + unit; kErrorNoDevice without a device or a unit.
    HRESULT UnitText(const char* head, std::string* text);
    HRESULT Step(int direction);
    HRESULT ReadLimit(LONG* pVal, CKolParamImpl& member, int field);
    template <class Visit>
    HRESULT ForEachBlock(Visit visit)
    {
        return kavroqx::VisitItems<IFilterBlock>(m_filterBlocks, visit);
    }

    kavroqx::CIsMountedMember m_IsMounted;
    CKolParMemTypedEnum<EnumMountedPosition> m_MountedPosition;
    CKolParMemTypedEnum<EnumPort> m_Port;
    CComMemberObject<CFilterBlocks> m_filterBlocks{static_cast<ISupportErrorInfo*>(this)};
};
