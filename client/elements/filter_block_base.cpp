#include "client/elements/filter_block_base.h"

#include <cstdlib>

#include "platform/base/bstr.h"

namespace {

// Values missing from a short text read as 0.
LONG NextValue(std::string& rest, bool& more)
{
    if (!more) return 0;
    const size_t comma = rest.find(',');
    const LONG value = LONG(std::strtol(rest.substr(0, comma).c_str(), nullptr, 10));
    if (comma == std::string::npos) {
        more = false;
    } else {
        rest.erase(0, comma + 1);
    }
    return value;
}

}  // namespace

HRESULT CFilterBlockBase::ReadComposition(LONG n, kavroqx::Composition& composition)
{
    composition = {};
    HRESULT hr = CheckDeviceCopy();
    if (FAILED(hr)) return hr;
    std::string text = "0,0,0";
    BSTR cookie = kp::bstr::FromUtf8(m_strCookie);
    BSTR query = kp::bstr::FromUtf8("FLC," + std::to_string(n));
    BSTR reply = nullptr;
    hr = m_spDevice->GetStringData(cookie, query, &reply);
    const std::string answer = reply ? kp::bstr::ToUtf8(reply) : std::string();
    ::SysFreeString(reply);
    ::SysFreeString(query);
    ::SysFreeString(cookie);
    if (FAILED(hr)) return hr;
    const size_t colon = answer.find(':');
    if (colon != std::string::npos) text = answer.substr(colon + 1);
    bool more = true;
    composition.excitation = NextValue(text, more);
    composition.dichroicMirror = NextValue(text, more);
    composition.barrier = NextValue(text, more);
    return S_OK;
}
