// CLasers: the object of a text-protocol laser on a serial port of the microscope server's
// machine, with its shutters, and laser power through analog-output boards. It is not a root:
// the microscope root hands it its cookie and device and passes on the server's
// "DEVICE VALUE: LASER" texts. It speaks only the server's LASER_ and AOM_ pseudo-commands.
#pragma once

#include <string>

#include "client/link/device_link_impl.h"
#include "client/param/param_enum_member.h"
#include "client/param/param_owner.h"
#include "client/param/param_range_member.h"
#include "idl/KavroQx.h"
#include "platform/com/atl/atlcom.h"

// Holds the laser's state in four parameter members and offers each one twice: as a VARIANT
// through GetParamProperty and as a typed value through the accessors with a double underscore.
// The members change when a command is accepted, when a value is put as reported, or when
// _OnStatusChanged is handed a matching status text. A device has to be set through put__Device
// before Connect or any other command can work. The destructor disconnects if the laser is still
// marked as mounted.
class CLasers : public ISupportErrorInfo,
                public IDeviceLinkImpl<ILasers, &IID_ILasers>,
                public CComObjectRootEx<CComMultiThreadModel>,
                public CComCoClass<CLasers, &CLSID_Lasers> {
public:
    CLasers();
    ~CLasers() override;

    DECLARE_REGISTRY_RESOURCEID(203)
    DECLARE_AGGREGATABLE(CLasers)

    BEGIN_COM_MAP(CLasers)
        COM_INTERFACE_ENTRY(ILasers)
        COM_INTERFACE_ENTRY(_IDeviceLink)
        COM_INTERFACE_ENTRY2(IDispatch, ILasers)
        COM_INTERFACE_ENTRY(ISupportErrorInfo)
        COM_INTERFACE_ENTRY_AGILE()
    END_COM_MAP()

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;
    HRESULT ReportError(HRESULT hr, const char* text) override;

    HRESULT put__Device(IDevice* newVal) override;
    HRESULT _OnStatusChanged(BSTR strStatus) override;

    HRESULT Connect(LONG lLaserDeviceNumber, LONG lShutterPort) override;
    HRESULT Disconnect() override;
    HRESULT get_LaserPowerDevicesCount(LONG* pVal) override;
    HRESULT GetLaserDeviceType(LONG lIndex, BSTR* pName) override;
    HRESULT SetLaserSource(LONG lPosition, EnumLaserSource NewVal) override;
    HRESULT GetLaserSource(LONG lPosition, EnumLaserSource* pVal) override;
    HRESULT SetLaserPower(LONG lPosition, double NewVal) override;
    HRESULT GetLaserPower(LONG lPosition, double* pdVal) override;

    HRESULT get_IsMounted(VARIANT* pVal) override { return GetParamProperty(m_IsMounted, pVal); }
    HRESULT get__IsMounted(EnumStatus* pVal) override;
    // Goes to PutParamReported and not to Send, so unlike put__PowerCntlAccessory it issues no
    // laser command of its own.
    HRESULT put__IsMounted(EnumStatus newVal) override { return PutParamReported(m_IsMounted, newVal); }
    HRESULT get_PowerCntlAccessory(VARIANT* pVal) override { return GetParamProperty(m_PowerCntlAccessory, pVal); }
    HRESULT get__PowerCntlAccessory(EnumLaserPowerType* pVal) override;
    HRESULT put__PowerCntlAccessory(EnumLaserPowerType newVal) override;
    HRESULT get_ShutterType(VARIANT* pVal) override { return GetParamProperty(m_ShutterType, pVal); }
    HRESULT get__ShutterType(EnumLaserShutterType* pVal) override;
    HRESULT put__ShutterType(EnumLaserShutterType newVal) override { return PutParamReported(m_ShutterType, newVal); }
    HRESULT get_IsOpenShutter(VARIANT* pVal) override { return GetParamProperty(m_IsOpenShutter, pVal); }
    HRESULT get__IsOpenShutter(LONG* pVal) override;
    HRESULT put__IsOpenShutter(LONG newVal) override;

    CKolParMemTypedEnum<EnumStatus> m_IsMounted;
    CKolParMemTypedEnum<EnumLaserPowerType> m_PowerCntlAccessory;
    CKolParMemTypedEnum<EnumLaserShutterType> m_ShutterType;
    CKolParMemRange<LONG, VT_I4> m_IsOpenShutter;

private:
    // Both helpers hand back the unreported result, including the code for a missing device, so a
    // public method passes it through ReportError itself.
    HRESULT Send(const std::string& command);
    HRESULT Ask(const std::string& command, const char* defaultAnswer, std::string& answer);

    // The port whose status texts are accepted. Connect sets it once LASER_CON succeeds, and a
    // COMPORT text can change it later; until then it is 0.
    LONG m_lComPort = 0;
    LONG m_lPowerDevice = 0;
    LONG m_lLaserSource = -1;
};
