// CNosepiece: the motorised objective nosepiece with its six objectives. The controller
// reports it as unit A1 or A0; the mount check asks A1 first, and the code found addresses
// the moves and range reads and goes to every objective. Z limitation (always A0) and focus
// compensation (a focus drive setting, AB) are its two settings.
#pragma once

#include <mutex>
#include <string>

#include "client/accessories/collection_items.h"
#include "client/accessory_framework/turret_accessory_impl.h"
#include "client/elements/objectives.h"
#include "framework/member_object.h"

class CNosepiece : public CComObjectRootEx<CComMultiThreadModel>,
                   public CComCoClass<CNosepiece, &CLSID_Nosepiece>,
                   public ISupportErrorInfo,
                   public ITurretAccessoryImpl<INosepiece, &IID_INosepiece, &LIBID_QXSCOPELib, AccessoryNosepiece> {
public:
    DECLARE_REGISTRY_RESOURCEID(465)

    ACCESSORY_COM_MAP(CNosepiece, IID_ITurretAccessory, INosepiece)

    CNosepiece();

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IID_INosepiece ? S_OK : S_FALSE; }

    KOL_PARAM_GETTER(IsMounted, m_IsMounted)
    KOL_PARAM_HIDDEN_SETTER_AS(IsMounted, m_IsMounted, EnumStatus)
    HRESULT get__IsMounted(EnumStatus* pVal) override;

    HRESULT get__Value(LONG* pVal) override { return get__Position(pVal); }
    HRESULT put__Value(LONG newVal) override { return put__Position(newVal); }
    HRESULT get__Position(LONG* pVal) override { return StoredLong(m_Position, pVal); }
    HRESULT put__Position(LONG newVal) override;
    HRESULT Forward() override { return Step(1); }
    HRESULT Reverse() override { return Step(-1); }

    HRESULT get_Objectives(IObjectives** pVal) override;
    HRESULT MemorizeFocusPosition() override;
    KOL_PARAM_PROPERTY(ZLimited, m_ZLimited)
    HRESULT get__ZLimited(EnumStatus* pVal) override { return ReadSetting("1AA0", m_ZLimited, pVal); }
    HRESULT put__ZLimited(EnumStatus newVal) override { return WriteSetting("12A0", m_ZLimited, newVal); }
    KOL_PARAM_PROPERTY(IsFocusCompensation, m_IsFocusCompensation)
    HRESULT get__IsFocusCompensation(EnumStatus* pVal) override
    {
        return ReadSetting("1AAB", m_IsFocusCompensation, pVal);
    }
    HRESULT put__IsFocusCompensation(EnumStatus newVal) override
    {
        return WriteSetting("12AB", m_IsFocusCompensation, newVal);
    }

    HRESULT put__Device(IDevice* newVal) override;
    HRESULT put__LockCookie(BSTR newVal) override;
    HRESULT _OnStatusChanged(BSTR text) override;

    // "A1", "A0" or empty: the unit the nosepiece answered under.
    std::string DeviceCode();

protected:
    HRESULT Step(int direction);
    // One address of the mount check: `*mounted` set when the answer says so.
    HRESULT CheckMounted(const char* code, EnumStatus* mounted);
    HRESULT ReadSetting(const char* query, CKolParamImpl& member, EnumStatus* pVal);
    HRESULT WriteSetting(const char* command, CKolParamImpl& member, EnumStatus value);
    void SetDeviceCode(const std::string& code);
    template <class Visit>
    HRESULT ForEachObjective(Visit visit)
    {
        return kavroqx::VisitItems<IObjective>(m_objectives, visit);
    }

    kavroqx::CIsMountedMember m_IsMounted;
    CKolParMemTypedEnum<EnumStatus> m_ZLimited;
    CKolParMemTypedEnum<EnumStatus> m_IsFocusCompensation;
    CComMemberObject<CObjectives> m_objectives{static_cast<ISupportErrorInfo*>(this)};

    // Set by the mount check on the caller's thread and by status texts on the root's.
    std::mutex m_codeLock;
    std::string m_deviceCode;
};
