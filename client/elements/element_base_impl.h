// IElementBaseImpl: the base of every optical element, mounted or in the database. It reads
// and uploads the element's name through the server's database queries and keeps the support
// firmware version cut from the last name reply. The element kind is its two-character device
// code ('A','0' objective ... 'D','M' dichroic mirror). The class below supplies get_Code and
// CheckDevice.
#pragma once

#include <cstdio>
#include <string>

#include "client/link/device_link_impl.h"
#include "platform/base/bstr.h"

namespace kavroqx {

inline constexpr HRESULT kElementNoDevice = HRESULT(0xE00004B9);
inline constexpr HRESULT kElementNotCustom = HRESULT(0xE0000515);
inline constexpr HRESULT kElementBadCode = HRESULT(0xE0000519);
inline constexpr HRESULT kElementNotMounted = HRESULT(0xE000051A);

inline constexpr LONG kFirstCustomCode = 300;
inline constexpr LONG kLastCustomCode = 319;

// The name query and upload texts of one element kind.
struct ElementNameTexts {
    const char* factoryQuery;  // codes 0..299, formatted with the code
    const char* customQuery;   // codes 300..319, formatted with code - 299
    const char* upload;        // codes 300..319, formatted with code - 299
};

constexpr ElementNameTexts ElementNameTextsOf(char c1, char c2)
{
    if (c1 == 'D') return {"DMC,%d", "DMC,%d", "cDMS,%d"};
    switch (c2) {
    case '0': return {"09E0,%d", "0BE0,%d", "03E0,%d"};
    case '2': return {"09E2,%d", "0BE2,%d", "03E2,%d"};
    case '3': return {"09E4,%d", "0BE4,%d", "03E4,%d"};
    case '5': return {"09E6,%d", "0BE6,%d", "03E6,%d"};
    default: return {"09E8,%d", "0BE8,%d", "03E8,%d"};
    }
}

inline std::string FormatCode(const char* format, LONG value)
{
    char text[32];
    std::snprintf(text, sizeof text, format, int(value));
    return text;
}

}  // namespace kavroqx

template <class I, const IID* piid, char C1, char C2>
class IElementBaseImpl : public IDeviceLinkImpl<I, piid> {
public:
    ~IElementBaseImpl() override { ::SysFreeString(m_bstrSupportFirmVersion); }

    virtual HRESULT CheckDevice() = 0;

    HRESULT get_CanModify(LONG* p) override
    {
        if (!p) return this->ReportError(E_POINTER, "");
        LONG code = -1;
        const HRESULT hr = this->get_Code(&code);
        *p = IsCustom(code) ? 1 : 0;
        return this->ReportError(hr, "");
    }

    HRESULT get_Name(BSTR* p) override
    {
        if (!p) return this->ReportError(E_POINTER, "");
        *p = nullptr;
        LONG code = -1;
        HRESULT hr = this->get_Code(&code);
        if (FAILED(hr)) return this->ReportError(hr, "");
        const HRESULT device = CheckDevice();
        constexpr kavroqx::ElementNameTexts texts = kavroqx::ElementNameTextsOf(C1, C2);
        std::string query;
        if (code >= 0 && code < kavroqx::kFirstCustomCode) {
            if (FAILED(device)) return this->ReportError(device, "");
            query = kavroqx::FormatCode(texts.factoryQuery, code);
        } else if (IsCustom(code)) {
            if (FAILED(device)) return this->ReportError(device, "");
            query = kavroqx::FormatCode(texts.customQuery, C1 == 'D' ? code : code - 299);
        } else {
            return this->ReportError(kavroqx::kElementNotMounted, "");
        }
        std::string reply;
        hr = Query(query, reply);
        if (FAILED(hr)) return this->ReportError(hr, "");
        if (C1 == 'A' && C2 == '0') {
            // An objective's reply is its record: the product code first.
            const size_t comma = reply.find(',');
            if (comma != std::string::npos) *p = kp::bstr::FromUtf8(reply.substr(0, comma));
        } else {
            const size_t comma = reply.rfind(',');
            if (comma == std::string::npos) {
                *p = kp::bstr::FromUtf8(reply);
            } else {
                *p = kp::bstr::FromUtf8(reply.substr(0, comma));
                BSTR version = kp::bstr::FromUtf8(reply.substr(comma + 1));
                std::lock_guard guard(m_versionLock);
                ::SysFreeString(m_bstrSupportFirmVersion);
                m_bstrSupportFirmVersion = version;
            }
        }
        return this->ReportError(S_OK, "");
    }

    HRESULT put_Name(BSTR name) override
    {
        LONG canModify = 0;
        HRESULT hr = get_CanModify(&canModify);
        if (FAILED(hr)) return this->ReportError(hr, "");
        if (!canModify) return this->ReportError(kavroqx::kElementNotCustom, "");
        LONG code = -1;
        hr = this->get_Code(&code);
        if (FAILED(hr)) return this->ReportError(hr, "");
        if (code < kavroqx::kFirstCustomCode) return this->ReportError(kavroqx::kElementNotMounted, "");
        hr = CheckDevice();
        if (FAILED(hr)) return this->ReportError(hr, "");
        const std::string text = kp::bstr::ToUtf8(name);
        hr = CheckNameText(text);
        if (FAILED(hr)) return this->ReportError(hr, "");
        constexpr kavroqx::ElementNameTexts texts = kavroqx::ElementNameTextsOf(C1, C2);
        hr = Send(kavroqx::FormatCode(texts.upload, code - 299), text.c_str());
        if (FAILED(hr)) return this->ReportError(hr, "");
        return this->ReportError(SendStatus("DEVICE DRIVE: DATABSE INFO CHANGED"), "");
    }

    HRESULT get_SupportFirmVersion(BSTR* p)
    {
        if (!p) return this->ReportError(E_POINTER, "");
        std::lock_guard guard(m_versionLock);
        *p = m_bstrSupportFirmVersion ? ::SysAllocString(m_bstrSupportFirmVersion) : nullptr;
        return S_OK;
    }

    HRESULT _OnStatusChanged(BSTR) override { return S_OK; }

protected:
    static bool IsCustom(LONG code) { return code >= kavroqx::kFirstCustomCode && code <= kavroqx::kLastCustomCode; }

    // A dichroic mirror's name is stored as given and read back only up to its last comma; an
    // objective's name is the first field of its comma-separated record. A comma in either
    // would not survive the round trip.
    static HRESULT CheckNameText(const std::string& text)
    {
        const bool commaSplits = C1 == 'D' || (C1 == 'A' && C2 == '0');
        if (commaSplits && text.find(',') != std::string::npos) return E_INVALIDARG;
        return S_OK;
    }

    // Server calls with the element's cookie. Each takes the device afresh.
    HRESULT Query(const std::string& query, std::string& reply, const char* preset = nullptr)
    {
        CComPtr<IDevice> device = this->BoundDevice();
        if (!device) return kavroqx::kElementNoDevice;
        BSTR cookie = kp::bstr::FromUtf8(this->LockCookie());
        BSTR text = kp::bstr::FromUtf8(query);
        BSTR answer = preset ? kp::bstr::FromUtf8(preset) : nullptr;
        const HRESULT hr = device->GetStringData(cookie, text, &answer);
        reply = answer ? kp::bstr::ToUtf8(answer) : std::string();
        ::SysFreeString(answer);
        ::SysFreeString(text);
        ::SysFreeString(cookie);
        return hr;
    }
    HRESULT Send(const std::string& command, const char* argument)
    {
        CComPtr<IDevice> device = this->BoundDevice();
        if (!device) return kavroqx::kElementNoDevice;
        BSTR cookie = kp::bstr::FromUtf8(this->LockCookie());
        BSTR text = kp::bstr::FromUtf8(command);
        BSTR arg = argument ? kp::bstr::FromUtf8(argument) : nullptr;
        const HRESULT hr = device->SendStringData(cookie, text, arg);
        ::SysFreeString(arg);
        ::SysFreeString(text);
        ::SysFreeString(cookie);
        return hr;
    }
    HRESULT SendStatus(const char* status)
    {
        CComPtr<IDevice> device = this->BoundDevice();
        if (!device) return kavroqx::kElementNoDevice;
        BSTR cookie = kp::bstr::FromUtf8(this->LockCookie());
        BSTR text = kp::bstr::FromUtf8(status);
        const HRESULT hr = device->SendStatusData(cookie, text, EnumStatus(1));
        ::SysFreeString(text);
        ::SysFreeString(cookie);
        return hr;
    }

    std::mutex m_versionLock;
    BSTR m_bstrSupportFirmVersion = nullptr;
};
