/*
 * Turns an internal error code into the published code, the object's error text and the COM error
 * information of the calling thread. ReportError first rewrites a controller error into the code
 * of its number, then has MakeDeviceError build the result and text, and last attaches both the
 * text and the source's identity for the client.
 */
#include "server/errors/error_report.h"

#include "framework/errors/device_error_text.h"
#include "framework/errors/error_codes.h"
#include "platform/base/text.h"
#include "platform/com/automation/error_info.h"

namespace qxs {

const ErrorSource kMicroscopeDeviceErrors = {
    "Kavro.KavroQxS.KavroQxDevice.1", IID_IKavroQxDevice,
    "An error indicator with no error code was received from the microscope controller."};
const ErrorSource kLaserDeviceErrors = {
    "Kavro.KavroQxS.KavroLaserDevice.1", IID_IKavroLaserDevice,
    "An error indicator with no error code was received from the 4laser controller."};
// The null text makes ReportError skip its controller error branch for this object.
const ErrorSource kLaserDevicesErrors = {"Kavro.KavroQxS.KavroLaserDevices.1", IID_IKavroLaserDevices, nullptr};

namespace {

bool AllDigits(std::string_view s)
{
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

void SetRichErrorInfo(const ErrorSource& source, const std::string& description)
{
    ICreateErrorInfo* create = nullptr;
    // Without an error object the client still gets the returned code and the error text.
    if (FAILED(CreateErrorInfo(&create)) || !create) return;
    // SetSource and SetDescription take pointers to non-const text, hence the local copies.
    std::u16string progId = kp::text::ToUtf16(source.progId);
    std::u16string text = kp::text::ToUtf16(description);
    create->SetGUID(source.iid);
    create->SetSource(progId.data());
    create->SetDescription(text.data());
    create->SetHelpFile(nullptr);
    create->SetHelpContext(0);
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info))) && info) {
        // SetErrorInfo holds its own reference, so both references taken here are released.
        SetErrorInfo(0, info);
        info->Release();
    }
    create->Release();
}

}  // namespace

HRESULT ReportError(const ErrorSource& source, HRESULT code, std::string_view detail, std::string& errorText)
{
    bool numberedControllerError = false;
    if (source.emptyControllerErrorText && code == Internal(QXS_ERROR_DEVICE)) {
        if (!detail.empty()) {
            errorText = "Device Error #" + std::string(detail) + ": ";
            code = ControllerErrorCode(detail);
            // Just a detail made of digits gets the combined description below; other details go
            // on to MakeDeviceError.
            numberedControllerError = AllDigits(detail);
        } else {
            errorText = source.emptyControllerErrorText;
        }
    }

    HRESULT result;
    if (numberedControllerError) {
        // The number alone tells the client little: keep the prefix and add the code's text.
        std::string prefix = errorText, text;
        // The text goes into a separate string so that the prefix survives. Detail "12" gives
        // "Device Error #12: " followed by the text of its code.
        result = MakeDeviceError(code, {}, text, kPublishedHighWord);
        errorText = prefix + text;
    } else {
        result = MakeDeviceError(code, detail, errorText, kPublishedHighWord);
    }

    // A result of zero leaves the thread's error information as it was.
    if (result != 0) SetRichErrorInfo(source, errorText);
    return result;
}

}  // namespace qxs
