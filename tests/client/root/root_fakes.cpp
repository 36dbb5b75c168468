/*
 * Stands in for the microscope device and its collection, and records the events the root raises.
 * The device notes most calls as lines of text and answers from fields the test sets, so a test
 * can check both the commands and their order. Event windows enter and leave through SendLongData,
 * and SendStatusData then sends its text to each of them. FakeDevicesRegistration publishes the
 * collection as a class object for as long as it lives. Device and sink can be called from several
 * threads, so their records are kept under a lock and handed out as copies.
 */
#include "tests/client/root/root_fakes.h"

#include <utility>

#include "platform/base/bstr.h"
#include "platform/base/process.h"
#include "platform/com/rpc/class_registration.h"
#include "platform/user/messages.h"
#include "tests/client/support/one_object_factory.h"

namespace kp::testing {

namespace {

constexpr CLSID kDevicesClsid = kp::guid::Make("{157B7E07-2353-4448-8C70-633A925FABB8}");

std::string Text(BSTR b) { return kp::bstr::ToUtf8(b); }

}  // namespace

CComPtr<CFakeDevice> CFakeDevice::Make(LONG available)
{
    // CreateInstance gives an object with no references; the CComPtr returned below takes the
    // first one, and the device goes with its last holder.
    CComObject<CFakeDevice>* device = nullptr;
    CComObject<CFakeDevice>::CreateInstance(&device);
    device->available = available;
    return CComPtr<CFakeDevice>(device);
}

void CFakeDevice::Record(const std::string& line)
{
    // Takes the lock itself, so the methods here record first and lock afterwards.
    std::lock_guard guard(m_lock);
    m_calls.push_back(line);
}

HRESULT CFakeDevice::get_Address(BSTR* pVal) { return *pVal = kp::bstr::FromUtf8("fake"), S_OK; }
HRESULT CFakeDevice::get_LastResponse(BSTR* pVal) { return *pVal = kp::bstr::FromUtf8(""), S_OK; }

HRESULT CFakeDevice::GetLongData(BSTR cookie, BSTR command, LONG* pVal)
{
    std::string text = Text(command);
    Record("GetLongData " + Text(cookie) + " " + text);
    // Answers 1 until SendLongData has been given the same text, then 0, until ForgetClientChecks
    // clears the memory.
    if (text.find("Global\\KavroQxSClientCheck") != std::string::npos) {
        std::lock_guard guard(m_lock);
        *pVal = m_clientChecks.count(text) ? 0 : 1;
    }
    return S_OK;
}

HRESULT CFakeDevice::GetStringData(BSTR cookie, BSTR command, BSTR* pVal)
{
    std::string text = Text(command);
    // The reply is passed both ways: what the caller put in it is recorded before it may be
    // replaced.
    Record("GetStringData " + Text(cookie) + " " + text + " [" + Text(*pVal) + "]");
    if (FAILED(failStringData)) return failStringData;
    std::lock_guard guard(m_lock);
    auto it = replies.find(text);
    if (it != replies.end()) {
        // The caller's string is freed only when there is a reply to put in its place; a command
        // without one leaves it as it came.
        SysFreeString(*pVal);
        *pVal = kp::bstr::FromUtf8(it->second);
    }
    return S_OK;
}

HRESULT CFakeDevice::GetStatusData(BSTR cookie, BSTR command, EnumStatus* pVal)
{
    Record("GetStatusData " + Text(cookie) + " " + Text(command));
    *pVal = EnumStatus(0);
    return S_OK;
}

HRESULT CFakeDevice::SendStringData(BSTR cookie, BSTR command, BSTR argument)
{
    // Only the presence of an argument is recorded, not its text.
    Record("SendStringData " + Text(cookie) + " " + Text(command) + (argument ? " [arg]" : ""));
    return failStringData;
}

HRESULT CFakeDevice::put_Overlapped(LONG value)
{
    Record("put_Overlapped " + std::to_string(value));
    return S_OK;
}

HRESULT CFakeDevice::WaitForDevice(LONG limit, LONG* pVal)
{
    Record("WaitForDevice " + std::to_string(limit));
    *pVal = 0;
    return S_OK;
}

HRESULT CFakeDevice::get_ControllerType(LONG* pVal)
{
    Record("get_ControllerType");
    *pVal = controllerType;
    return S_OK;
}

HRESULT CFakeDevice::SendLongData(BSTR cookie, BSTR command, LONG value)
{
    std::string text = Text(command);
    Record("SendLongData " + Text(cookie) + " " + text + " " + std::to_string(value));
    std::lock_guard guard(m_lock);
    if (text.find("Global\\KavroQxSClientCheck") != std::string::npos) m_clientChecks.insert(text);
    // Going through uint32_t keeps a negative LONG from being sign-extended: -1 becomes
    // 0xFFFFFFFF, not a handle with all 64 bits set.
    HWND window = reinterpret_cast<HWND>(uintptr_t(uint32_t(value)));
    if (text == "AddEventWndHandle") m_windows.push_back(window);
    // Removes every entry of the window, even if it was added twice.
    if (text == "RemoveEventWndHandle") std::erase(m_windows, window);
    return S_OK;
}

HRESULT CFakeDevice::SendStatusData(BSTR cookie, BSTR command, EnumStatus)
{
    Record("SendStatusData " + Text(cookie) + " " + Text(command));
    // Works on a copy of the list, so the lock is not held while SendMessageW waits for the
    // window's thread; a handler that calls back into the device would otherwise block.
    for (HWND window : Windows()) SendMessageW(window, WM_SETTEXT, 2, reinterpret_cast<LPARAM>(command));
    return S_OK;
}

HRESULT CFakeDevice::_OnRefreshLock(BSTR cookie)
{
    Record("_OnRefreshLock " + Text(cookie));
    return S_OK;
}

HRESULT CFakeDevice::_LockDevice(BSTR cookie, IDeviceClient*)
{
    std::string text = Text(cookie);
    Record("_LockDevice " + text);
    {
        std::lock_guard guard(m_lock);
        // Only another cookie is refused. The holder may lock again, but locks are not counted, so
        // one unlock frees the device.
        if (!m_cookie.empty() && m_cookie != text) return HRESULT(0xE00004B3u);  // busy
        m_cookie = text;
    }
    // Runs once, after the lock is released. The hook is emptied before the call, so a hook that
    // locks the device again does not start itself anew.
    if (auto served = std::exchange(afterLock, nullptr)) served();
    return S_OK;
}

HRESULT CFakeDevice::_UnlockDevice(BSTR cookie)
{
    std::string text = Text(cookie);
    Record("_UnlockDevice " + text);
    std::lock_guard guard(m_lock);
    // An unlock with another client's cookie changes nothing and still succeeds.
    if (m_cookie.empty() || m_cookie == text) m_cookie.clear();
    return S_OK;
}

HRESULT CFakeDevice::get__LockCookie(BSTR* pVal)
{
    *pVal = kp::bstr::FromUtf8(HeldCookie());
    return S_OK;
}

std::vector<std::string> CFakeDevice::Calls()
{
    std::lock_guard guard(m_lock);
    return m_calls;
}

int CFakeDevice::CountCalls(const std::string& prefix)
{
    int n = 0;
    // rfind from position 0 matches only at the start of the line.
    for (const std::string& call : Calls()) n += call.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

std::vector<HWND> CFakeDevice::Windows()
{
    std::lock_guard guard(m_lock);
    return m_windows;
}

std::string CFakeDevice::HeldCookie()
{
    std::lock_guard guard(m_lock);
    return m_cookie;
}

void CFakeDevice::SetHeldCookie(const std::string& cookie)
{
    // Lets a test act as another client: with a foreign cookie set, _LockDevice answers busy, and
    // an empty one frees the device.
    std::lock_guard guard(m_lock);
    m_cookie = cookie;
}

void CFakeDevice::ForgetClientChecks()
{
    std::lock_guard guard(m_lock);
    m_clientChecks.clear();
}

HRESULT CFakeDevices::get_Count(LONG* pVal) { return *pVal = LONG(items.size()), S_OK; }

HRESULT CFakeDevices::get_Item(LONG index, IKavroQxDevice** pVal)
{
    *pVal = nullptr;
    // The index counts from 0, and one outside the list fails with the result already null. On
    // success QueryInterface adds the reference the caller must release.
    if (index < 0 || size_t(index) >= items.size()) return E_FAIL;
    return items[size_t(index)]->QueryInterface(IID_IKavroQxDevice, reinterpret_cast<void**>(pVal));
}

FakeDevicesRegistration::FakeDevicesRegistration(CFakeDevices* devices)
{
    result = RegisterOneObject(kDevicesClsid, devices, &cookie_);
}

FakeDevicesRegistration::~FakeDevicesRegistration()
{
    // A cookie of 0 means there is no registration to take back.
    if (cookie_) CoRevokeClassObject(cookie_);
}

HRESULT CLockSink::Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*)
{
    // The thread is noted so that a test can tell where the event arrived. Text or number is
    // filled in only for an event with exactly one argument of that type; others keep "" and 0.
    Event e{dispid, "", 0, GetCurrentThreadId()};
    if (params && params->cArgs == 1) {
        const VARIANT& arg = params->rgvarg[0];
        if (arg.vt == VT_BSTR) e.text = Text(arg.bstrVal);
        if (arg.vt == VT_I4) e.value = arg.lVal;
    }
    std::lock_guard guard(lock_);
    events_.push_back(e);
    return S_OK;
}

std::vector<CLockSink::Event> CLockSink::Events()
{
    std::lock_guard guard(lock_);
    return events_;
}

int CLockSink::Count(DISPID dispid)
{
    int n = 0;
    for (const Event& e : Events()) n += e.dispid == dispid ? 1 : 0;
    return n;
}

}  // namespace kp::testing
