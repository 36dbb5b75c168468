/*
 * Finds, checks and sets the cassette position of one condenser code. Reading and checking both
 * query the cassette and compare the parsed codes with the entry's own, while setting is left to
 * the base's WriteTurretPosition. Nothing is cached, so each call asks the controller again.
 */
#include "client/elements/db_condenser.h"

namespace {

constexpr const char* kCassetteQuery = "19A2";

}  // namespace

HRESULT CDbCondenser::InterfaceSupportsErrorInfo(REFIID riid) { return riid == IID_IDbCondenser ? S_OK : S_FALSE; }

HRESULT CDbCondenser::ReportError(HRESULT hr, const char* text)
{
    return ReportLinkError(hr, text, CLSID_DbCondenser, IID_IDbCondenser);
}

HRESULT CDbCondenser::CheckDevice() { return BoundDevice() ? S_OK : kavroqx::kElementNoDevice; }

HRESULT CDbCondenser::get_SupportFirmVersion(BSTR* pVal) { return IElementBaseImpl::get_SupportFirmVersion(pVal); }

// Without a device or an answer the position is unknown (-1), which is not an error.
HRESULT CDbCondenser::get_Position(LONG* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    *pVal = -1;
    LONG code = -1;
    const HRESULT hr = get_Code(&code);
    if (FAILED(hr)) return ReportError(hr, "");
    // From here on `hr` is the success of get_Code, so a missing device or failed query returns
    // success with -1.
    if (FAILED(CheckDevice())) return ReportError(hr, "");
    std::string reply;
    if (FAILED(Query(kCassetteQuery, reply, "1,1,1,1,1"))) return ReportError(hr, "");
    const std::vector<LONG> codes = kavroqx::ReadTurretCodes(reply, kPositions);
    for (LONG i = 0; i < kPositions; ++i) {
        // With parsed codes 12, 7, 40, 7, 0 and code 7, the match is at i = 1 and the answer is
        // position 2; the lowest match wins.
        if (codes[size_t(i)] == code) {
            *pVal = i + 1;
            break;
        }
    }
    return ReportError(hr, "");
}

HRESULT CDbCondenser::put_Position(LONG newVal) { return WriteTurretPosition(newVal, "1,1,1,1,1"); }

// StatusFalse when the position holds this condenser, StatusTrue when it does not.
HRESULT CDbCondenser::IsPositionValid(LONG lPosition, EnumStatus* pStatus)
{
    if (FAILED(CheckDevice())) return ReportError(kavroqx::kElementNoDevice, "");
    if (!pStatus) return ReportError(E_POINTER, "");
    LONG code = -1;
    HRESULT hr = get_Code(&code);
    *pStatus = StatusUnknown;
    bool holds = false;
    if (SUCCEEDED(hr)) {
        std::string reply;
        hr = Query(kCassetteQuery, reply, "1,2,3,4,5");
        if (SUCCEEDED(hr)) {
            const std::vector<LONG> codes = kavroqx::ReadTurretCodes(reply, kPositions);
            // The range test must come before the indexing, which it guards.
            holds = lPosition >= 1 && lPosition <= kPositions && codes[size_t(lPosition - 1)] == code;
        }
    }
    // As unsigned, -1 becomes 4294967295, so one comparison refuses negatives as well as 6 and up.
    // `*pStatus` then stays StatusUnknown.
    if (DWORD(lPosition) > DWORD(kPositions)) return ReportError(HRESULT(0xE00004B5), "");
    *pStatus = holds ? StatusFalse : StatusTrue;
    return ReportError(hr, "");
}
