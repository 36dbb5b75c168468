// A test accessory on the accessory templates, made from one identity row: the template its
// row names, the IsMounted member every class builds, and status handling that takes the
// last number of a text into Value unless the text is older than the pending command.
#pragma once

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "client/accessory_framework/accessory_text.h"
#include "client/accessory_framework/position_accessory_impl.h"
#include "client/accessory_framework/scope_accessory_impl.h"
#include "client/accessory_framework/shutter_accessory_impl.h"
#include "client/accessory_framework/turret_accessory_impl.h"
#include "client/accessory_framework/volume_accessory_impl.h"

namespace kp::testing {

template <class I, const IID* piid, const IID* pSubIid, const CLSID* pclsid, EnumAccessory kType,
          template <class, const IID*, const GUID*, EnumAccessory, WORD, WORD, class> class Base>
class CTestAccessory : public CComObjectRootEx<CComMultiThreadModel>,
                       public CComCoClass<CTestAccessory<I, piid, pSubIid, pclsid, kType, Base>, pclsid>,
                       public ISupportErrorInfo,
                       public Base<I, piid, &LIBID_QXSCOPELib, kType, 1, 0, CComTypeInfoHolder> {
public:
    using Template = Base<I, piid, &LIBID_QXSCOPELib, kType, 1, 0, CComTypeInfoHolder>;

    ACCESSORY_COM_MAP(CTestAccessory, *pSubIid, I)

    CTestAccessory() : m_IsMounted(this->OwnerDispatch()) { ++Live(); }
    ~CTestAccessory() override { --Live(); }

    // How many test accessories exist.
    static std::atomic<int>& Live()
    {
        static std::atomic<int> live{0};
        return live;
    }

    ACCESSORY_IS_MOUNTED_PROPERTY(m_IsMounted)

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == *piid ? S_OK : S_FALSE; }

    HRESULT _OnStatusChanged(BSTR text) override
    {
        const std::string status = text ? kp::bstr::ToUtf8(text) : "";
        if (kavroqx::IsStaleStatusText(this->LastCommandTick(), kavroqx::StatusTextTick(status))) {
            Note("dropped " + status);
            return S_OK;
        }
        Note("taken " + status);
        this->SetLastCommandTick(0);
        const size_t space = status.rfind(' ');
        this->m_Value.StoreReportedValue(LONG(std::atol(status.c_str() + (space == std::string::npos ? 0 : space + 1))));
        this->m_Value.FireParameterValueChanged();
        return S_OK;
    }

    // Only the Z drive interface has it; elsewhere an unused member.
    HRESULT ZPositionAfterLyra(LONG, LONG*, LONG*) { return E_NOTIMPL; }
    // Only the X, Y, Z drive and Lyra interfaces have them.
    HRESULT get_Speed(VARIANT*) { return E_NOTIMPL; }
    HRESULT put_Speed(VARIANT) { return E_NOTIMPL; }
    HRESULT get__Speed(EnumSpeed*) { return E_NOTIMPL; }
    HRESULT put__Speed(EnumSpeed) { return E_NOTIMPL; }
    HRESULT get_Tolerance(VARIANT*) { return E_NOTIMPL; }
    HRESULT put_Tolerance(VARIANT) { return E_NOTIMPL; }
    HRESULT get__Tolerance(EnumTolerance*) { return E_NOTIMPL; }
    HRESULT put__Tolerance(EnumTolerance) { return E_NOTIMPL; }
    HRESULT get_DialSensitivity(VARIANT*) { return E_NOTIMPL; }
    HRESULT put_DialSensitivity(VARIANT) { return E_NOTIMPL; }
    HRESULT get__DialSensitivity(LONG*) { return E_NOTIMPL; }
    HRESULT put__DialSensitivity(LONG) { return E_NOTIMPL; }
    HRESULT get_HasEncoder(VARIANT*) { return E_NOTIMPL; }
    HRESULT get__HasEncoder(EnumStatus*) { return E_NOTIMPL; }
    HRESULT put__HasEncoder(EnumStatus) { return E_NOTIMPL; }
    HRESULT ZEscape() { return E_NOTIMPL; }
    HRESULT Refocus() { return E_NOTIMPL; }
    HRESULT get_IsZEscape(VARIANT*) { return E_NOTIMPL; }
    HRESULT put_IsZEscape(VARIANT) { return E_NOTIMPL; }
    HRESULT get__IsZEscape(EnumStatus*) { return E_NOTIMPL; }
    HRESULT put__IsZEscape(EnumStatus) { return E_NOTIMPL; }
    HRESULT get_UseHandle(VARIANT*) { return E_NOTIMPL; }
    HRESULT put_UseHandle(VARIANT) { return E_NOTIMPL; }
    HRESULT get__UseHandle(EnumUseHandle*) { return E_NOTIMPL; }
    HRESULT put__UseHandle(EnumUseHandle) { return E_NOTIMPL; }
    HRESULT Enable() { return E_NOTIMPL; }
    HRESULT Disable() { return E_NOTIMPL; }
    HRESULT SearchPosition(LONG) { return E_NOTIMPL; }
    HRESULT get_IsEnabled(VARIANT*) { return E_NOTIMPL; }
    HRESULT put_IsEnabled(VARIANT) { return E_NOTIMPL; }
    HRESULT get__IsEnabled(EnumStatus*) { return E_NOTIMPL; }
    HRESULT put__IsEnabled(EnumStatus) { return E_NOTIMPL; }
    HRESULT get_IsHandleEnable(VARIANT*) { return E_NOTIMPL; }
    HRESULT put_IsHandleEnable(VARIANT) { return E_NOTIMPL; }
    HRESULT get__IsHandleEnable(EnumStatus*) { return E_NOTIMPL; }
    HRESULT put__IsHandleEnable(EnumStatus) { return E_NOTIMPL; }
    HRESULT get_Status(VARIANT*) { return E_NOTIMPL; }
    HRESULT get__Status(LONG*) { return E_NOTIMPL; }
    HRESULT put__Status(LONG) { return E_NOTIMPL; }
    // Only the piezo Z drive and TIRF interfaces have them.
    HRESULT get_Connected(VARIANT*) { return E_NOTIMPL; }
    HRESULT put_Connected(VARIANT) { return E_NOTIMPL; }
    HRESULT get__Connected(EnumStatus*) { return E_NOTIMPL; }
    HRESULT put__Connected(EnumStatus) { return E_NOTIMPL; }
    HRESULT Extract() { return E_NOTIMPL; }
    HRESULT Insert() { return E_NOTIMPL; }
    HRESULT get_IsInserted(VARIANT*) { return E_NOTIMPL; }
    HRESULT put_IsInserted(VARIANT) { return E_NOTIMPL; }
    HRESULT get__IsInserted(EnumStatus*) { return E_NOTIMPL; }
    HRESULT put__IsInserted(EnumStatus) { return E_NOTIMPL; }
    HRESULT get_ControlHandle(VARIANT*) { return E_NOTIMPL; }
    HRESULT put_ControlHandle(VARIANT) { return E_NOTIMPL; }
    HRESULT get__ControlHandle(EnumHandle*) { return E_NOTIMPL; }
    HRESULT put__ControlHandle(EnumHandle) { return E_NOTIMPL; }
    // Only the filter block cassette and DSC interfaces have it.
    HRESULT put__Port(EnumPort) { return S_OK; }
    // Only the DSC interface has them.
    HRESULT get_Port(VARIANT*) { return E_NOTIMPL; }
    HRESULT put_Port(VARIANT) { return E_NOTIMPL; }
    HRESULT get__Port(EnumPort*) { return E_NOTIMPL; }
    HRESULT get_Maker(VARIANT*) { return E_NOTIMPL; }
    HRESULT put_Maker(VARIANT) { return E_NOTIMPL; }
    HRESULT get__Maker(EnumCameraMaker*) { return E_NOTIMPL; }
    HRESULT put__Maker(EnumCameraMaker) { return E_NOTIMPL; }
    HRESULT get_CameraPort(VARIANT*) { return E_NOTIMPL; }
    HRESULT put_CameraPort(VARIANT) { return E_NOTIMPL; }
    HRESULT get__CameraPort(EnumCameraPort*) { return E_NOTIMPL; }
    HRESULT put__CameraPort(EnumCameraPort) { return E_NOTIMPL; }
    // Only the fibre illuminator interface has them.
    HRESULT IncreaseTransmission() { return E_NOTIMPL; }
    HRESULT DecreaseTransmission() { return E_NOTIMPL; }
    HRESULT get_Transmission(VARIANT*) { return E_NOTIMPL; }
    HRESULT put_Transmission(VARIANT) { return E_NOTIMPL; }
    HRESULT get__Transmission(EnumTransmission*) { return E_NOTIMPL; }
    HRESULT put__Transmission(EnumTransmission) { return E_NOTIMPL; }
    // Only the dia, epi and aux shutter interfaces have them (the interlock the epi one only).
    HRESULT GetPort(EnumShutterPort*, LONG*) { return E_NOTIMPL; }
    HRESULT SetPort(EnumShutterPort, LONG) { return E_NOTIMPL; }
    HRESULT get_IsInterlockEnabled(VARIANT*) { return E_NOTIMPL; }
    HRESULT put_IsInterlockEnabled(VARIANT) { return E_NOTIMPL; }
    HRESULT get__IsInterlockEnabled(EnumStatus*) { return E_NOTIMPL; }
    HRESULT put__IsInterlockEnabled(EnumStatus) { return E_NOTIMPL; }
    // Only the dia lamp interface has them.
    HRESULT put_ControlVoltage(VARIANT) { return E_NOTIMPL; }
    HRESULT get__ControlVoltage(double*) { return E_NOTIMPL; }
    HRESULT put__ControlVoltage(double) { return E_NOTIMPL; }
    HRESULT get_MeasuredVoltage(VARIANT*) { return E_NOTIMPL; }
    HRESULT get__MeasuredVoltage(double*) { return E_NOTIMPL; }
    HRESULT put__MeasuredVoltage(double) { return E_NOTIMPL; }
    HRESULT get_IsControlled(VARIANT*) { return E_NOTIMPL; }
    HRESULT put_IsControlled(VARIANT) { return E_NOTIMPL; }
    HRESULT get__IsControlled(EnumStatus*) { return E_NOTIMPL; }
    HRESULT put__IsControlled(EnumStatus) { return E_NOTIMPL; }
    // Only the main, remote and ergonomic controller interfaces have them.
    HRESULT DisableBuzzer() { return E_NOTIMPL; }
    HRESULT DisableSwitch() { return E_NOTIMPL; }
    HRESULT EnableBuzzer() { return E_NOTIMPL; }
    HRESULT EnableSwitch() { return E_NOTIMPL; }
    HRESULT ReadSwitchFunction(LONG*, LONG*, LONG*, LONG*, LONG*, LONG*) { return E_NOTIMPL; }
    HRESULT SetSwitchFunction(LONG, LONG, LONG, LONG, LONG, LONG) { return E_NOTIMPL; }
    HRESULT ReadSwitchFunction(LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*) { return E_NOTIMPL; }
    HRESULT SetSwitchFunction(LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG) { return E_NOTIMPL; }
    HRESULT get_IsSwitchEnabled(VARIANT*) { return E_NOTIMPL; }
    HRESULT put_IsSwitchEnabled(VARIANT) { return E_NOTIMPL; }
    HRESULT get__IsSwitchEnabled(EnumStatus*) { return E_NOTIMPL; }
    HRESULT put__IsSwitchEnabled(EnumStatus) { return E_NOTIMPL; }
    HRESULT get_IsBuzzerEnabled(VARIANT*) { return E_NOTIMPL; }
    HRESULT put_IsBuzzerEnabled(VARIANT) { return E_NOTIMPL; }
    HRESULT get__IsBuzzerEnabled(EnumStatus*) { return E_NOTIMPL; }
    HRESULT put__IsBuzzerEnabled(EnumStatus) { return E_NOTIMPL; }
    HRESULT get_IsSwitchRequest(VARIANT*) { return E_NOTIMPL; }
    HRESULT put_IsSwitchRequest(VARIANT) { return E_NOTIMPL; }
    HRESULT get__IsSwitchRequest(EnumStatus*) { return E_NOTIMPL; }
    HRESULT put__IsSwitchRequest(EnumStatus) { return E_NOTIMPL; }
    HRESULT put_index(VARIANT) { return E_NOTIMPL; }
    HRESULT get__Index(LONG*) { return E_NOTIMPL; }
    HRESULT put__Index(LONG) { return E_NOTIMPL; }

    // Only the condenser cassette, filter wheel and light path drive interfaces have them.
    HRESULT get_Condensers(ICondensers**) { return E_NOTIMPL; }
    HRESULT get_FilterBlocks(IFilterBlocks**) { return E_NOTIMPL; }
    HRESULT get_MountedPosition(VARIANT*) { return E_NOTIMPL; }
    HRESULT put_MountedPosition(VARIANT) { return E_NOTIMPL; }
    HRESULT get__MountedPosition(EnumMountedPosition*) { return E_NOTIMPL; }
    HRESULT put__MountedPosition(EnumMountedPosition) { return E_NOTIMPL; }
    HRESULT get_Objectives(IObjectives**) { return E_NOTIMPL; }
    HRESULT MemorizeFocusPosition() { return E_NOTIMPL; }
    HRESULT get_ZLimited(VARIANT*) { return E_NOTIMPL; }
    HRESULT put_ZLimited(VARIANT) { return E_NOTIMPL; }
    HRESULT get__ZLimited(EnumStatus*) { return E_NOTIMPL; }
    HRESULT put__ZLimited(EnumStatus) { return E_NOTIMPL; }
    HRESULT get_IsFocusCompensation(VARIANT*) { return E_NOTIMPL; }
    HRESULT put_IsFocusCompensation(VARIANT) { return E_NOTIMPL; }
    HRESULT get__IsFocusCompensation(EnumStatus*) { return E_NOTIMPL; }
    HRESULT put__IsFocusCompensation(EnumStatus) { return E_NOTIMPL; }
    HRESULT get_BarrierFilters(IBarrierFilters**) { return E_NOTIMPL; }
    HRESULT get_ExcitationFilters(IExcitationFilters**) { return E_NOTIMPL; }
    HRESULT DefineLightPathPort(EnumLightPath, EnumLightPath) { return E_NOTIMPL; }
    HRESULT ReadLightPathPort(LONG, EnumLightPath*) { return E_NOTIMPL; }
    HRESULT ChangeLightPath(EnumLightPath) { return E_NOTIMPL; }

    std::vector<std::string> Notes()
    {
        std::lock_guard guard(notesLock_);
        return notes_;
    }

    // What tests reach that the interface does not show.
    using Template::put_LowerLimit;
    CKolParMemRange<LONG, VT_I4>& ValueMember() { return this->m_Value; }

    kavroqx::CIsMountedMember m_IsMounted;

private:
    void Note(const std::string& line)
    {
        std::lock_guard guard(notesLock_);
        notes_.push_back(line);
    }
    std::mutex notesLock_;
    std::vector<std::string> notes_;
};

#define KP_TEST_ACCESSORY(Coclass, Sub, Tmpl)                                                        \
    using Test##Coclass = CTestAccessory<I##Coclass, &IID_I##Coclass, &IID_##Sub, &CLSID_##Coclass, \
                                         Accessory##Coclass, Tmpl>;
KP_TEST_ACCESSORY(DiaLamp, IVolumeAccessory, IVolumeAccessoryImpl)
KP_TEST_ACCESSORY(FiberIlluminator, IShutterAccessory, IShutterAccessoryImpl)
KP_TEST_ACCESSORY(DiaShutter, IShutterAccessory, IShutterAccessoryImpl)
KP_TEST_ACCESSORY(EpiShutter, IShutterAccessory, IShutterAccessoryImpl)
KP_TEST_ACCESSORY(AuxShutter, IShutterAccessory, IShutterAccessoryImpl)
KP_TEST_ACCESSORY(BarrierFilterWheel, ITurretAccessory, ITurretAccessoryImpl)
KP_TEST_ACCESSORY(ExcitationFilterWheel, ITurretAccessory, ITurretAccessoryImpl)
KP_TEST_ACCESSORY(CondenserCassette, ITurretAccessory, ITurretAccessoryImpl)
KP_TEST_ACCESSORY(FilterBlockCassette, ITurretAccessory, ITurretAccessoryImpl)
KP_TEST_ACCESSORY(Nosepiece, ITurretAccessory, ITurretAccessoryImpl)
KP_TEST_ACCESSORY(Lyra, IPositionAccessory, IPositionAccessoryImpl)
KP_TEST_ACCESSORY(LightPathDrive, ITurretAccessory, ITurretAccessoryImpl)
KP_TEST_ACCESSORY(TIRF, IPositionAccessory, IPositionAccessoryImpl)
KP_TEST_ACCESSORY(XDrive, IPositionAccessory, IPositionAccessoryImpl)
KP_TEST_ACCESSORY(YDrive, IPositionAccessory, IPositionAccessoryImpl)
KP_TEST_ACCESSORY(ZDrive, IPositionAccessory, IPositionAccessoryImpl)
KP_TEST_ACCESSORY(PiezoZDrive, IPositionAccessory, IPositionAccessoryImpl)
KP_TEST_ACCESSORY(DSC, IScopeAccessory, IScopeAccessoryImpl)
KP_TEST_ACCESSORY(Analyzer, IScopeAccessory, IScopeAccessoryImpl)
KP_TEST_ACCESSORY(MainController, IScopeAccessory, IScopeAccessoryImpl)
KP_TEST_ACCESSORY(RemoteController, IScopeAccessory, IScopeAccessoryImpl)
KP_TEST_ACCESSORY(ErgoController, IScopeAccessory, IScopeAccessoryImpl)
#undef KP_TEST_ACCESSORY

}  // namespace kp::testing
