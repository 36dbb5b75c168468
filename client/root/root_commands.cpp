// The microscope root's raw commands, controller reads, Save, ShowWindow and the cached
// system type.
#include <cstdio>
#include <string>

#include "client/root/kavro_qx.h"
#include "platform/base/bstr.h"
#include "platform/base/debug.h"
#include "platform/module/library_loader.h"
#include "platform/module/version_marker.h"

namespace {

// The top bit is set, so FAILED() is true for this code. It is returned wherever no IDevice can be
// reached.
constexpr HRESULT kCommandNoDevice = HRESULT(0xE00004B9u);
// Commands meant for the laser unit begin with this; the rest goes to its own device.
constexpr char kLaserPrefix[] = "0500_QM5R:";
// sizeof also counts the terminating zero, so one is taken off: the prefix is 10 characters long.
constexpr size_t kLaserPrefixLength = sizeof kLaserPrefix - 1;

// Attach takes over the BSTR that FromUtf8 returns without copying it, so the returned CComBSTR
// frees it.
CComBSTR CommandBstr(const std::string& text)
{
    CComBSTR result;
    result.Attach(kp::bstr::FromUtf8(text));
    return result;
}

// The client library's own version, from the marker in its file; empty when none is found.
std::string LibraryVersion()
{
    HMODULE module = GetModuleHandleA("KavroQx.dll");
    if (!module) return std::string();
    char path[4096];
    DWORD length = GetModuleFileNameA(module, path, sizeof path);
    // A path that fills the whole buffer has been cut, so it counts as a failure, like length 0.
    if (length == 0 || length >= sizeof path) return std::string();
    std::string version;
    if (!kp::ver::Read(path, version)) return std::string();
    return version;
}

}  // namespace

// SendData without a reply, GetData with one.
HRESULT CKavroQx::SendOrGet(BSTR strCommand, BSTR* reply)
{
    const char* name = reply ? "GetData" : "SendData";
    std::string command = kp::bstr::ToUtf8(strCommand);
    CComBSTR cookie = CommandBstr(LockCookie());
    HRESULT hr = S_OK;
    CComBSTR answer(u"");
    // Only a leading prefix marks a laser command: one further on would send a cut command.
    bool laser = command.compare(0, kLaserPrefixLength, kLaserPrefix) == 0;
    // For "0500_QM5R:ABC" the laser unit receives "ABC". Each step runs only if the one before
    // succeeded, so hr keeps the first failure, and a success that yields no device becomes
    // kCommandNoDevice.
    if (laser) {
        CComPtr<_IDeviceLink> unit;
        CComPtr<IDevice> device;
        hr = GetTarget(RootTarget::QM5RLaser, unit);
        if (SUCCEEDED(hr)) hr = unit->get__Device(&device);
        if (SUCCEEDED(hr) && !device) hr = kCommandNoDevice;
        if (SUCCEEDED(hr)) {
            CComBSTR rest = CommandBstr(command.substr(kLaserPrefixLength));
            hr = reply ? device->GetStringData(cookie, rest, &answer) : device->SendStringData(cookie, rest, nullptr);
        }
    } else {
        CComPtr<IDevice> device = BoundDevice();
        if (!device) hr = kCommandNoDevice;
        else if (reply) hr = device->GetStringData(cookie, strCommand, &answer);
        else hr = device->SendStringData(cookie, strCommand, nullptr);
    }
    // The caller's pointer is written only on success and then owns the string; after a failure it
    // is left as it was.
    if (SUCCEEDED(hr) && reply) *reply = answer.Detach();
    // Only the fixed part is formatted here, at most 37 characters. The command is appended as a
    // std::string, so its length does not matter to this buffer.
    char line[64];
    std::snprintf(line, sizeof line, "KavroQx::%s %s:0x%08x cmd:", name, laser ? "hr1" : "hr", unsigned(hr));
    OutputDebugStringA((line + command + "\n").c_str());
    return ReportError(hr, "");
}

HRESULT CKavroQx::SendData(BSTR strCommand) { return SendOrGet(strCommand, nullptr); }

HRESULT CKavroQx::GetData(BSTR strCommand, BSTR* pVal)
{
    // A null pointer must stop here, because SendOrGet would take it as a request to send without
    // a reply.
    if (!pVal) return ReportError(E_POINTER, "");
    return SendOrGet(strCommand, pVal);
}

// kind: 1 firmware version, 2 checksum, 3 program name.
HRESULT CKavroQx::ReadController(LONG lController, int kind, BSTR* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    CComPtr<IDevice> device = BoundDevice();
    if (!device) return ReportError(kCommandNoDevice, "");
    *pVal = nullptr;
    // This one pair is answered from the library file and sends no command, though a bound device
    // is still required above. With no version found the text stays null and the result is S_OK.
    if (kind == 1 && lController == 10) {
        std::string version = LibraryVersion();
        if (!version.empty()) *pVal = kp::bstr::FromUtf8(version);
        return S_OK;
    }
    char command[32];
    // Controller 3 with kind 2 gives "0832". The buffer holds any two int values.
    std::snprintf(command, sizeof command, "08%1d%1d", int(lController), kind);
    CComBSTR reply(kind == 2 ? u"1" : u"101111");
    // A controller that does not answer leaves the text null; the read itself succeeds.
    if (SUCCEEDED(device->GetStringData(CommandBstr(LockCookie()), CommandBstr(command), &reply))) *pVal = reply.Detach();
    return S_OK;
}

HRESULT CKavroQx::ReadVersion(LONG lController, BSTR* pVal) { return ReadController(lController, 1, pVal); }
HRESULT CKavroQx::ReadChecksum(LONG lController, BSTR* pVal) { return ReadController(lController, 2, pVal); }
HRESULT CKavroQx::ReadProgramName(LONG lController, BSTR* pVal) { return ReadController(lController, 3, pVal); }

HRESULT CKavroQx::Save()
{
    CComBSTR command(u"01D1");
    return ReportError(SendData(command), "");
}

// S_FALSE is the result when neither the device nor a laser unit takes the request.
HRESULT CKavroQx::ShowWindow(LONG hParent, LONG bModal)
{
    HRESULT hr = S_FALSE;
    if (CComPtr<IDevice> device = BoundDevice()) {
        LONG connected = 0;
        if (SUCCEEDED(device->get_Connected(&connected)) && connected == 1) {
            char command[64];
            std::snprintf(command, sizeof command, "ShowWindow,%d,%d", int(hParent), int(bModal));
            hr = ReportError(SendData(CommandBstr(command)), "");
            // Only an exact S_OK ends the call here. After any other result a held laser unit is
            // asked too, and its answer replaces this one.
            if (hr == S_OK) return S_OK;
        }
    }
    if (CComPtr<_IDeviceLink> laser = HeldTarget(RootTarget::QM5RLaser))
        hr = static_cast<IQM5RLaser*>(laser.p)->ShowWindow(hParent, bModal);
    return ReportError(hr, "");
}

HRESULT CKavroQx::get__SystemType(EnumSystemType* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    // -1 means the type is not known yet. Any other stored value is returned without asking the
    // device.
    LONG value = m_SystemType.StoredValue().lVal;
    if (value != -1) {
        *pVal = EnumSystemType(value);
        return S_OK;
    }
    CComPtr<IDevice> device = BoundDevice();
    if (!device) return ReportError(kCommandNoDevice, "");
    CComPtr<IKavroQxDevice> controller;
    if (SUCCEEDED(device->QueryInterface(IID_IKavroQxDevice, reinterpret_cast<void**>(&controller)))) {
        LONG type = -1;
        if (controller->get_ControllerType(&type) == S_OK) m_SystemType.StoreReportedValue(type);
    }
    *pVal = EnumSystemType(m_SystemType.StoredValue().lVal);
    // The call succeeds even if the device could not tell its type; the caller then receives -1.
    return S_OK;
}
