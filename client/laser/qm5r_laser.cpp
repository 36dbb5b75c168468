/*
 * Controls a laser unit through short text commands and mirrors its state from the hexadecimal
 * pages it reports. FinalConstruct creates a window and an event thread, then binds a device.
 * Posted texts reach _OnStatusChanged, and DecodeUpdate raises an event for what differs from the
 * stored value. Commands store their value silently and note the time, so that a page from just
 * before or after cannot put the old state back. Powers are cached in tenths of a percent;
 * m_lPowerState tells GetLaserPowers whether that cache can be used. Several calls do nothing
 * until Connect has marked the unit as mounted.
 */
#include "client/laser/qm5r_laser.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/param/param_enum_lists.h"
#include "platform/base/bstr.h"
#include "platform/base/clock.h"
#include "platform/base/debug.h"
#include "platform/base/process.h"
#include "platform/com/runtime/class_activation.h"
#include "platform/kernel/event.h"
#include "platform/kernel/thread.h"
#include "platform/text/c_numbers.h"
#include "platform/user/messages.h"

namespace {

constexpr CLSID kKavroLaserDevicesClsid = kp::guid::Make("{9BFCA202-32B6-4729-ADF8-64DB42FC75E3}");
constexpr HRESULT kLaserUnitNoDevice = HRESULT(0xE00004B9u);
constexpr HRESULT kLaserUnitNoDevices = HRESULT(0xE00004C0u);
constexpr HRESULT kInvalid = HRESULT(0xE00004BBu);
constexpr HRESULT kUnsafe = HRESULT(0xE00004BEu);

constexpr DWORD kReadOnly = 0x10010;  // refuses writes, reads through _X
constexpr DWORD kThrough = 0x18000;   // reads and writes through _X

constexpr char kUpdateHead[] = "QM5R DEVICE UPDATE";
constexpr char kLightPathHead[] = "DEVICE VALUE: LIGHTPATHDRIVE POSITION";

const ParamDescriptor kLaserUnitIsMounted{"IsMounted", nullptr, 0.0, 1.0, nullptr, 201, kReadOnly, nullptr};
const ParamDescriptor kLaserUnitPowerCntlAccessory{"PowerCntlAccessory", nullptr, 0.0, 1.0, nullptr, 203, kReadOnly, nullptr};
const ParamDescriptor kLaserUnitShutterType{"ShutterType", nullptr, 0.0, 1.0, nullptr, 205, kReadOnly, nullptr};
const ParamDescriptor kLaserUnitIsOpenShutter{"IsOpenShutter", nullptr, 0.0, 1.0, nullptr, 207, kThrough, nullptr};
const ParamDescriptor kIsControlled{"IsControlled", nullptr, 0.0, 1.0, nullptr, 209, kThrough, nullptr};
const ParamDescriptor kIsInterlocked{"IsInterlocked", nullptr, 0.0, 1.0, nullptr, 211, kReadOnly, nullptr};
const ParamDescriptor kFiberSwitcherPosition{"FiberSwitcherPosition", nullptr, 0.0, 1.0, nullptr, 213, kThrough, nullptr};
const ParamDescriptor kIsLaserPowerSettingMode{"IsLaserPowerSettingMode", nullptr, 0.0, 1.0, nullptr, 215, kThrough, nullptr};
const ParamDescriptor kIsRunChannelSequence{"IsRunChannelSequence", nullptr, 0.0, 1.0, nullptr, 217, kThrough, nullptr};
const ParamDescriptor kDSCPolarity{"DSCPolarity", nullptr, 0.0, 1.0, nullptr, 219, kThrough, nullptr};
const ParamDescriptor kIsLaserPowerChanged{"IsLaserPowerChanged", nullptr, 0.0, 1.0, nullptr, 221, kReadOnly, nullptr};

const ParamEnumItem kDSCPolarityItems[] = {
    {-1, "Polarity Unknown"}, {0, "Negative Polarity"}, {1, "Positive Polarity"}, {1, nullptr}};


// Window handles carry only 32 significant bits, so the narrowing loses nothing in a 64-bit
// process.
LONG LaserUnitWindowNumber(HWND window) { return LONG(reinterpret_cast<uintptr_t>(window)); }

int ModeBlockHexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    // A character that is no hex digit counts as 0; the page is decoded all the same.
    return 0;
}

// Whether `tick` lies at least `gap` ms after `since`, across the counter's wrap. A mark of 0
// means no command was sent yet.
bool AtLeastAfter(DWORD tick, DWORD since, DWORD gap)
{
    if (since == 0) return true;
    // The signed difference is what survives the wrap. With since 0xFFFFFFF0 and gap 125 the limit
    // is 0x6D: tick 0x70 gives 3 and passes, tick 0xFFFFFFFF gives -110 and does not.
    return int32_t(tick - (since + gap)) >= 0;
}

// The tick of a complete update text, whose block starts after the blank that ends the number
// (the server prints the tick signed: past 2^31 ms it is negative and one character wider).
// False for any other text, and for a short one that would leave bytes unknown.
bool CompleteUpdate(const std::string& text, DWORD& tick, size_t& block)
{
    if (text.find(kUpdateHead) == std::string::npos) return false;
    // The head is 18 characters and a blank follows, so the tick starts at index 19.
    const size_t blank = text.find(' ', 19);
    // The block is 62 bytes at two hex digits each, so 124 characters must follow the blank.
    // DecodeUpdate relies on this check when it indexes the block.
    if (blank == std::string::npos || text.size() < blank + 1 + 2 * 62) return false;
    // A tick printed as -5 becomes 0xFFFFFFFB again, the value the counter really had.
    tick = DWORD(int32_t(kp::text::ReadCLong(text.substr(19, blank - 19), 10)));
    block = blank + 1;
    return true;
}

// A power in percent as the integer tenths the unit takes; false when it does not fit.
bool ToTenths(double power, LONG& tenths)
{
    if (!std::isfinite(power)) return false;
    // Cuts down to whole tenths; the 0.1 only lifts products that land just short of one. 12.34
    // gives 123 and 12.95 gives 129, not 130.
    double scaled = std::floor(power * 10.0 + 0.1);
    // Checked before the cast, because converting an out-of-range double to LONG is undefined.
    if (scaled < -2147483648.0 || scaled > 2147483647.0) return false;
    tenths = LONG(scaled);
    return true;
}

}  // namespace

CQM5RLaser::CQM5RLaser()
    : m_IsMounted(static_cast<IQM5RLaser*>(this), kLaserUnitIsMounted, kParamEnumIsMounted),
      m_PowerCntlAccessory(static_cast<IQM5RLaser*>(this), kLaserUnitPowerCntlAccessory, kParamEnumPowerCntlAccessory),
      m_ShutterType(static_cast<IQM5RLaser*>(this), kLaserUnitShutterType, kParamEnumShutterType),
      m_IsOpenShutter(static_cast<IQM5RLaser*>(this), kLaserUnitIsOpenShutter, ParamRangeLong{0, 0, 64, 1}),
      m_IsControlled(static_cast<IQM5RLaser*>(this), kIsControlled, kParamEnumIsControlledLaser),
      m_IsInterlocked(static_cast<IQM5RLaser*>(this), kIsInterlocked, kParamEnumIsInterlocked),
      m_FiberSwitcherPosition(static_cast<IQM5RLaser*>(this), kFiberSwitcherPosition, ParamRangeLong{0, 0, 1, 1}),
      m_IsLaserPowerSettingMode(static_cast<IQM5RLaser*>(this), kIsLaserPowerSettingMode,
                                kParamEnumIsLaserPowerSettingMode),
      m_IsRunChannelSequence(static_cast<IQM5RLaser*>(this), kIsRunChannelSequence, kParamEnumIsRunChannelSequence),
      m_DSCPolarity(static_cast<IQM5RLaser*>(this), kDSCPolarity, kDSCPolarityItems),
      m_IsLaserPowerChanged(static_cast<IQM5RLaser*>(this), kIsLaserPowerChanged, ParamRangeLong{0, 0, 255, 1})
{
    m_strProgramName = LaserModeProgramName(GetCommandLineA());
    // The key contains the host program's name, so each program has its own set of modes.
    m_strModeKey = LaserModeKey(m_strProgramName);
}

CQM5RLaser::~CQM5RLaser()
{
    StopEventThread("~CQM5RLaser MsgLoop close - start \n", "~CQM5RLaser MsgLoop close - end \n");
    if (m_hStatusUpdateEvent) {
        ResetEvent(m_hStatusUpdateEvent);
        CloseHandle(m_hStatusUpdateEvent);
        m_hStatusUpdateEvent = nullptr;
    }
    m_spDevices.Release();
}

// The order matters: the event thread is given the window's handle, and binding a device registers
// the thread's own window with it, so window, thread and device have to come up in this sequence.
HRESULT CQM5RLaser::FinalConstruct()
{
    RECT rect{0, 0, 100, 100};
    if (!Create(nullptr, rect, u"MyLaserAtlWindow", WS_POPUP, 0)) return LastErrorResult();
    OpenStatusWindowGate(m_hWnd, static_cast<IQM5RLaser*>(this), m_bCountsOwnReferences ? &m_dwRef : nullptr);
    m_hOwnerWnd = DWORD(reinterpret_cast<uintptr_t>(m_hWnd));

    HRESULT started = StartQxEventThread(m_hOwnerWnd, &m_hEventWnd, &m_hEventThread, &m_dwEventThreadId);
    if (FAILED(started)) return started;

    if (!m_spDevices) {
        HRESULT hr = CoCreateInstance(kKavroLaserDevicesClsid, nullptr, CLSCTX_ALL, IID_IKavroLaserDevices,
                                      reinterpret_cast<void**>(&m_spDevices));
        if (FAILED(hr)) return ReportError(hr, "");
    }
    CComPtr<IKavroLaserDevice> device;
    // Called for its side effect of choosing and binding a device. An empty device list yields
    // S_OK, so the object can be created with no unit present.
    return ReportError(get_Device(&device), "");
}

void CQM5RLaser::FinalRelease()
{
    // From here on the window's thread delivers nothing more to this object.
    CloseStatusWindowGate(m_hWnd);
    // Stopped before the waiting texts are dropped below, so that it cannot add another one
    // afterwards.
    StopEventThread("CQM5RLaser FinalRelease MsgLoop close - start \n", "CQM5RLaser FinalRelease MsgLoop close - end \n");
    if (m_hWnd) {
        // Texts still waiting for this window own their strings.
        DropPostedStatusTexts(m_hWnd);
        DestroyWindow();
        m_hWnd = nullptr;  // the closed gate kept WM_NCDESTROY from the message map
    }
}

void CQM5RLaser::StopEventThread(const char* startText, const char* endText)
{
    StopQxEventThread(&m_hEventThread, &m_dwEventThreadId, startText, endText);
}

HRESULT CQM5RLaser::InterfaceSupportsErrorInfo(REFIID riid) { return riid == IID_IQM5RLaser ? S_OK : S_FALSE; }

HRESULT CQM5RLaser::ReportError(HRESULT hr, const char* text)
{
    return ReportLinkError(hr, text ? text : "", CLSID_QM5RLaser, IID_IQM5RLaser);
}

// Reads the stored value only, without asking the unit. A member without a VT_I4 reads as 0, so
// "unknown" and 0 look alike to the callers.
LONG CQM5RLaser::Value(CKolParamImpl& member)
{
    CComVariant v = member.StoredValue();
    return v.vt == VT_I4 ? v.lVal : 0;
}

// Stores without an event. Commands use this for values they have just set, and the next page then
// finds no difference to announce.
void CQM5RLaser::Store(CKolParamImpl& member, LONG value) { member.StoreReportedValue(value); }

// Stores first and fires second, so a handler reading the parameter gets the new value.
void CQM5RLaser::Raise(CKolParamImpl& member, LONG value)
{
    member.StoreReportedValue(value);
    member.FireParameterValueChanged();
}

// ---- Device choice and binding ----

HRESULT CQM5RLaser::get_Device(IKavroLaserDevice** pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    // The first call picks a device and binds it; later calls just return the bound one.
    if (!BoundDevice()) {
        if (!m_spDevices) return ReportError(kLaserUnitNoDevices, "");
        LONG count = 0;
        HRESULT hr = m_spDevices->get_Count(&count);
        if (FAILED(hr)) return ReportError(hr, "");
        // No devices is not an error: the result is S_OK and *pVal is left as it was.
        if (count <= 0) return ReportError(S_OK, "");
        CComPtr<IKavroLaserDevice> item;
        // With two or more devices, the one at index 1 is preferred if it is available; otherwise
        // the choice falls back to index 0, which is taken without asking.
        if (count >= 2) {
            hr = m_spDevices->get_Item(1, &item);
            LONG available = 0;
            if (SUCCEEDED(hr) && item) item->get_IsAvailable(&available);
            if (available == 0) {
                item.Release();
                hr = m_spDevices->get_Item(0, &item);
            }
        } else {
            hr = m_spDevices->get_Item(0, &item);
        }
        if (FAILED(hr)) return ReportError(hr, "");
        if (item) hr = put_Device(item);
        if (FAILED(hr)) return ReportError(hr, "");
    }
    CComPtr<IDevice> device = BoundDevice();
    if (!device) return ReportError(S_OK, "");
    *pVal = nullptr;
    return ReportError(device->QueryInterface(IID_IKavroLaserDevice, reinterpret_cast<void**>(pVal)), "");
}

HRESULT CQM5RLaser::put_Device(IKavroLaserDevice* newVal)
{
    // While this is set, _OnStatusChanged drops every text, so nothing is decoded halfway through
    // the change of device.
    m_bStatusBusy = 1;
    HRESULT hr = S_OK;
    CComPtr<IDevice> old = BoundDevice();
    if (old.p != static_cast<IDevice*>(newVal)) {
        // The old unit stops sending here, else its texts would be decoded as the new unit's.
        if (old && m_hEventWnd)
            old->SendLongData(CComBSTR::FromUtf8(LockCookie()), CComBSTR(u"RemoveEventWndHandle"), LaserUnitWindowNumber(m_hEventWnd));
        // The window is registered only after the binding succeeded, and with whatever device is
        // bound then; a null newVal therefore just unbinds.
        hr = IDeviceClientImpl::put__Device(newVal);
        CComPtr<IDevice> device = BoundDevice();
        if (SUCCEEDED(hr) && device)
            device->SendLongData(CComBSTR::FromUtf8(LockCookie()), CComBSTR(u"AddEventWndHandle"), LaserUnitWindowNumber(m_hEventWnd));
    }
    m_bStatusBusy = 0;
    return ReportError(hr, "");
}

HRESULT CQM5RLaser::get_Devices(IKavroLaserDevices** pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    if (!m_spDevices) return ReportError(S_OK, "");
    return ReportError(m_spDevices->QueryInterface(IID_IKavroLaserDevices, reinterpret_cast<void**>(pVal)), "");
}

HRESULT CQM5RLaser::get_LaserPowerDevicesCount(LONG* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    *pVal = 0;
    if (!m_spDevices) return ReportError(kLaserUnitNoDevices, "");
    LONG count = 0;
    HRESULT hr = m_spDevices->get_Count(&count);
    if (SUCCEEDED(hr) && count > 0) *pVal = count;
    return ReportError(hr, "");
}

HRESULT CQM5RLaser::GetLaserDeviceType(LONG lIndex, BSTR* pName)
{
    if (!pName) return ReportError(E_POINTER, "");
    if (!m_spDevices) return ReportError(kLaserUnitNoDevices, "");
    CComBSTR name;
    HRESULT hr = m_spDevices->_GetDeviceType(lIndex, &name);
    if (SUCCEEDED(hr)) {
        // Releases the caller's old string, so *pName must be null or a valid BSTR on entry. On
        // failure it is not touched.
        SysFreeString(*pName);
        *pName = name.Detach();
    }
    return ReportError(hr, "");
}

// Binds the chosen device, connects it, then loads the first status page and the version. The
// fixed parameter values are stored before those reads because ReadVersion does nothing unless
// m_IsMounted is 1.
HRESULT CQM5RLaser::Connect(LONG lLaserDeviceNumber)
{
    if (!m_spDevices) return ReportError(kLaserUnitNoDevices, "");
    LONG count = 0;
    HRESULT hr = m_spDevices->get_Count(&count);
    if (FAILED(hr)) return ReportError(hr, "");
    if (count <= 0) return ReportError(S_OK, "");
    CComPtr<IKavroLaserDevice> item;
    // Index 0 is taken without an availability check. Any other index must lie below the count and
    // its device must report itself available.
    if (lLaserDeviceNumber == 0) {
        hr = m_spDevices->get_Item(0, &item);
    } else if (lLaserDeviceNumber > 0 && lLaserDeviceNumber < count && count > 1) {
        hr = m_spDevices->get_Item(lLaserDeviceNumber, &item);
        LONG available = 0;
        if (SUCCEEDED(hr) && item) item->get_IsAvailable(&available);
        if (SUCCEEDED(hr) && available == 0) return ReportError(kLaserUnitNoDevice, "");
    } else {
        return ReportError(kLaserUnitNoDevice, "");
    }
    if (FAILED(hr)) return ReportError(hr, "");
    if (!item) return ReportError(kLaserUnitNoDevice, "");
    hr = put_Device(item);
    if (FAILED(hr)) return ReportError(hr, "");
    CComPtr<IDevice> device = BoundDevice();
    if (!device) return ReportError(kLaserUnitNoDevice, "");
    hr = device->Connect();
    if (FAILED(hr)) return ReportError(hr, "");

    // Disconnect counts this down again and does nothing once it is at zero.
    ++m_lConnectCount;
    Store(m_IsMounted, 1);
    Store(m_PowerCntlAccessory, 2);
    Store(m_ShutterType, 3);

    CComBSTR status;
    hr = device->GetStringData(CComBSTR::FromUtf8(LockCookie()), CComBSTR(u"QM5R_STS"), &status);
    if (SUCCEEDED(hr)) {
        // The first page goes through the same decoder as later ones, so it raises the same
        // events.
        _OnStatusChanged(status);
        CComBSTR version;
        // Called to fill m_strVersion, which SetLaserPowers and GetLaserPowers use to choose their
        // commands; the returned string itself is dropped.
        hr = ReadVersion(&version);
        if (!m_hStatusUpdateEvent) {
            char name[96];
            std::snprintf(name, sizeof name, "5BCEE99B-9596-44fa-BCFE-D649209ABFD0_StatusUpdate_%02d",
                          int(lLaserDeviceNumber));
            // An auto-reset event, initially unsignalled, created once and named after the device
            // number, for example ending in "_01" for device 1. This object waits for it and
            // resets it but does not set it.
            m_hStatusUpdateEvent = CreateEventA(nullptr, FALSE, FALSE, name);
        }
    }
    return ReportError(hr, "");
}

HRESULT CQM5RLaser::Disconnect()
{
    CComPtr<IDevice> device = BoundDevice();
    if (!device) return ReportError(kLaserUnitNoDevice, "");
    if (m_lConnectCount <= 0) return S_OK;
    --m_lConnectCount;
    device->Disconnect();
    HRESULT hr = put_Device(nullptr);
    if (SUCCEEDED(hr)) {
        Store(m_IsMounted, 0);
        // With the cache at zero, the first page after the next connection reports every line that
        // has power as changed.
        for (LONG& power : m_alPower) power = 0;
    }
    return ReportError(hr, "");
}

// ---- Status texts ----

LRESULT CQM5RLaser::OnStatusMessage(UINT, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    bHandled = TRUE;
    TakePostedStatusText(m_hWnd, wParam, lParam, [this](BSTR text) { _OnStatusChanged(text); });
    return 0;
}

HRESULT CQM5RLaser::_OnStatusChanged(BSTR strStatus)
{
    // Texts are ignored while the device is being changed and when none is bound.
    if (m_bStatusBusy != 0 || !BoundDevice()) return S_OK;
    std::string text = kp::bstr::ToUtf8(strStatus);
    if (text.find(kUpdateHead) != std::string::npos) {
        DecodeUpdate(text);
    } else if (text.find(kLightPathHead) != std::string::npos && !text.empty()) {
        char last = text.back();
        LONG position = (last >= '0' && last <= '9') ? last - '0' : 0;
        // The interlock is reset only when the light path moves to a position above 1, not each
        // time that position is reported again. Going from 1 to 3 resets it; a second report of 3
        // does not.
        if (position != m_lLightPathPosition && position > 1) ResetInterlock();
        m_lLightPathPosition = position;
    }
    return S_OK;
}

// Applies one status page to the parameters, raising an event for each difference. Two of the
// checks leave the method early, and everything after them, powers included, then waits for a
// later page.
void CQM5RLaser::DecodeUpdate(const std::string& text)
{
    DWORD tick = 0;
    size_t start = 0;
    if (!CompleteUpdate(text, tick, start)) return;
    // GetLaserPowers compares against this tick to avoid decoding an older page after a newer one.
    m_dwDecodedTick = tick;
    m_bDecodedAny = true;
    const char* block = text.c_str() + start;
    BYTE b[62];
    for (size_t i = 0; i < 62; ++i) b[i] = BYTE(ModeBlockHexDigit(block[2 * i]) * 16 + ModeBlockHexDigit(block[2 * i + 1]));

    LONG type = b[4] & 0x07;
    if (type != m_lDeviceType) m_lDeviceType = type;

    // The fibre position counts only for device type 1, with the top bit of b[5] clear and at
    // least 500 ms after our own switch command; before that the page may still show the old
    // position.
    if (AtLeastAfter(tick, m_dwFiberTick, 500) && m_lDeviceType == 1 && (b[5] & 0x80) == 0) {
        // The two bits hold the position plus one: b[5] of 0x04 gives 2, hence position 1. A 0
        // there gives -1 and ends the decoding of this page.
        LONG v = LONG((b[5] >> 1) & 0x03) - 1;
        if (v == -1) return;
        if (v != Value(m_FiberSwitcherPosition)) Raise(m_FiberSwitcherPosition, v);
    }
    // Shutter reports within 125 ms of a shutter command are skipped, so the value stored by that
    // command is not overwritten by the state before it.
    if (AtLeastAfter(tick, m_dwShutterTick, 125) && LONG(b[7]) != Value(m_IsOpenShutter))
        Raise(m_IsOpenShutter, b[7]);
    if (LONG(b[9] & 1) != Value(m_IsInterlocked)) Raise(m_IsInterlocked, b[9] & 1);
    // Shares the fibre switch mark because put__FiberSwitcherPosition changes the control state
    // along with the position.
    if (AtLeastAfter(tick, m_dwFiberTick, 500)) {
        LONG control = (b[9] >> 4) & 0x03;
        // The same codes that put__IsControlled sends: 1 is controlled, 2 is not. Any other code
        // keeps the stored value.
        LONG v = control == 1 ? 1 : control == 2 ? 0 : Value(m_IsControlled);
        if (v != Value(m_IsControlled)) Raise(m_IsControlled, v);
    }
    if (LONG((b[12] >> 1) & 1) != Value(m_IsLaserPowerSettingMode))
        Raise(m_IsLaserPowerSettingMode, (b[12] >> 1) & 1);
    LONG run = b[12] & 1;
    if (run != Value(m_IsRunChannelSequence)) {
        // A page older than the last start or stop command must not undo it, so the page is left
        // here. The first page that is not older clears the mark and is believed.
        if (m_dwSequenceTick != 0 && int32_t(tick - m_dwSequenceTick) < 0) return;
        m_dwSequenceTick = 0;
        Raise(m_IsRunChannelSequence, run);
    }
    LONG mask = 0;
    for (int line = 0; line < 8; ++line) {
        // Each power is a two-byte number, high byte first, in tenths of a percent: 0x01 and 0xF4
        // make 500, which is 50.0 %.
        LONG power = LONG(b[16 + 2 * line]) << 8 | b[17 + 2 * line];
        if (power != m_alPower[line]) {
            m_alPower[line] = power;
            mask |= 1 << line;
        }
    }
    // Raised after the whole loop, so a handler finds all eight cached powers up to date. The mask
    // is not compared with the previous one; the same lines changing again still raise an event.
    if (mask != 0) Raise(m_IsLaserPowerChanged, mask);
    // The cache now matches the unit, so GetLaserPowers can answer from it without asking.
    m_lPowerState = 0;
    if (m_hStatusUpdateEvent) ResetEvent(m_hStatusUpdateEvent);
}

// ---- Commands ----

HRESULT CQM5RLaser::Send(const std::string& command)
{
    CComPtr<IDevice> device = BoundDevice();
    if (!device) return kLaserUnitNoDevice;
    return device->SendStringData(CComBSTR::FromUtf8(LockCookie()), CComBSTR::FromUtf8(command), nullptr);
}

HRESULT CQM5RLaser::Ask(const std::string& command, const char* defaultAnswer, std::string& answer)
{
    CComPtr<IDevice> device = BoundDevice();
    if (!device) return kLaserUnitNoDevice;
    // The default stands as the answer if the device leaves the reply alone. Some callers depend
    // on it, such as ReadVersion.
    CComBSTR reply = CComBSTR::FromUtf8(defaultAnswer);
    HRESULT hr = device->GetStringData(CComBSTR::FromUtf8(LockCookie()), CComBSTR::FromUtf8(command), &reply);
    answer = kp::bstr::ToUtf8(reply);
    return hr;
}

// Bit n-1 of the value is shutter n, and only shutters whose bit differs from the stored value get
// a command. Going from 1 to 6 closes shutter 1 and opens 2 and 3, which takes three commands.
HRESULT CQM5RLaser::put__IsOpenShutter(LONG newVal)
{
    if (!BoundDevice()) return ReportError(kLaserUnitNoDevice, "");
    DWORD tick = GetTickCount();
    LONG old = Value(m_IsOpenShutter);
    HRESULT hr = S_OK;
    char command[32];
    for (int n = 1; n <= 4; ++n) {
        LONG bit = (newVal >> (n - 1)) & 1;
        if (bit == ((old >> (n - 1)) & 1)) continue;
        std::snprintf(command, sizeof command, "21A%1d,%1d,0,0", n, int(bit));
        hr = Send(command);
    }
    // Bits 4 and 5 are treated as a pair, since device type 2 sets both shutters with one command.
    if ((newVal & 0x30) != (old & 0x30)) {
        LONG b4 = (newVal >> 4) & 1;
        LONG b5 = (newVal >> 5) & 1;
        // Type 2 takes the pair inverted: only bit 4 set gives 2, both set give 0, none set gives
        // 3. Other types have just shutter 5 here, driven by bit 4 alone.
        if (m_lDeviceType == 2) std::snprintf(command, sizeof command, "21A7,%1d,0,0", int(~(b4 + 2 * b5) & 3));
        else std::snprintf(command, sizeof command, "21A5,%1d,0,0", int(b4));
        hr = Send(command);
    }
    // With nothing to change no command is sent, but hr is still S_OK and the time mark is
    // renewed.
    if (hr == S_OK) {
        m_dwShutterTick = tick;
        Store(m_IsOpenShutter, newVal);
    }
    return ReportError(hr, "");
}

// Flips one shutter based on the stored value, not on a fresh query. With a stored 5, shutter 1 is
// closed and 4 is stored.
HRESULT CQM5RLaser::OpenCloseShutter(LONG lShutter)
{
    if (!BoundDevice()) return ReportError(kLaserUnitNoDevice, "");
    if (lShutter < 1 || lShutter > 6) return ReportError(kInvalid, "");
    DWORD tick = GetTickCount();
    LONG old = Value(m_IsOpenShutter);
    LONG bit = ((old >> (lShutter - 1)) & 1) ^ 1;
    char command[32];
    std::snprintf(command, sizeof command, "21A%1d,%1d,0,0", int(lShutter), int(bit));
    HRESULT hr = Send(command);
    if (SUCCEEDED(hr)) {
        m_dwShutterTick = tick;
        Store(m_IsOpenShutter, (old ^ (1 << (lShutter - 1))) & 0xFF);
    }
    // Blocks the caller for the same 125 ms during which DecodeUpdate skips shutter reports.
    Sleep(125);
    return ReportError(hr, "");
}

HRESULT CQM5RLaser::put__IsControlled(EnumStatus newVal)
{
    // Before Connect this is a silent success with nothing sent.
    if (Value(m_IsMounted) != 1) return S_OK;
    if (!BoundDevice()) return ReportError(kLaserUnitNoDevice, "");
    if (newVal != 0 && newVal != 1) return ReportError(E_INVALIDARG, "");
    HRESULT hr = Send(newVal == 1 ? "1140,1" : "1140,2");
    if (SUCCEEDED(hr)) Store(m_IsControlled, newVal);
    return ReportError(hr, "");
}

HRESULT CQM5RLaser::put__FiberSwitcherPosition(LONG newVal)
{
    // The type comes from the last decoded page or DefineSimulatorLaserDeviceType; only type 1
    // accepts this command.
    if (m_lDeviceType != 1) return ReportError(kUnsafe, "");
    if (!BoundDevice()) return ReportError(kLaserUnitNoDevice, "");
    DWORD tick = GetTickCount();
    if (newVal != 0 && newVal != 1) return ReportError(E_INVALIDARG, "");
    char command[32];
    // Positions 0 and 1 travel as 1 and 2, the same offset DecodeUpdate removes.
    std::snprintf(command, sizeof command, "21A0,%1d,0,0", int(newVal + 1));
    HRESULT hr = Send(command);
    if (SUCCEEDED(hr)) {
        Store(m_FiberSwitcherPosition, newVal);
        m_dwFiberTick = tick;
        // Position 1 gives up control of the unit and position 0 takes it. A failure of this
        // second step does not change the result.
        put__IsControlled(newVal == 1 ? EnumStatus(0) : EnumStatus(1));
    }
    return ReportError(hr, "");
}

// Sends a 0 or 1 switch without storing it. The power setting mode is updated by the next page,
// the polarity by get__DSCPolarity.
HRESULT CQM5RLaser::SendOnOff(const char* command, LONG value)
{
    if (!BoundDevice()) return ReportError(kLaserUnitNoDevice, "");
    if (value != 0 && value != 1) return ReportError(E_INVALIDARG, "");
    return ReportError(Send(std::string(command) + (value ? ",1" : ",0")), "");
}

HRESULT CQM5RLaser::put__IsLaserPowerSettingMode(EnumStatus newVal) { return SendOnOff("1350", newVal); }
HRESULT CQM5RLaser::put__DSCPolarity(EnumPolarity newVal) { return SendOnOff("1355", newVal); }

HRESULT CQM5RLaser::put__IsRunChannelSequence(EnumStatus newVal)
{
    if (!BoundDevice()) return ReportError(kLaserUnitNoDevice, "");
    if (newVal == 1) {
        // The run command is preceded by power setting mode, which is switched on here unless it
        // is already known to be on.
        if (Value(m_IsLaserPowerSettingMode) == 0) Send("1350,1");
        DWORD tick = GetTickCount();
        HRESULT hr = Send("1352,1");
        // The parameter itself is not changed here. DecodeUpdate does that from the first page
        // that is not older than this mark.
        if (SUCCEEDED(hr)) m_dwSequenceTick = tick;
        return ReportError(hr, "");
    }
    if (newVal == 0) {
        DWORD tick = GetTickCount();
        if (SUCCEEDED(Send("1352,0"))) m_dwSequenceTick = tick;
        // Power setting mode is left after the sequence was told to stop, and this last command
        // decides the result.
        return ReportError(Send("1350,0"), "");
    }
    return ReportError(E_INVALIDARG, "");
}

HRESULT CQM5RLaser::get__DSCPolarity(EnumPolarity* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    if (!BoundDevice()) return ReportError(kLaserUnitNoDevice, "");
    std::string answer;
    // The status page decoder does not fill in the polarity, so every read asks the unit.
    HRESULT hr = Ask("1B55", "1", answer);
    if (SUCCEEDED(hr)) {
        if (answer == "0" || answer == "1") *pVal = EnumPolarity(answer[0] - '0');
        Store(m_DSCPolarity, LONG(*pVal));
    }
    return ReportError(hr, "");
}

HRESULT CQM5RLaser::SetLaserPower(LONG lLine, double dPower)
{
    if (!BoundDevice()) return ReportError(kLaserUnitNoDevice, "");
    LONG tenths = 0;
    if (lLine < 1 || lLine > 8 || !ToTenths(dPower, tenths)) return ReportError(E_INVALIDARG, "");
    char command[48];
    // Lines count from 1 here and from 0 in the command: SetLaserPower(3, 12.5) sends
    // "21B2,125,0,0".
    std::snprintf(command, sizeof command, "21B%1d,%d,0,0", int(lLine - 1), int(tenths));
    HRESULT hr = Send(command);
    // Marks the cache as outdated, so that GetLaserPowers asks line by line unless a new page is
    // decoded first.
    m_lPowerState = -1;
    return ReportError(hr, "");
}

HRESULT CQM5RLaser::GetLaserPower(LONG lLine, double* pPower)
{
    if (!pPower) return ReportError(E_POINTER, "");
    if (!BoundDevice()) return ReportError(kLaserUnitNoDevice, "");
    if (lLine < 1 || lLine > 8) return ReportError(E_INVALIDARG, "");
    char command[16];
    std::snprintf(command, sizeof command, "29B%1d", int(lLine - 1));
    std::string answer;
    HRESULT hr = Ask(command, "0", answer);
    if (SUCCEEDED(hr)) {
        // The power is the part before the first comma, in tenths, so "125," followed by more
        // reads as 12.5. An answer without a comma, such as the default "0", gives 0.0. On failure
        // *pPower is untouched, which GetLaserPowers relies on.
        size_t comma = answer.find(',');
        *pPower = comma == std::string::npos ? 0.0 : kp::text::ReadCLong(answer.substr(0, comma), 10) / 10.0;
    }
    return ReportError(hr, "");
}

HRESULT CQM5RLaser::ResetInterlock()
{
    if (!BoundDevice()) return ReportError(kLaserUnitNoDevice, "");
    HRESULT hr = Send("1142,0");
    if (SUCCEEDED(hr)) {
        std::string answer;
        // The state is read back and raised even if it did not change.
        if (SUCCEEDED(Ask("1941", "0", answer))) Raise(m_IsInterlocked, LONG(kp::text::ReadCLong(answer, 10)));
    }
    return ReportError(hr, "");
}

HRESULT CQM5RLaser::ReadVersion(BSTR* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    if (Value(m_IsMounted) != 1) return S_OK;
    if (!BoundDevice()) return ReportError(kLaserUnitNoDevice, "");
    *pVal = nullptr;
    // Asked once and then kept. A failed query leaves the string empty, so the next call tries
    // again.
    if (m_strVersion.empty()) {
        std::string answer;
        // The default "101111" sorts before "V3.00", so a unit that gives no version is handled
        // with single-line commands.
        if (SUCCEEDED(Ask("0811", "101111", answer))) m_strVersion = answer;
    }
    *pVal = kp::bstr::FromUtf8(m_strVersion);
    return S_OK;
}

HRESULT CQM5RLaser::SetLaserPowerEx(LONG lLine, double dPower, LONG lTime)
{
    if (!BoundDevice()) return ReportError(kLaserUnitNoDevice, "");
    // Set even when the arguments are rejected below; the only effect is one extra query in
    // GetLaserPowers.
    m_lPowerState = -1;
    LONG tenths = 0;
    if (lLine < 1 || lLine > 8 || !ToTenths(dPower, tenths)) return ReportError(E_INVALIDARG, "");
    char command[64];
    std::snprintf(command, sizeof command, "26B%1d,%d,%d,0", int(lLine - 1), int(tenths), int(lTime));
    return ReportError(Send(command), "");
}

HRESULT CQM5RLaser::SetLaserPowers(double p1, double p2, double p3, double p4, double p5, double p6, double p7,
                                   double p8)
{
    if (!BoundDevice()) return ReportError(kLaserUnitNoDevice, "");
    const double powers[8] = {p1, p2, p3, p4, p5, p6, p7, p8};
    LONG tenths[8];
    // All eight powers are checked before anything is sent, so a bad one cannot leave the lines
    // half changed.
    for (int i = 0; i < 8; ++i)
        if (!ToTenths(powers[i], tenths[i])) return ReportError(E_INVALIDARG, "");
    HRESULT hr = S_OK;
    if (m_strVersion.empty()) {
        CComBSTR version;
        hr = ReadVersion(&version);
    }
    // A text comparison. From "V3.00" on, one command sets all lines; a missing or lower version
    // takes the loop below.
    if (!m_strVersion.empty() && m_strVersion >= "V3.00") {
        char command[160];
        std::snprintf(command, sizeof command, "21AE,%d,%d,%d,%d,%d,%d,%d,%d", int(tenths[0]), int(tenths[1]),
                      int(tenths[2]), int(tenths[3]), int(tenths[4]), int(tenths[5]), int(tenths[6]),
                      int(tenths[7]));
        hr = Send(command);
    } else {
        for (int i = 0; i < 8; ++i) {
            // On this path a negative power means "leave this line alone". The combined command
            // sends it along, -1.0 as -10.
            if (powers[i] < 0) continue;
            HRESULT one = SetLaserPower(i + 1, powers[i]);
            // The first failure is kept as the result, while the remaining lines are still set.
            if (FAILED(one) && SUCCEEDED(hr)) hr = one;
        }
    }
    m_lPowerState = 0;
    for (int i = 0; i < 8; ++i) {
        // A request that equals the cache needs no new read: 50.0 against a cached 500 leaves the
        // state at 0. Any difference sets it to 1, including a negative power.
        if (LONG(powers[i] * 10.0) != m_alPower[i]) {
            m_lPowerState = 1;
            break;
        }
    }
    return ReportError(hr, "");
}

// Returns the cached powers after refreshing them if needed. State 0 uses the cache as it is;
// state 1 can fetch a whole page if the update event comes within 15 ms; otherwise, for 1 or -1,
// each line is asked for.
HRESULT CQM5RLaser::GetLaserPowers(double* p1, double* p2, double* p3, double* p4, double* p5, double* p6,
                                   double* p7, double* p8)
{
    double* out[8] = {p1, p2, p3, p4, p5, p6, p7, p8};
    for (double* p : out)
        if (!p) return ReportError(E_POINTER, "");
    if (!BoundDevice()) return ReportError(kLaserUnitNoDevice, "");
    HRESULT hr = S_OK;
    bool current = false;
    if (m_lPowerState == 1 && !m_strVersion.empty() && m_strVersion >= "V3.00" && m_hStatusUpdateEvent &&
        WaitForSingleObject(m_hStatusUpdateEvent, 15) == WAIT_OBJECT_0) {
        // The re-read stands in for the pending status text of this object; another window's
        // text stays where it is.
        MSG msg;
        CComBSTR pending;
        // Only this window's status text messages are looked at, and the text taken out is then
        // owned by pending, which frees it whether or not it is decoded.
        if (m_hWnd && kp::user::ServingPeekMessage<25>(&msg, m_hWnd, WM_QX_STATUS_TEXT, WM_QX_STATUS_TEXT, PM_REMOVE) &&
            msg.wParam == kQxStatusTextKind)
            pending.Attach(ClaimPostedStatusText(m_hWnd, msg.lParam));
        std::string answer;
        hr = Ask("QM5R_NORMAL_STS", "", answer);
        // The server keeps the first page reported after the command, which can be one the
        // unit announced before it: a re-read older than a text already decoded, or than the
        // pending one, must not put older powers back.
        DWORD reread = 0;
        size_t block = 0;
        const bool rereadIsUpdate = SUCCEEDED(hr) && CompleteUpdate(answer, reread, block);
        // The signed difference keeps the comparison right across the tick's wrap. An answer that
        // is no complete page passes this test but is ignored by DecodeUpdate.
        if (SUCCEEDED(hr) && !(rereadIsUpdate && m_bDecodedAny && int32_t(reread - m_dwDecodedTick) < 0))
            _OnStatusChanged(CComBSTR::FromUtf8(answer));
        DWORD pendingTick = 0;
        // Decoded second, and only if newer: with a re-read at 5000, a pending text of 4990 or
        // 5000 is dropped and one of 5010 is applied on top.
        if (pending.m_str &&
            !(rereadIsUpdate && CompleteUpdate(kp::bstr::ToUtf8(pending), pendingTick, block) &&
              int32_t(pendingTick - reread) <= 0))
            _OnStatusChanged(pending);
        current = true;
    }
    if (!current && m_lPowerState != 0 && m_lPowerState <= 1) {
        for (int i = 0; i < 8; ++i) {
            // -1.0 stands for "no answer", so a line whose query failed keeps its cached power.
            double value = -1.0;
            HRESULT one = GetLaserPower(i + 1, &value);
            if (FAILED(one) && SUCCEEDED(hr)) hr = one;
            if (value != -1.0) m_alPower[i] = LONG(value * 10.0);
        }
    }
    for (int i = 0; i < 8; ++i) *out[i] = m_alPower[i] / 10.0;
    m_lPowerState = 0;
    return ReportError(hr, "");
}

HRESULT CQM5RLaser::AddChannel(LONG lLineMask)
{
    if (m_lChannelCount >= 16) return ReportError(HRESULT(0xE00004B4u), "");
    ChannelRow& row = m_channels[m_lChannelCount];
    // Numbers start at 1 because 0 marks an unused row.
    row.number = m_lChannelCount + 1;
    for (int i = 0; i < 8; ++i) {
        row.enabled[i] = (lLineMask >> i) & 1;
        row.power[i] = -1;
    }
    ++m_lChannelCount;
    return ReportError(S_OK, "");
}

HRESULT CQM5RLaser::AddChannelWithPower(LONG lLine, double dPower)
{
    if (m_lChannelCount >= 16) return ReportError(HRESULT(0xE00004B4u), "");
    LONG tenths = 0;
    if (lLine < 1 || lLine > 8) return ReportError(kInvalid, "");
    if (!ToTenths(dPower, tenths)) return ReportError(E_INVALIDARG, "");
    ChannelRow& row = m_channels[m_lChannelCount];
    ++m_lChannelCount;
    row.number = m_lChannelCount;
    // Only one line is filled in; the others rely on the row being in its cleared state, which
    // RemoveChannel and RemoveAllChannel restore.
    row.enabled[lLine - 1] = 1;
    row.power[lLine - 1] = tenths;
    return ReportError(S_OK, "");
}

HRESULT CQM5RLaser::RemoveChannel(LONG lChannel)
{
    if (lChannel < 1 || lChannel > 16) return ReportError(kInvalid, "");
    // Later rows move up and are renumbered, so the rows in use stay the first ones and the
    // next AddChannel never writes over one of them.
    if (lChannel <= m_lChannelCount) {
        // With three rows, removing channel 1 moves rows 2 and 3 to places 1 and 2 and clears the
        // third. A number from 1 to 16 beyond the rows in use succeeds without doing anything.
        for (LONG r = lChannel - 1; r + 1 < m_lChannelCount; ++r) {
            m_channels[r] = m_channels[r + 1];
            m_channels[r].number = r + 1;
        }
        --m_lChannelCount;
        m_channels[m_lChannelCount] = ChannelRow{};
    }
    return ReportError(S_OK, "");
}

HRESULT CQM5RLaser::RemoveAllChannel()
{
    for (ChannelRow& row : m_channels) row = ChannelRow{};
    m_lChannelCount = 0;
    return ReportError(S_OK, "");
}

HRESULT CQM5RLaser::GetChannelCount(LONG* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    *pVal = m_lChannelCount;
    return S_OK;
}

// Sends the channel table to the unit: power setting mode first if it is off, then the number of
// channels, the mode, the line powers and finally which lines each channel uses. The result is
// that of the last command sent.
HRESULT CQM5RLaser::SetupChannelSequence(LONG lMode)
{
    if (!BoundDevice()) return ReportError(kLaserUnitNoDevice, "");
    if (lMode != 0 && lMode != 1) return ReportError(kInvalid, "");
    if (Value(m_IsLaserPowerSettingMode) == 0) Send("1350,1");
    char command[96];
    std::snprintf(command, sizeof command, "1351,%d", int(m_lChannelCount));
    Send(command);
    std::snprintf(command, sizeof command, "1353,%d", int(lMode));
    HRESULT hr = Send(command);
    for (const ChannelRow& row : m_channels) {
        for (int i = 0; i < 8; ++i) {
            if (row.enabled[i] != 1 || row.power[i] < 0) continue;
            // The command names a line but no channel, so if two rows give a power for the same
            // line, the later row's value is the one that stays.
            std::snprintf(command, sizeof command, "21B%1d,%d,0,0", i, int(row.power[i]));
            hr = Send(command);
        }
    }
    for (int k = 0; k < 16; ++k) {
        const ChannelRow& row = m_channels[k];
        if (row.number == 0) continue;
        const LONG* e = row.enabled;
        std::snprintf(command, sizeof command, "13C%X,%d,%d,%d,%d,%d,%d,%d,%d", k, int(e[6]), int(e[0]), int(e[1]),
                      int(e[2]), int(e[3]), int(e[4]), int(e[5]), int(e[7]));
        hr = Send(command);
    }
    return ReportError(hr, "");
}

HRESULT CQM5RLaser::RunChannelSequence() { return ReportError(put__IsRunChannelSequence(EnumStatus(1)), ""); }
HRESULT CQM5RLaser::AbortChannelSequence() { return ReportError(put__IsRunChannelSequence(EnumStatus(0)), ""); }

HRESULT CQM5RLaser::DefineSimulatorLaserDeviceType(LONG lDeviceType)
{
    if (!BoundDevice()) return ReportError(kLaserUnitNoDevice, "");
    if (lDeviceType < 0 || lDeviceType > 2) return ReportError(kInvalid, "");
    char command[16];
    std::snprintf(command, sizeof command, "1143,%d", int(lDeviceType));
    HRESULT hr = Send(command);
    // Takes effect at once: type 1 unlocks the fibre switcher and type 2 changes the shutter 5 and
    // 6 command. The next decoded page sets the type again.
    if (SUCCEEDED(hr)) m_lDeviceType = lDeviceType;
    return ReportError(hr, "");
}

HRESULT CQM5RLaser::ShowWindow(LONG hParent, LONG bModal)
{
    // Before Connect this returns S_OK and sends nothing.
    if (Value(m_IsMounted) != 1) return S_OK;
    if (!BoundDevice()) return ReportError(kLaserUnitNoDevice, "");
    char command[48];
    std::snprintf(command, sizeof command, "ShowWindow,%d,%d", int(hParent), int(bModal));
    return ReportError(Send(command), "");
}
