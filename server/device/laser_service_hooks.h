// What the microscope device object asks of the laser device server: the serial laser unit's
// "LASER" commands and the laser intensity control's "AOM" commands. Until those exist the
// defaults refuse every such command with E_NOTIMPL; nothing reaches the controller.
#pragma once

#include <string>

#include "platform/base/errors.h"
#include "platform/base/types.h"

namespace qxs {

class CKavroQxDevice;

class LaserServiceHooks {
public:
    virtual ~LaserServiceHooks() = default;

    virtual HRESULT GetLaserStringData(CKavroQxDevice&, BSTR, BSTR*) { return E_NOTIMPL; }
    virtual HRESULT SendLaserStringData(CKavroQxDevice&, BSTR) { return E_NOTIMPL; }
    virtual HRESULT AOMReceiveProcess(CKavroQxDevice&, BSTR, BSTR*) { return E_NOTIMPL; }
    virtual HRESULT AOMSendProcess(CKavroQxDevice&, BSTR) { return E_NOTIMPL; }
    // An answer line of the serial laser unit (reply text, port, one character).
    virtual int FireLaserStatus(CKavroQxDevice&, const std::string&, int, const std::string&) { return 0; }

    static LaserServiceHooks& Defaults();
};

}  // namespace qxs
