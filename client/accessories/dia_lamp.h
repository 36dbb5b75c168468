// CDiaLamp: the transmitted-light lamp, two controller units: B5 (switch and control mode) and
// B6 (voltage). A voltage step n (0 to 24, n * 0.5 V) is sent as the raw control value
// n * 255 / 24 (247 for the top step) and read back as a 10-bit count, which the lamp's
// calibration turns into a step; each new step with the lamp on measures the lamp once more
// and corrects the calibration. A target voltage is reached by up to three set-and-measure
// rounds.
#pragma once

#include <string>

#include "client/accessories/lamp_calibration.h"
#include "client/accessory_framework/volume_accessory_impl.h"

namespace kavroqx {

// A requested voltage to the nearest step voltage (0 V to 12 V); not a number gives 0.
double RoundLampVoltage(double volts);

}  // namespace kavroqx

class CDiaLamp : public CComObjectRootEx<CComMultiThreadModel>,
                 public CComCoClass<CDiaLamp, &CLSID_DiaLamp>,
                 public ISupportErrorInfo,
                 public IVolumeAccessoryImpl<IDiaLamp, &IID_IDiaLamp, &LIBID_QXSCOPELib, AccessoryDiaLamp> {
public:
    DECLARE_REGISTRY_RESOURCEID(401)

    ACCESSORY_COM_MAP(CDiaLamp, IID_IVolumeAccessory, IDiaLamp)

    CDiaLamp();

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IID_IDiaLamp ? S_OK : S_FALSE; }

    KOL_PARAM_GETTER(IsMounted, m_IsMounted)
    KOL_PARAM_HIDDEN_SETTER_AS(IsMounted, m_IsMounted, EnumStatus)
    HRESULT get__IsMounted(EnumStatus* pVal) override;

    HRESULT put__Value(LONG newVal) override;

    KOL_PARAM_SETTER(ControlVoltage, m_ControlVoltage)
    KOL_PARAM_STORED_GETTER_DOUBLE(ControlVoltage, m_ControlVoltage)
    HRESULT put__ControlVoltage(double newVal) override;

    KOL_PARAM_GETTER(MeasuredVoltage, m_MeasuredVoltage)
    HRESULT get__MeasuredVoltage(double* pVal) override;
    KOL_PARAM_HIDDEN_SETTER_DOUBLE(MeasuredVoltage, m_MeasuredVoltage)

    KOL_PARAM_PROPERTY(IsControlled, m_IsControlled)
    HRESULT get__IsControlled(EnumStatus* pVal) override;
    HRESULT put__IsControlled(EnumStatus newVal) override;

    HRESULT _OnStatusChanged(BSTR text) override;
    HRESULT put__Device(IDevice* newVal) override;

    // Sends the raw control value and measures the lamp, in volts.
    virtual HRESULT SetRawAndMeasure(LONG raw, double* volts);
    // The lamp count of the latest status page (bytes 34 and 35).
    virtual HRESULT ReadLampCount(LONG* count);

    const kavroqx::LampCalibration& Calibration() const { return m_calibration; }

private:
    // Re-measures the lamp after a step change and corrects the calibration.
    void RecalcValueArray(LONG step);
    HRESULT QueryString(const char* query, const char* prefill, std::string* reply);
    void StoreLong(CKolParamImpl& member, LONG value, bool fire);

    kavroqx::CIsMountedMember m_IsMounted;
    CKolParMemRange<double, VT_R8> m_ControlVoltage;
    CKolParMemRange<double, VT_R8> m_MeasuredVoltage;
    CKolParMemTypedEnum<EnumStatus> m_IsControlled;
    kavroqx::LampCalibration m_calibration;
};
