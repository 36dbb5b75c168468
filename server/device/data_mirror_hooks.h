// What the microscope device object asks of the controller data mirror and the recipe engine.
// Until those exist the defaults here are harmless: the cached parameters count as read, no
// query is answered locally, no recipe runs so there is nothing to abort or wait for.
#pragma once

#include "platform/base/types.h"

namespace qxs {

class CKavroQxDevice;

class DataMirrorHooks {
public:
    virtual ~DataMirrorHooks() = default;

    // 0 when the cached parameters and the database mirror were read again after an open.
    virtual int UpdateCachedParam(CKavroQxDevice&) { return 0; }
    // 0 when the command was answered from the local tables; non-zero: not a local query.
    virtual int QueryLocalDatabase(CKavroQxDevice&, BSTR, BSTR*) { return 1; }
    // Sends "26EB,<abort number>" when the port is open and a recipe runs; else 0.
    virtual HRESULT SendRecipeAbort(CKavroQxDevice&) { return 0; }
    // A reply of the recipe engine (command code 0x26) read by the reply engine.
    virtual void OnRecipeReply(CKavroQxDevice&) {}
    // Waits for the trigger-ready notification (overlapped mode switched off during a recipe).
    virtual void IsReadyTrig(CKavroQxDevice&) {}
    // The notification checks of the status path while a recipe runs.
    virtual void CheckNotification(CKavroQxDevice&) {}
    virtual void Wait010FCheck(CKavroQxDevice&) {}
    // Empties the focus-hold fit table `index`.
    virtual void ClearLyraFitTable(int) {}

    // The defaults, shared by every device that was given no hooks of its own.
    static DataMirrorHooks& Defaults();
};

}  // namespace qxs
