// The error report of the server's objects: turns an internal code into the published one,
// fills the object's error text and attaches rich error information for the client.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/guid.h"
#include "platform/base/types.h"

namespace qxs {

// Who reports: the class (its ProgID is the source of the error information), the
// interface, and for the device objects the description of a controller error reply that
// carried no number (null: the object reports no controller errors).
struct ErrorSource {
    const char* progId;
    IID iid;
    const char* emptyControllerErrorText;
};

extern const ErrorSource kMicroscopeDeviceErrors;  // KavroQxDevice, IKavroQxDevice
extern const ErrorSource kLaserDeviceErrors;       // KavroLaserDevice, IKavroLaserDevice
extern const ErrorSource kLaserDevicesErrors;      // KavroLaserDevices, IKavroLaserDevices

// Reports `code` with `detail` for an object whose error text is `errorText` and returns the
// code to hand to the client. A device error (internal QXS_ERROR_DEVICE) with a controller
// error number as detail becomes the code of that number, described as "Device Error #n: "
// followed by the text of the code.
HRESULT ReportError(const ErrorSource& source, HRESULT code, std::string_view detail, std::string& errorText);

}  // namespace qxs
