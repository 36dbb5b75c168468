#include "client/link/client_error_report.h"

#include "framework/errors/device_error_text.h"
#include "framework/errors/error_codes.h"
#include "platform/com/atl/report_error.h"

namespace kavroqx {

namespace {
constexpr DWORD kClientFacilityHigh = 0xE0100000u;
}

HRESULT ReportClientError(HRESULT code, std::string_view detail, std::string& status, const CLSID& clsid,
                          const IID& iid)
{
    if (status == "Connected.") status.clear();
    if (code == S_OK) return S_OK;
    HRESULT result = code;
    if (qxs::IsInternalCode(code)) {
        std::string text = status;
        result = qxs::MakeDeviceError(code, detail, text, kClientFacilityHigh);
        if (!text.empty()) status = text;  // no text found: the old description stays
    }
    return AtlReportError(clsid, status.c_str(), iid, result);
}

}  // namespace kavroqx
