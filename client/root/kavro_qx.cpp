/*
 * Holds the client's root object: it binds one microscope device, creates the accessory objects on
 * first use and passes device, lock cookie and status texts on to them. FinalConstruct makes a
 * window and an event thread and then binds a device through get_Device. The RootObjectKind rows
 * drive creation and both fan-outs, with m_objectsLock guarding the held objects. Texts posted to
 * the window reach _OnStatusChanged, which sorts them by content. FinalRelease closes the window's
 * gate before it takes the rest down.
 */
#include "client/root/kavro_qx.h"

#include <cstring>
#include <string>

#include "client/param/param_enum_lists.h"
#include "platform/base/bstr.h"
#include "platform/base/clock.h"
#include "platform/base/debug.h"
#include "platform/com/runtime/class_activation.h"
#include "platform/kernel/event.h"
#include "platform/kernel/thread.h"
#include "platform/user/messages.h"

// One row tells how to create an object, where it is held and what it is given. A new object needs
// a KIND row, a case in KindOf and, if it is to follow changes of device and cookie, an entry in
// both order tables.
struct RootObjectKind {
    // All objects are held as device links whatever interface they were created with, which lets
    // one loop serve every kind.
    CComPtr<_IDeviceLink> CKavroQx::*member;
    const CLSID* clsid;
    const IID* iid;
    LONG port;    // put__Port right after the device; 0: none
    bool device;  // the laser unit root binds its own device and gets the cookie only
};

namespace {

// The server's microscope device collection.
constexpr CLSID kKavroQxDevicesClsid = kp::guid::Make("{157B7E07-2353-4448-8C70-633A925FABB8}");
// The top bit is set in both codes, so FAILED treats them as errors.
constexpr HRESULT kRootNoDevice = HRESULT(0xE00004B9u);
constexpr HRESULT kRootNoDevices = HRESULT(0xE00004C0u);

const ParamDescriptor kSystemTypeDescriptor{"SystemType", nullptr, 0.0, 1.0, nullptr, 121, 0x10010, nullptr};
const ParamDescriptor kPositionIsChangedDescriptor{"PositionIsChanged", nullptr, 0.0, 1.0, nullptr, 127, 0x10010, nullptr};

// Member, class and interface names are pasted together from the arguments. One coclass can serve
// two rows, as with the DSC and filter block pairs, which differ in member and port.
#define KIND(Name, Coclass, Itf, port, device) \
    const RootObjectKind k##Name{&CKavroQx::m_sp##Name, &CLSID_##Coclass, &IID_##Itf, port, device};
KIND(Database, Database, IDatabase, 0, true)
KIND(Nosepiece, Nosepiece, INosepiece, 0, true)
KIND(CondenserCassette, CondenserCassette, ICondenserCassette, 0, true)
KIND(FilterBlockCassette1, FilterBlockCassette, IFilterBlockCassette, 1, true)
KIND(FilterBlockCassette2, FilterBlockCassette, IFilterBlockCassette, 2, true)
KIND(BarrierFilterWheel, BarrierFilterWheel, IBarrierFilterWheel, 0, true)
KIND(ExcitationFilterWheel, ExcitationFilterWheel, IExcitationFilterWheel, 0, true)
KIND(LightPathDrive, LightPathDrive, ILightPathDrive, 0, true)
KIND(XDrive, XDrive, IXDrive, 0, true)
KIND(YDrive, YDrive, IYDrive, 0, true)
KIND(ZDrive, ZDrive, IZDrive, 0, true)
KIND(PiezoZDrive, PiezoZDrive, IPiezoZDrive, 0, true)
KIND(Lyra, Lyra, ILyra, 0, true)
KIND(TIRF, TIRF, ITIRF, 0, true)
KIND(DiaLamp, DiaLamp, IDiaLamp, 0, true)
KIND(FiberIlluminator, FiberIlluminator, IFiberIlluminator, 0, true)
KIND(DiaShutter, DiaShutter, IDiaShutter, 0, true)
KIND(EpiShutter, EpiShutter, IEpiShutter, 0, true)
KIND(AuxShutter, AuxShutter, IAuxShutter, 0, true)
KIND(Analyzer, Analyzer, IAnalyzer, 0, true)
KIND(DSC1, DSC, IDSC, 1, true)
KIND(DSC2, DSC, IDSC, 2, true)
KIND(MainController, MainController, IMainController, 0, true)
KIND(RemoteController, RemoteController, IRemoteController, 0, true)
KIND(ErgoController, ErgoController, IErgoController, 0, true)
KIND(Presets, Presets, IPresets, 0, true)
KIND(Lasers, Lasers, ILasers, 0, true)
KIND(QM5RLaser, QM5RLaser, IQM5RLaser, 0, false)
#undef KIND

// The order in which a new device is handed on.
const RootObjectKind* const kDeviceOrder[] = {
    &kDatabase, &kNosepiece, &kCondenserCassette, &kFilterBlockCassette1, &kFilterBlockCassette2,
    &kBarrierFilterWheel, &kExcitationFilterWheel, &kLightPathDrive, &kXDrive, &kYDrive, &kZDrive, &kPiezoZDrive,
    &kDiaLamp, &kFiberIlluminator, &kDiaShutter, &kEpiShutter, &kAuxShutter, &kLyra, &kAnalyzer, &kTIRF, &kDSC1,
    &kDSC2, &kMainController, &kRemoteController, &kErgoController, &kPresets, &kLasers,
};

// The order in which a new cookie is handed on. The laser unit root keeps the cookie it was
// created with.
const RootObjectKind* const kCookieOrder[] = {
    &kDatabase, &kNosepiece, &kCondenserCassette, &kFilterBlockCassette1, &kFilterBlockCassette2,
    &kBarrierFilterWheel, &kExcitationFilterWheel, &kLightPathDrive, &kXDrive, &kYDrive, &kZDrive, &kPiezoZDrive,
    &kLyra, &kTIRF, &kDiaLamp, &kFiberIlluminator, &kDiaShutter, &kEpiShutter, &kAuxShutter, &kLasers, &kAnalyzer,
    &kDSC1, &kDSC2, &kMainController, &kRemoteController, &kErgoController, &kPresets,
};

CComBSTR RootBstr(const std::string& text)
{
    // Attach takes over the string that FromUtf8 made, and the CComBSTR frees it. Assigning it
    // instead would make a copy and leave the first string without an owner.
    CComBSTR result;
    result.Attach(kp::bstr::FromUtf8(text));
    return result;
}

// The Win32 error of a failed creation as an HRESULT; a failure that left no error is E_FAIL.

LONG RootWindowNumber(HWND window) { return LONG(reinterpret_cast<uintptr_t>(window)); }

// "STATUS UPDATE ", ten tick digits, a blank and the page's 128 hexadecimal digits.
constexpr size_t kStatusPageTextLength = 153;

// Gives null for None and for a value outside the enum; callers must test for it before they use
// the row.
const RootObjectKind* KindOf(RootTarget target)
{
    switch (target) {
    case RootTarget::None: return nullptr;
    case RootTarget::LightPathDrive: return &kLightPathDrive;
    case RootTarget::ZDrive: return &kZDrive;
    case RootTarget::DiaLamp: return &kDiaLamp;
    case RootTarget::AuxShutter: return &kAuxShutter;
    case RootTarget::DiaShutter: return &kDiaShutter;
    case RootTarget::EpiShutter: return &kEpiShutter;
    case RootTarget::FiberIlluminator: return &kFiberIlluminator;
    case RootTarget::CondenserCassette: return &kCondenserCassette;
    case RootTarget::FilterBlockCassette1: return &kFilterBlockCassette1;
    case RootTarget::FilterBlockCassette2: return &kFilterBlockCassette2;
    case RootTarget::Analyzer: return &kAnalyzer;
    case RootTarget::Nosepiece: return &kNosepiece;
    case RootTarget::XDrive: return &kXDrive;
    case RootTarget::YDrive: return &kYDrive;
    case RootTarget::PiezoZDrive: return &kPiezoZDrive;
    case RootTarget::Lyra: return &kLyra;
    case RootTarget::BarrierFilterWheel: return &kBarrierFilterWheel;
    case RootTarget::ExcitationFilterWheel: return &kExcitationFilterWheel;
    case RootTarget::TIRF: return &kTIRF;
    case RootTarget::DSC1: return &kDSC1;
    case RootTarget::DSC2: return &kDSC2;
    case RootTarget::RemoteController: return &kRemoteController;
    case RootTarget::ErgoController: return &kErgoController;
    case RootTarget::Presets: return &kPresets;
    case RootTarget::MainController: return &kMainController;
    case RootTarget::Lasers: return &kLasers;
    case RootTarget::QM5RLaser: return &kQM5RLaser;
    }
    return nullptr;
}

}  // namespace

CKavroQx::CKavroQx()
    : m_SystemType(static_cast<IKavroQx*>(this), kSystemTypeDescriptor, kParamEnumSystemType),
      m_PositionIsChanged(static_cast<IKavroQx*>(this), kPositionIsChangedDescriptor, kParamEnumPositionIsChanged)
{
}

CKavroQx::~CKavroQx() { StopEventThread("~CKavroQx MsgLoop close - start \n", "~CKavroQx MsgLoop close - end \n"); }

// The order matters: the event thread is given the window's handle, and binding a device hands the
// thread's window to that device. An empty device collection is no failure here, since get_Device
// then answers S_OK with a null device.
HRESULT CKavroQx::FinalConstruct()
{
    RECT rect{0, 0, 100, 100};
    if (!Create(nullptr, rect, u"MyQxAtlWindow", WS_POPUP, 0)) return LastErrorResult();
    OpenStatusWindowGate(m_hWnd, static_cast<IKavroQx*>(this), m_bCountsOwnReferences ? &m_dwRef : nullptr);
    m_hOwnerWnd = DWORD(reinterpret_cast<uintptr_t>(m_hWnd));

    HRESULT started = StartQxEventThread(m_hOwnerWnd, &m_hEventWnd, &m_hEventThread, &m_dwEventThreadId);
    if (FAILED(started)) return started;

    // A collection that is already there is kept.
    if (!m_spDevices) {
        HRESULT hr = CoCreateInstance(kKavroQxDevicesClsid, nullptr, CLSCTX_ALL, IID_IKavroQxDevices,
                                      reinterpret_cast<void**>(&m_spDevices));
        if (FAILED(hr)) return ReportError(hr, "");
    }
    // The call is made for its effect, the binding. The reference it returns is dropped at the end
    // of the method.
    CComPtr<IKavroQxDevice> device;
    HRESULT hr = get_Device(&device);
    return ReportError(hr, "");
}

// Closes the gate first, so that no status text enters an object that is being taken down, then
// disconnects the laser unit, stops the event thread and destroys the window last.
void CKavroQx::FinalRelease()
{
    // From here on the window's thread delivers nothing more to this object.
    CloseStatusWindowGate(m_hWnd);
    CComPtr<_IDeviceLink> laser;
    {
        // The lock covers only the copy of the pointer. Disconnect runs outside it, so other calls
        // that need the held objects do not wait for it, and the copy keeps the laser object alive
        // meanwhile.
        std::lock_guard guard(m_objectsLock);
        laser = m_spQM5RLaser;
    }
    if (laser) static_cast<IQM5RLaser*>(laser.p)->Disconnect();
    StopEventThread("~CKavroQx MsgLoop close - start \n", "~CKavroQx MsgLoop close - end \n");
    if (m_hWnd) {
        // Texts that arrived after the last pump own their copies: free them with the window.
        DropPostedStatusTexts(m_hWnd);
        DestroyWindow();
        m_hWnd = nullptr;  // the closed gate kept WM_NCDESTROY from the message map
    }
}

void CKavroQx::StopEventThread(const char* startText, const char* endText)
{
    StopQxEventThread(&m_hEventThread, &m_dwEventThreadId, startText, endText);
}

HRESULT CKavroQx::InterfaceSupportsErrorInfo(REFIID riid) { return riid == IID_IKavroQx ? S_OK : S_FALSE; }

// Callers return the result of this method directly, also on success; a null text is taken as
// empty.
HRESULT CKavroQx::ReportError(HRESULT hr, const char* text)
{
    return ReportLinkError(hr, text ? text : "", CLSID_KavroQx, IID_IKavroQx);
}

// ---- Device choice, binding and the fan-outs ----

HRESULT CKavroQx::get_Device(IKavroQxDevice** pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    *pVal = nullptr;
    // Held over the whole choice, so that two first callers cannot each pick and bind a device.
    std::lock_guard bind(m_bindLock);
    if (!BoundDevice()) {
        if (!m_spDevices) return ReportError(kRootNoDevices, "");
        LONG count = 0;
        HRESULT hr = m_spDevices->get_Count(&count);
        if (FAILED(hr)) return ReportError(hr, "");
        CComPtr<IKavroQxDevice> item;
        // Items count from 0. With two or more devices, item 1 is taken if it is available, else
        // item 0; a single device is taken without asking whether it is available.
        if (count >= 2) {
            hr = m_spDevices->get_Item(1, &item);
            if (FAILED(hr)) return ReportError(hr, "");
            // Stays 0 when the item is null or the query fails, so both cases fall back to item 0
            // as well.
            LONG available = 0;
            if (item) item->get_IsAvailable(&available);
            if (available == 0) {
                item.Release();
                hr = m_spDevices->get_Item(0, &item);
            }
        } else if (count == 1) {
            hr = m_spDevices->get_Item(0, &item);
        } else {
            // No device at all is a success with *pVal null, so callers must test the pointer and
            // not only the result.
            return ReportError(S_OK, "");
        }
        if (FAILED(hr)) return ReportError(hr, "");
        if (item) hr = put_Device(item);
        if (FAILED(hr)) return ReportError(hr, "");
    }
    CComPtr<IDevice> device = BoundDevice();
    if (!device) return ReportError(S_OK, "");
    // QueryInterface gives the caller a reference of its own, apart from the one that keeps the
    // device bound.
    return ReportError(device->QueryInterface(IID_IKavroQxDevice, reinterpret_cast<void**>(pVal)), "");
}

// Takes leave of the old device, binds the new one, hands it to the held objects and only then
// registers for its texts. Putting the device that is already bound changes nothing. Null unbinds:
// the held objects are given null and no registration follows.
HRESULT CKavroQx::put_Device(IKavroQxDevice* newVal)
{
    // While this is set, _OnStatusChanged drops incoming texts, because some objects may still
    // hold the old device and others the new one.
    m_bStatusBusy = 1;
    HRESULT hr = S_OK;
    CComPtr<IDevice> old = BoundDevice();
    if (old.p != static_cast<IDevice*>(newVal)) {
        // The old device stops sending its texts here, else they would be decoded as the new one's.
        if (old && m_hEventWnd) old->SendLongData(RootBstr(LockCookie()), CComBSTR(u"RemoveEventWndHandle"),
                                                  RootWindowNumber(m_hEventWnd));
        IDeviceClientImpl::put__Device(newVal);
        CComPtr<IDevice> device = BoundDevice();
        {
            // Every held object gets the device; the first failure is the result.
            std::lock_guard guard(m_objectsLock);
            // Objects not created yet are passed over; GetHeldObject gives them the device bound
            // at that time.
            for (const RootObjectKind* kind : kDeviceOrder) {
                _IDeviceLink* object = (this->*(kind->member)).p;
                if (!object) continue;
                HRESULT one = object->put__Device(device);
                // Keeps the first error and goes on, so one failing object does not leave those
                // after it on the old device.
                if (FAILED(one) && SUCCEEDED(hr)) hr = one;
            }
        }
        // Comes after the fan-out, so that the new device begins to send when the held objects
        // already belong to it.
        if (device)
            device->SendLongData(RootBstr(LockCookie()), CComBSTR(u"AddEventWndHandle"), RootWindowNumber(m_hEventWnd));
    }
    m_bStatusBusy = 0;
    return ReportError(hr, "");
}

HRESULT CKavroQx::get_Devices(IKavroQxDevices** pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    *pVal = nullptr;
    if (!m_spDevices) return ReportError(kRootNoDevice, "");
    return ReportError(m_spDevices->QueryInterface(IID_IKavroQxDevices, reinterpret_cast<void**>(pVal)), "");
}

HRESULT CKavroQx::put__LockCookie(BSTR newVal)
{
    // Stored before the fan-out, because GetHeldObject gives this value to objects created later.
    SetLockCookie(kp::bstr::ToUtf8(newVal));
    // Every held object gets the cookie, even after one failed: a later object left with the
    // old cookie would be refused by the device while the new one holds the lock.
    HRESULT first = S_OK;
    std::lock_guard guard(m_objectsLock);
    for (const RootObjectKind* kind : kCookieOrder) {
        _IDeviceLink* object = (this->*(kind->member)).p;
        if (!object) continue;
        CComBSTR copy(newVal);
        HRESULT hr = object->put__LockCookie(copy);
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    return first;
}

// Creates the object on the first request and returns the same one afterwards. The lock is held
// throughout, so two callers cannot create it twice. A new object gets the cookie, then the device
// if its row asks for it, then the port; the first failure ends this sequence.
HRESULT CKavroQx::GetHeldObject(const RootObjectKind& kind, void** out)
{
    if (!out) return ReportError(E_POINTER, "");
    *out = nullptr;
    std::lock_guard guard(m_objectsLock);
    CComPtr<_IDeviceLink>& member = this->*(kind.member);
    if (!member) {
        _IDeviceLink* created = nullptr;
        HRESULT hr = CoCreateInstance(*kind.clsid, nullptr, CLSCTX_ALL, *kind.iid, reinterpret_cast<void**>(&created));
        if (FAILED(hr) || !created) return ReportError(FAILED(hr) ? hr : E_NOINTERFACE, "");
        // Attach takes over the reference from CoCreateInstance without adding another.
        member.Attach(created);
        // The object stays held even when a hand-over fails; a later call returns it as it is.
        hr = member->put__LockCookie(RootBstr(LockCookie()));
        // The device may still be null at this point; put_Device hands over a real one later.
        if (SUCCEEDED(hr) && kind.device) hr = member->put__Device(BoundDevice());
        if (SUCCEEDED(hr) && kind.port != 0) {
            // The interface decides the cast, and everything except IDSC is taken for a filter
            // block cassette. A row of another kind with a nonzero port would be called through
            // the wrong interface.
            if (*kind.iid == IID_IDSC) hr = static_cast<IDSC*>(member.p)->put__Port(EnumPort(kind.port));
            else hr = static_cast<IFilterBlockCassette*>(member.p)->put__Port(EnumPort(kind.port));
        }
        if (FAILED(hr)) return ReportError(hr, "");
    }
    return ReportError(member->QueryInterface(*kind.iid, out), "");
}

HRESULT CKavroQx::GetTarget(RootTarget target, CComPtr<_IDeviceLink>& out)
{
    // GetHeldObject writes over the raw pointer, so a reference still held in `out` would be lost.
    out.Release();
    const RootObjectKind* kind = KindOf(target);
    if (!kind) return E_INVALIDARG;
    // The object's own interface begins with the device link.
    return GetHeldObject(*kind, reinterpret_cast<void**>(&out));
}

// Unlike GetTarget this creates nothing: null means an unknown target or an object not requested
// yet. The returned copy has its own reference, taken under the lock.
CComPtr<_IDeviceLink> CKavroQx::HeldTarget(RootTarget target)
{
    const RootObjectKind* kind = KindOf(target);
    if (!kind) return nullptr;
    std::lock_guard guard(m_objectsLock);
    return this->*(kind->member);
}

// Stores the caller's object as it is, without giving it the device or the cookie; it gets those
// with the next change of either. Null drops the held object, and the next request creates a new
// one.
HRESULT CKavroQx::PutHeldObject(const RootObjectKind& kind, _IDeviceLink* object)
{
    std::lock_guard guard(m_objectsLock);
    CComPtr<_IDeviceLink>& member = this->*(kind.member);
    if (member.p != object) member = object;
    return S_OK;
}

#define KAVROQX_DEFINE_OBJECT_PROPERTY(Name, Itf)                                                            \
    HRESULT CKavroQx::get_##Name(Itf** pVal) { return GetHeldObject(k##Name, reinterpret_cast<void**>(pVal)); } \
    HRESULT CKavroQx::put_##Name(Itf* newVal) { return PutHeldObject(k##Name, newVal); }
// Writes a getter and a setter for each property. The setter passes its argument as a device link,
// so each interface in the list must derive from _IDeviceLink.
KAVROQX_OBJECT_PROPERTIES(KAVROQX_DEFINE_OBJECT_PROPERTY)
#undef KAVROQX_DEFINE_OBJECT_PROPERTY

// ---- Status texts ----

LRESULT CKavroQx::OnStatusMessage(UINT, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    // Marked as handled, so the message does not go on to default processing.
    bHandled = TRUE;
    TakePostedStatusText(m_hWnd, wParam, lParam, [this](BSTR text) { _OnStatusChanged(text); });
    return 0;
}

// Tries the text as a lock status, an accessory lock, a recipe Z report and a status page, in this
// order, and routes the rest by content. A lock status that was handled with S_OK still passes
// through the later steps.
HRESULT CKavroQx::_OnStatusChanged(BSTR strStatus)
{
    // Without a bound device, or during a change of device, the text is dropped as a success.
    if (m_bStatusBusy != 0 || !BoundDevice()) return S_OK;
    std::string narrow = kp::bstr::ToUtf8(strStatus);
    CComBSTR copy(strStatus);
    HRESULT hr = OnLockStatus(copy);
    if (hr != S_OK) return ReportError(hr, "");

    HRESULT last = S_OK;
    // Any client may broadcast such a text, so a short one must not be read past its end.
    static constexpr char kAccessoryLock[] = "LOCKED_ACC ";
    // The key word may stand anywhere, but the code is read at characters 13 and 14 of the whole
    // text. "LOCKED_ACC 00B0" has exactly the 15 characters needed: 11 for the key word and its
    // blank, two that are skipped, then B0.
    if (narrow.find(kAccessoryLock) != std::string::npos && narrow.size() >= 15 && narrow.compare(13, 2, "B0") == 0) {
        CComPtr<_IDeviceLink> lyra;
        // GetTarget creates the Lyra object if it is not held yet, so the text is not lost on a
        // client that never asked for it.
        if (SUCCEEDED(GetTarget(RootTarget::Lyra, lyra))) last = lyra->_OnStatusChanged(strStatus);
    }
    if (narrow.find("RECIPE FRESH ZDRIVE POSITION") != std::string::npos) {
        AcceptRecipeZReport(strStatus, narrow, last);
        return ReportError(S_OK, "");
    }
    if (narrow.find("STATUS UPDATE") != std::string::npos) {
        // A full page has 14 + 10 + 1 + 128 = 153 characters; a shorter text is dropped as a
        // success before DecodeStatusPage sees it.
        if (narrow.size() < kStatusPageTextLength) return ReportError(S_OK, "");
        DecodeStatusPage(narrow, last);
    } else {
        RouteStatusText(strStatus, narrow, last);
    }
    // Runs after a decoded page as well as after a routed text, since either may have changed an
    // axis.
    PublishChangedAxes();
    return ReportError(last, "");
}

HRESULT CKavroQx::OnLockStatus(BSTR text)
{
    static constexpr char kPrefix[] = "DEVICE LOCK STATUS: ";
    std::string narrow = kp::bstr::ToUtf8(text);
    // Compares from the first character, so the prefix must open the text. A text shorter than the
    // prefix simply counts as different.
    if (narrow.compare(0, sizeof kPrefix - 1, kPrefix) != 0) return S_OK;
    std::string rest = narrow.substr(sizeof kPrefix - 1);
    HRESULT hr = S_OK;
    if (rest == "TIMEOUT PENDING") {
        hr = Fire__OnRefreshLock(RootBstr(LockCookie()));
    } else if (rest == "LOCKED") {
        CComPtr<IDevice> device = BoundDevice();
        // Stays 0 when no device is bound or its cookie cannot be read, so the lock is then
        // reported as held by someone else.
        LONG mine = 0;
        if (device) {
            CComBSTR holder;
            if (SUCCEEDED(device->get__LockCookie(&holder))) mine = kp::bstr::ToUtf8(holder) == LockCookie() ? 1 : 0;
        }
        hr = Fire_OnLockChanged(mine);
    } else if (rest == "AVAILABLE") {
        // A free device is reported with the same value as one that this client has locked itself.
        hr = Fire_OnLockChanged(1);
    } else {
        // An unknown ending is no error; the caller goes on and tries the text in its other ways.
        return S_OK;
    }
    return ReportError(hr, "");
}

