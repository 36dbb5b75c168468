// CFilterBlockBase: the filter-related elements' copies of the lock cookie and server device,
// the composition of a filter-code entry ("FLC,n": a prefix, ":", then the excitation,
// dichroic mirror and barrier filter codes), its writes to a custom entry ("cFLC" with
// code - 299), and the write of one code into a filter block cassette position ("19"/"11"
// with the cassette's unit, A3 or A4, set through the mounted block's port).
#pragma once

#include <string>
#include <vector>

#include "idl/KavroQx.h"
#include "platform/com/atl/com_ptr.h"

namespace kavroqx {

struct Composition {
    LONG excitation = -1;
    LONG dichroicMirror = -1;
    LONG barrier = -1;
};

// The kind of one composition part, as EnumFilterType numbers it.
enum class FilterPart { Excitation = 1, Barrier = 2, DichroicMirror = 3 };

inline constexpr HRESULT kElementBadPosition = HRESULT(0xE0000518);

// What a filter element is, from its code and composition: no code or no part is nothing
// mounted, one part is that part's kind, more make a filter block.
EnumFilterType FilterTypeOf(LONG code, const Composition& composition);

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
    // Writes one part of custom entry `code` (300 to 309), sending the other two parts as
    // this object last wrote them. The cached part changes even when the write fails.
    HRESULT WritePart(kavroqx::FilterPart part, LONG code, LONG value);
    // Three part writes; stops after a failed first one and answers the first one's result.
    HRESULT WriteComposition(LONG code, const CompositionData& composition);
    // Puts `code` at cassette position 1 to 6 and writes the setting back, eight places.
    HRESULT SetMountedCode(LONG code, LONG position);

    // The cassette's unit ("A3"/"A4"); without one no cassette command can be addressed.
    HRESULT CheckUnit() const;
    HRESULT CassetteQuery(std::string& reply, const char* preset);
    HRESULT CassetteWrite(const std::vector<LONG>& codes);

    std::string m_strCookie;
    CComPtr<IDevice> m_spDevice;
    std::string m_strDeviceCode;
    LONG m_lExcitationCode = 0;
    LONG m_lBarrierCode = 0;
    LONG m_lDichroicCode = 0;
};
