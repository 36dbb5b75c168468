/*
 * Drives the laser by sending text commands through the bound device and keeps the resulting state
 * in four parameter members. Public methods go out through Send, or through Ask when an answer is
 * needed, and wrap the raw result in ReportError. State comes back through _OnStatusChanged, which
 * applies a value only when the text names the port kept in m_lComPort. A device must be bound
 * before commands can go out, and Connect sets the port that later texts are matched against.
 */
#include "client/laser/lasers.h"

#include <cstdio>
#include <cstdlib>

#include "client/param/param_enum_lists.h"
#include "platform/base/bstr.h"
#include "platform/text/c_locale.h"
#include "platform/text/c_numbers.h"

namespace {

constexpr HRESULT kLasersNoDevice = HRESULT(0xE00004B9u);

// The two descriptors with 0x18000 belong to the parameters whose put__ method sends a command;
// the two with 0x10010 are written through PutParamReported.
const ParamDescriptor kLasersIsMounted{"IsMounted", nullptr, 0.0, 1.0, nullptr, 201, 0x10010, nullptr};
const ParamDescriptor kLasersPowerCntlAccessory{"PowerCntlAccessory", nullptr, 0.0, 1.0, nullptr, 203, 0x18000, nullptr};
const ParamDescriptor kLasersShutterType{"ShutterType", nullptr, 0.0, 1.0, nullptr, 205, 0x10010, nullptr};
const ParamDescriptor kLasersIsOpenShutter{"IsOpenShutter", nullptr, 0.0, 1.0, nullptr, 207, 0x18000, nullptr};

constexpr char kComPortText[] = "DEVICE VALUE: LASER COMPORT";

// Power positions 1 to 3 and their output channels.
int ChannelOf(LONG position) { return position == 1 ? 4 : position == 2 ? 1 : 2; }

// Reads the stored value without asking the device. A member that holds no VT_I4 reads as 0, so
// callers cannot tell "not reported yet" from a real 0.
LONG Value(CKolParamImpl& member)
{
    CComVariant v = member.StoredValue();
    return v.vt == VT_I4 ? v.lVal : 0;
}

}  // namespace

CLasers::CLasers()
    : m_IsMounted(static_cast<ILasers*>(this), kLasersIsMounted, kParamEnumIsMounted),
      m_PowerCntlAccessory(static_cast<ILasers*>(this), kLasersPowerCntlAccessory, kParamEnumPowerCntlAccessory),
      m_ShutterType(static_cast<ILasers*>(this), kLasersShutterType, kParamEnumShutterType),
      m_IsOpenShutter(static_cast<ILasers*>(this), kLasersIsOpenShutter, ParamRangeLong{0, 0, 16, 1})
{
}

CLasers::~CLasers()
{
    // Needs the device still bound, so it runs here, before the base classes and members are torn
    // down.
    if (Value(m_IsMounted) == 1) Disconnect();
}

HRESULT CLasers::InterfaceSupportsErrorInfo(REFIID riid) { return riid == IID_ILasers ? S_OK : S_FALSE; }

HRESULT CLasers::ReportError(HRESULT hr, const char* text)
{
    return ReportLinkError(hr, text ? text : "", CLSID_Lasers, IID_ILasers);
}

HRESULT CLasers::put__Device(IDevice* newVal)
{
    if (BoundDevice().p == newVal) return S_OK;
    return IDeviceLinkImpl::put__Device(newVal);
}

// Returns the raw device result without reporting it as a COM error; that is left to the caller.
// The null last argument means no answer is fetched.
HRESULT CLasers::Send(const std::string& command)
{
    CComPtr<IDevice> device = BoundDevice();
    if (!device) return kLasersNoDevice;
    return device->SendStringData(CComBSTR::FromUtf8(LockCookie()), CComBSTR::FromUtf8(command), nullptr);
}

HRESULT CLasers::Ask(const std::string& command, const char* defaultAnswer, std::string& answer)
{
    CComPtr<IDevice> device = BoundDevice();
    if (!device) return kLasersNoDevice;
    // The reply starts out as the default, so a device that leaves it alone yields the default
    // answer. The answer is filled in on failure too, hence callers test the result first.
    CComBSTR reply = CComBSTR::FromUtf8(defaultAnswer);
    HRESULT hr = device->GetStringData(CComBSTR::FromUtf8(LockCookie()), CComBSTR::FromUtf8(command), &reply);
    answer = kp::bstr::ToUtf8(reply);
    return hr;
}

// Sets up two independent halves, the shutter port and the power board. The result is S_OK even if
// a command is refused; what worked shows in m_IsMounted and m_lPowerDevice. A port below 1
// returns at once, before the power board is looked at.
HRESULT CLasers::Connect(LONG lLaserDeviceNumber, LONG lShutterPort)
{
    if (lShutterPort < 1) return S_OK;
    if (!BoundDevice()) return ReportError(kLasersNoDevice, "");
    char command[48];
    std::snprintf(command, sizeof command, "LASER_PORT,%d", int(lShutterPort));
    Send(command);
    if (SUCCEEDED(Send("LASER_CON"))) {
        m_lComPort = lShutterPort;
        m_IsMounted.StoreReportedValue(LONG(1));
    }
    // A negative device number means there is no power board to set up.
    if (lLaserDeviceNumber >= 0) {
        std::snprintf(command, sizeof command, "AOM_PDEV,%d", int(lLaserDeviceNumber));
        Send(command);
        if (SUCCEEDED(Send(kp::text::FormatC("AOM_INIT,%.2f", 2.5).c_str()))) m_lPowerDevice = lLaserDeviceNumber;
    }
    return ReportError(S_OK, "");
}

// Sends both goodbyes whatever the first one returns. The stored parameters are not touched here.
HRESULT CLasers::Disconnect()
{
    if (!BoundDevice()) return ReportError(kLasersNoDevice, "");
    Send("LASER_DIS");
    Send("AOM_DIS");
    return ReportError(S_OK, "");
}

HRESULT CLasers::get_LaserPowerDevicesCount(LONG* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    if (!BoundDevice()) return ReportError(kLasersNoDevice, "");
    *pVal = 0;
    std::string answer;
    // A failed query or a negative answer is reported as zero devices, not as an error.
    if (SUCCEEDED(Ask("AOM_DEVS", "0", answer))) {
        LONG count = LONG(kp::text::ReadCLong(answer, 10));
        if (count > 0) *pVal = count;
    }
    return ReportError(S_OK, "");
}

HRESULT CLasers::GetLaserDeviceType(LONG lIndex, BSTR* pName)
{
    if (!pName) return ReportError(E_POINTER, "");
    if (!BoundDevice()) return ReportError(kLasersNoDevice, "");
    char command[32];
    std::snprintf(command, sizeof command, "AOM_DEVT,%d", int(lIndex));
    std::string answer;
    HRESULT hr = Ask(command, "", answer);
    if (SUCCEEDED(hr)) {
        // The old string is released before it is replaced, so *pName must be null or a valid BSTR
        // on entry. On failure it keeps its old content.
        SysFreeString(*pName);
        *pName = kp::bstr::FromUtf8(answer);
    }
    return ReportError(hr, "");
}

HRESULT CLasers::SetLaserSource(LONG, EnumLaserSource) { return ReportError(S_OK, ""); }

HRESULT CLasers::GetLaserSource(LONG, EnumLaserSource* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    *pVal = EnumLaserSource(m_lLaserSource);
    return ReportError(S_OK, "");
}

// Refused with S_FALSE while the power accessory is -1 or 0, which includes the time before any
// accessory was reported, since Value then gives 0. Position 1 maps to channel 4, so
// SetLaserPower(1, 2.5) sends "AOM_WVOL,4,2.50".
HRESULT CLasers::SetLaserPower(LONG lPosition, double NewVal)
{
    LONG control = Value(m_PowerCntlAccessory);
    if (control == -1 || control == 0) return S_FALSE;
    if (!BoundDevice()) return ReportError(kLasersNoDevice, "");
    if (lPosition < 1 || lPosition > 3) return S_FALSE;
    return ReportError(Send(kp::text::FormatC("AOM_WVOL,%d,%.2f", ChannelOf(lPosition), NewVal).c_str()), "");
}

HRESULT CLasers::GetLaserPower(LONG lPosition, double* pdVal)
{
    if (!pdVal) return ReportError(E_POINTER, "");
    if (!BoundDevice()) return ReportError(kLasersNoDevice, "");
    if (lPosition < 1 || lPosition > 3) return S_FALSE;
    char command[32];
    std::snprintf(command, sizeof command, "AOM_RVOL,%d", ChannelOf(lPosition));
    std::string answer;
    // If the query fails, *pdVal keeps what the caller put there and the result is still S_OK.
    if (SUCCEEDED(Ask(command, "0.00", answer))) *pdVal = kp::text::ReadCDouble(answer);
    return ReportError(S_OK, "");
}

HRESULT CLasers::get__IsMounted(EnumStatus* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    *pVal = EnumStatus(Value(m_IsMounted));
    return S_OK;
}

HRESULT CLasers::get__PowerCntlAccessory(EnumLaserPowerType* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    *pVal = EnumLaserPowerType(Value(m_PowerCntlAccessory));
    return S_OK;
}

HRESULT CLasers::get__ShutterType(EnumLaserShutterType* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    if (!BoundDevice()) return ReportError(kLasersNoDevice, "");
    *pVal = EnumLaserShutterType(Value(m_ShutterType));
    return S_OK;
}

HRESULT CLasers::get__IsOpenShutter(LONG* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    *pVal = Value(m_IsOpenShutter);
    return S_OK;
}

HRESULT CLasers::put__PowerCntlAccessory(EnumLaserPowerType newVal)
{
    if (!BoundDevice()) return ReportError(kLasersNoDevice, "");
    char command[32];
    std::snprintf(command, sizeof command, "AOM_PCNTL,%d", int(newVal));
    HRESULT hr = Send(command);
    // Stored only after the device took the command, so a refused setting does not show up as the
    // current one.
    if (SUCCEEDED(hr)) m_PowerCntlAccessory.StoreReportedValue(LONG(newVal));
    return ReportError(hr, "");
}

// The accepted values depend on the shutter type. Type 2 takes 0, 1, 2 or 4, type 3 takes 0 to 7:
// a value of 5 is an invalid argument for type 2 but sends "LASER_OPEN,cTSD5" for type 3. Nothing
// is stored here; the new state arrives with the "LASER OPEN" status text.
HRESULT CLasers::put__IsOpenShutter(LONG newVal)
{
    if (!BoundDevice()) return ReportError(kLasersNoDevice, "");
    std::string command;
    switch (Value(m_ShutterType)) {
    case 2:
        if (newVal == 0) command = "LASER_CLOSE,cTSC";
        else if (newVal == 1) command = "LASER_OPEN,cTSO1";
        else if (newVal == 2) command = "LASER_OPEN,cTSO2";
        else if (newVal == 4) command = "LASER_OPEN,cTSO3";
        else return ReportError(E_INVALIDARG, "");
        break;
    case 3:
        if (newVal < 0 || newVal > 7) return ReportError(E_INVALIDARG, "");
        command = "LASER_OPEN,cTSD" + std::to_string(newVal);
        break;
    default:
        // An unknown shutter kind has no command: sending an empty text would only draw an
        // error from the server.
        return ReportError(E_INVALIDARG, "");
    }
    return ReportError(Send(command), "");
}

HRESULT CLasers::_OnStatusChanged(BSTR strStatus)
{
    std::string text = kp::bstr::ToUtf8(strStatus);
    // This text announces the port itself, taken from its last three characters, so it is handled
    // before the port comparison below.
    if (text.find(kComPortText) != std::string::npos) {
        std::string tail = text.size() >= 3 ? text.substr(text.size() - 3) : text;
        m_lComPort = LONG(kp::text::ReadCLong(tail, 10));
        return S_OK;
    }
    // The port token lies between the second-to-last and the last blank; a text with fewer
    // than two blanks has none and is not for this laser.
    size_t last = text.rfind(' ');
    // A blank at index 0 must stop here too, because last - 1 would wrap round and search the
    // whole text again.
    if (last == std::string::npos || last == 0) return S_OK;
    size_t before = text.rfind(' ', last - 1);
    if (before == std::string::npos) return S_OK;
    // In "DEVICE VALUE: LASER OPEN 3 4" the port is 3 and the value is the final digit, 4.
    LONG port = LONG(kp::text::ReadCLong(text.substr(before + 1, last - before - 1), 10));
    if (port != m_lComPort || text.empty()) return S_OK;
    char c = text.back();
    // Values are a single digit; any other last character counts as 0.
    LONG v = (c >= '0' && c <= '9') ? c - '0' : 0;

    // Stores before firing, so a handler that reads the parameter sees the new value. A repeated
    // report raises no event.
    auto raiseIfChanged = [v](CKolParamImpl& member) {
        if (Value(member) == v) return;
        member.StoreReportedValue(v);
        member.FireParameterValueChanged();
    };
    if (text.find("DEVICE VALUE: LASER ISCONNECTED") != std::string::npos) {
        raiseIfChanged(m_IsMounted);
    } else if (text.find("DEVICE VALUE: LASER CONTROLLED") != std::string::npos) {
        raiseIfChanged(m_ShutterType);
    } else if (text.find("DEVICE VALUE: LASER POWER CNTL") != std::string::npos) {
        raiseIfChanged(m_PowerCntlAccessory);
    } else if (text.find("DEVICE VALUE: LASER OPEN") != std::string::npos) {
        if (v != Value(m_IsOpenShutter)) {
            LONG type = Value(m_ShutterType);
            // A type 2 shutter reports its third position as 3, while the parameter uses 4 for it,
            // the value that put__IsOpenShutter turns into cTSO3.
            if (type == 2) m_IsOpenShutter.StoreReportedValue(v == 3 ? LONG(4) : v);
            else if (type == 3) m_IsOpenShutter.StoreReportedValue(v);
            m_IsOpenShutter.FireParameterValueChanged();
        }
    }
    return S_OK;
}
