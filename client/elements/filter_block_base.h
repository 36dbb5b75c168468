// CFilterBlockBase: the filter-related elements' copies of the lock cookie and server device,
// and the composition read of a filter-code entry ("FLC,n": a prefix, ":", then the
// excitation, dichroic mirror and barrier filter codes).
#pragma once

#include <string>

#include "idl/KavroQx.h"
#include "platform/com/atl/com_ptr.h"

namespace kavroqx {

struct Composition {
    LONG excitation = -1;
    LONG dichroicMirror = -1;
    LONG barrier = -1;
};

}  // namespace kavroqx

class CFilterBlockBase {
public:
    void SetLinkCopies(const std::string& cookie) { m_strCookie = cookie; }
    void SetDeviceCopy(IDevice* device)
    {
        if (m_spDevice.p != device) m_spDevice = device;
    }

    HRESULT CheckDeviceCopy() const { return m_spDevice ? S_OK : HRESULT(0xE00004B9); }

    // The composition of filter-code entry n; all three codes stay -1 when the read fails.
    HRESULT ReadComposition(LONG n, kavroqx::Composition& composition);

protected:
    std::string m_strCookie;
    CComPtr<IDevice> m_spDevice;
};
