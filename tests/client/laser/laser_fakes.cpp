/*
 * Stands in for a laser unit by logging calls as text lines and answering string queries from a
 * table. A client registers its window through SendLongData, and Post then delivers status texts
 * to the registered windows. Take and TakeSent both empty the one log, so a test reads each
 * stretch of calls once. The log and the window list share one mutex. The collection hands out the
 * units in its item list, and the registration object makes it reachable through COM for as long
 * as it lives.
 */
#include "tests/client/laser/laser_fakes.h"

#include "client/param/param_impl.h"
#include "platform/base/bstr.h"
#include "platform/com/rpc/class_registration.h"
#include "platform/user/messages.h"
#include "tests/client/support/one_object_factory.h"

namespace kp::testing {

namespace {

constexpr CLSID kLaserDevicesClsid = kp::guid::Make("{9BFCA202-32B6-4729-ADF8-64DB42FC75E3}");

std::string Text(BSTR b) { return kp::bstr::ToUtf8(b); }

}  // namespace

CComPtr<CFakeLaserDevice> CFakeLaserDevice::Make(LONG available)
{
    CComObject<CFakeLaserDevice>* device = nullptr;
    // CreateInstance returns an object with a reference count of zero; the CComPtr built below
    // takes the first reference.
    CComObject<CFakeLaserDevice>::CreateInstance(&device);
    device->available = available;
    return CComPtr<CFakeLaserDevice>(device);
}

void CFakeLaserDevice::Record(const std::string& line)
{
    std::lock_guard guard(m_lock);
    m_calls.push_back(line);
}

HRESULT CFakeLaserDevice::get_Address(BSTR* pVal) { return *pVal = kp::bstr::FromUtf8("fake laser"), S_OK; }
HRESULT CFakeLaserDevice::get_LastResponse(BSTR* pVal) { return *pVal = kp::bstr::FromUtf8(""), S_OK; }

HRESULT CFakeLaserDevice::Connect()
{
    Record("Connect");
    return S_OK;
}

HRESULT CFakeLaserDevice::Disconnect()
{
    Record("Disconnect");
    return S_OK;
}

HRESULT CFakeLaserDevice::GetStringData(BSTR, BSTR command, BSTR* pVal)
{
    std::string text = Text(command);
    // Record takes the same non-recursive mutex, so it must be finished before the guard below
    // locks it.
    Record("Ask " + text);
    std::lock_guard guard(m_lock);
    auto it = answers.find(text);
    if (it != answers.end()) {
        // The output arrives holding the caller's default, which is freed before the answer
        // replaces it; it must be null or a valid BSTR.
        SysFreeString(*pVal);
        *pVal = kp::bstr::FromUtf8(it->second);
    }
    return S_OK;
}

HRESULT CFakeLaserDevice::GetLongData(BSTR, BSTR command, LONG* pVal)
{
    Record("GetLongData " + Text(command));
    *pVal = 1;
    return S_OK;
}

HRESULT CFakeLaserDevice::SendStringData(BSTR, BSTR command, BSTR)
{
    Record("Send " + Text(command));
    return S_OK;
}

HRESULT CFakeLaserDevice::SendLongData(BSTR, BSTR command, LONG value)
{
    std::string text = Text(command);
    Record("SendLongData " + text);
    std::lock_guard guard(m_lock);
    // Going through uint32_t keeps a handle with its top bit set from being sign-extended on
    // 64-bit: 0x80000001 stays that and does not become 0xFFFFFFFF80000001.
    HWND window = reinterpret_cast<HWND>(uintptr_t(uint32_t(value)));
    if (text == "AddEventWndHandle") m_windows.push_back(window);
    // Adding does not look for duplicates, but this removes every copy of the handle at once.
    if (text == "RemoveEventWndHandle") std::erase(m_windows, window);
    return S_OK;
}

HRESULT CFakeLaserDevice::get__LockCookie(BSTR* pVal) { return *pVal = kp::bstr::FromUtf8(""), S_OK; }

void CFakeLaserDevice::Post(const std::string& text)
{
    // Windows() returns a copy, so the mutex is free while SendMessageA waits and a receiver can
    // call back into the device.
    for (HWND window : Windows()) SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

std::vector<std::string> CFakeLaserDevice::Take()
{
    std::lock_guard guard(m_lock);
    return std::exchange(m_calls, {});
}

std::vector<std::string> CFakeLaserDevice::TakeSent()
{
    // The blank in the prefix keeps "SendLongData" lines out. Lines that do not match are lost
    // too, because Take() empties the whole log.
    std::vector<std::string> sent;
    for (const std::string& call : Take())
        if (call.rfind("Send ", 0) == 0) sent.push_back(call.substr(5));
    return sent;
}

std::vector<HWND> CFakeLaserDevice::Windows()
{
    std::lock_guard guard(m_lock);
    return m_windows;
}

HRESULT CFakeLaserDevices::get_Count(LONG* pVal) { return *pVal = LONG(items.size()), S_OK; }

HRESULT CFakeLaserDevices::get_Item(LONG index, IKavroLaserDevice** pVal)
{
    *pVal = nullptr;
    // Indexes start at 0 here.
    if (index < 0 || size_t(index) >= items.size()) return E_FAIL;
    return items[size_t(index)]->QueryInterface(IID_IKavroLaserDevice, reinterpret_cast<void**>(pVal));
}

HRESULT CFakeLaserDevices::_GetDeviceType(LONG index, BSTR* pVal)
{
    if (index < 0 || size_t(index) >= items.size()) return E_INVALIDARG;
    *pVal = kp::bstr::FromUtf8(index == 0 ? "Simulator" : "USB");
    return S_OK;
}

FakeLaserDevicesRegistration::FakeLaserDevicesRegistration(CFakeLaserDevices* devices)
{
    result = RegisterOneObject(kLaserDevicesClsid, devices, &cookie_);
}

FakeLaserDevicesRegistration::~FakeLaserDevicesRegistration()
{
    // The cookie stays 0 if registration failed, and then there is nothing to revoke.
    if (cookie_) CoRevokeClassObject(cookie_);
}

// References are not counted, so the counter must outlive each connection made to it.
HRESULT CChangeCounter::QueryInterface(REFIID riid, void** ppv)
{
    if (riid != IID_IUnknown && riid != IID_IDispatch && riid != IID_IKolParameterEvents) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    *ppv = static_cast<IDispatch*>(this);
    return S_OK;
}

}  // namespace kp::testing
