#include "client/link/client_error_report.h"

#include <cstdio>

#include "framework/errors/device_error_text.h"
#include "framework/errors/error_codes.h"
#include "platform/com/atl/report_error.h"
#include "platform/module/format_message.h"

namespace kavroqx {

namespace {
constexpr DWORD kClientFacilityHigh = 0xE0100000u;
constexpr char kNotConnected[] = "Not connected.";

// A failure's own text, so that it never reads as the description of an earlier error.
std::string OwnText(HRESULT code)
{
    std::string text = kp::SystemMessageText(DWORD(code));
    if (!text.empty()) return text;
    char fallback[48];
    std::snprintf(fallback, sizeof fallback, "Error 0x%08X.", unsigned(code));
    return fallback;
}
}  // namespace

HRESULT ReportClientError(HRESULT code, std::string_view detail, std::string& status, const CLSID& clsid,
                          const IID& iid)
{
    if (status == "Connected.") status.clear();
    if (code == S_OK) return S_OK;
    HRESULT result = code;
    // "Not connected." still tells why a call failed; any other old text is an earlier error's.
    const bool stale = status != kNotConnected;
    if (qxs::IsInternalCode(code)) {
        std::string text;
        result = qxs::MakeDeviceError(code, detail, text, kClientFacilityHigh);
        if (!text.empty()) status = text;
        else if (stale) status = OwnText(result);
    } else if (FAILED(code)) {
        if (!detail.empty()) status = detail;
        else if (stale) status = OwnText(code);
    }
    return AtlReportError(clsid, status.c_str(), iid, result);
}

}  // namespace kavroqx
