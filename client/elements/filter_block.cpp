/*
 * Reads and changes the filter block code at one position of a six-position cassette. The cassette
 * is handled as one list of codes, so a write first reads the list, replaces its own entry and
 * sends all six back. Failures go out through ReportError with this class's identifiers.
 */
#include "client/elements/filter_block.h"

namespace {

constexpr LONG kCassettePositions = 6;

}  // namespace

HRESULT CFilterBlock::InterfaceSupportsErrorInfo(REFIID riid) { return riid == IID_IFilterBlock ? S_OK : S_FALSE; }

HRESULT CFilterBlock::ReportError(HRESULT hr, const char* text)
{
    return ReportLinkError(hr, text, CLSID_FilterBlock, IID_IFilterBlock);
}

HRESULT CFilterBlock::CheckDevice() { return CheckDeviceCopy(); }

HRESULT CFilterBlock::GetElementCode(LONG& code) { return get_Code(&code); }

HRESULT CFilterBlock::get_Code(LONG* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    *pVal = -1;
    std::string reply;
    const HRESULT hr = CassetteQuery(reply, kavroqx::kTurretPreset);
    if (FAILED(hr)) return ReportError(hr, "");
    const std::vector<LONG> codes = kavroqx::ReadTurretCodes(reply, kCassettePositions);
    // A position outside 1 to 6 succeeds with -1; the check also guards the index, as position 0
    // would give -1.
    if (m_lPosition >= 1 && m_lPosition <= kCassettePositions) *pVal = codes[size_t(m_lPosition - 1)];
    return ReportError(S_OK, "");
}

HRESULT CFilterBlock::put_Code(LONG newVal)
{
    if (newVal < 0 || newVal > 309) return ReportError(kavroqx::kElementBadCode, "");
    std::string reply;
    HRESULT hr = CassetteQuery(reply, kavroqx::kTurretPreset);
    if (FAILED(hr)) return ReportError(hr, "");
    // The other five codes must come from this fresh read because they are written back too. At
    // position 3, writing 9 to 1,2,3,4,5,6 sends 1,2,9,4,5,6.
    std::vector<LONG> codes = kavroqx::ReadTurretCodes(reply, kCassettePositions);
    if (m_lPosition >= 1 && m_lPosition <= kCassettePositions) codes[size_t(m_lPosition - 1)] = newVal;
    return ReportError(CassetteWrite(codes), "");
}

// Writes the code mounted here into the record's position; name and composition are ignored.
HRESULT CFilterBlock::put_FilterBlockData(FilterBlockData newVal)
{
    LONG code = -1;
    const HRESULT hr = GetElementCode(code);
    if (FAILED(hr)) return ReportError(hr, "");
    return ReportError(SetMountedCode(code, newVal.Element.ElementPosition), "");
}

HRESULT CFilterBlock::put_Port(EnumPort newVal)
{
    // Any port other than these two keeps the current device code and still returns S_OK.
    if (newVal == Port1) m_strDeviceCode = "A3";
    else if (newVal == Port2) m_strDeviceCode = "A4";
    return S_OK;
}
