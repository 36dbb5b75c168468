// The port lock of one command: taken without waiting on construction, released at the end of
// the scope when it was taken. A caller that does not get it goes on without it.
#pragma once

#include "idl/KavroQxS.h"

namespace qxs {

class CPortLock {
public:
    explicit CPortLock(IPort* port) : m_pPort(port), m_hr(port ? port->_LockPort() : E_POINTER) {}
    ~CPortLock()
    {
        if (m_hr == S_OK) m_pPort->_UnlockPort();
    }
    CPortLock(const CPortLock&) = delete;
    CPortLock& operator=(const CPortLock&) = delete;

    HRESULT Result() const { return m_hr; }

private:
    IPort* m_pPort;
    HRESULT m_hr;
};

}  // namespace qxs
