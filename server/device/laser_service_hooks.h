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
    // The serial link's poll (_OnPollingTimer) and the device's teardown.
    virtual HRESULT OnPollingTimer(CKavroQxDevice&) { return E_NOTIMPL; }
    virtual void Release(CKavroQxDevice&) {}

    static LaserServiceHooks& Defaults();
};

}  // namespace qxs
