/*
 * Describes an internal error code and translates it to its published form; the message file is
 * read only when the caller gives no detail, the program's strings only when that file yields
 * nothing.
 */
#include "framework/errors/device_error_text.h"

#include <vector>

#include "platform/module/message_text_file.h"
#include "platform/module/resource_tables.h"
#include "framework/errors/error_codes.h"

namespace qxs {

namespace {

// The program's own string `id`, empty when there is none.
std::string OwnString(UINT id)
{
    std::vector<char> buffer(256);
    for (;;) {
        int n = LoadStringA(nullptr, id, buffer.data(), int(buffer.size()));
        if (n <= 0) return {};
        // With 256 bytes, 255 characters may be a whole string or a cut one, so only 254 or fewer
        // are accepted.
        if (size_t(n) < buffer.size() - 1) return std::string(buffer.data(), size_t(n));
        buffer.resize(buffer.size() * 2);  // may have been cut: read again with more room
    }
}

}  // namespace

bool LoadMessageString(DWORD id, std::string& text) { return kp::msgtext::Load(id, text); }

HRESULT LoadDeviceErrorText(HRESULT code, std::string_view detail, std::string& errorText, DWORD publishedHigh)
{
    if (code == 0) return 0;
    if (!IsInternalCode(code)) return code;
    if (!detail.empty()) {
        errorText = detail;
    } else {
        auto id = DWORD(code) & 0xFFFFu;
        std::string text;
        errorText = LoadMessageString(id, text) ? text : OwnString(UINT(id));
    }
    // A low word from 0x8000 up sign-extends over publishedHigh: 0xE0008001 gives 0xFFFF8001.
    return PublishedCode(code, publishedHigh);
}

HRESULT MakeDeviceError(HRESULT code, std::string_view detail, std::string& errorText, DWORD publishedHigh)
{
    // Cleared first because code 0 and codes that are not internal leave errorText untouched.
    if (errorText == "Connected.") errorText.clear();
    return LoadDeviceErrorText(code, detail, errorText, publishedHigh);
}

}  // namespace qxs
