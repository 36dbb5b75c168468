/*
 * Finds where a database objective is mounted by comparing its own code with the nosepiece's code
 * list, asked from the device afresh on each position read. Position writes go to the shared
 * turret code, and the Z escape accessors accept calls without doing anything.
 */
#include "client/elements/db_objective.h"

HRESULT CDbObjective::InterfaceSupportsErrorInfo(REFIID riid) { return riid == IID_IDbObjective ? S_OK : S_FALSE; }

HRESULT CDbObjective::ReportError(HRESULT hr, const char* text)
{
    return ReportLinkError(hr, text, CLSID_DbObjective, IID_IDbObjective);
}

HRESULT CDbObjective::CheckDevice() { return BoundDevice() ? S_OK : kavroqx::kElementNoDevice; }

// The first nosepiece position holding this code, -1 when none does.
HRESULT CDbObjective::get_Position(LONG* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    *pVal = -1;
    // The output is already -1 here, so failure to get the code, device or list leaves no stale
    // position.
    LONG code = -1;
    HRESULT hr = get_Code(&code);
    if (FAILED(hr)) return ReportError(hr, "");
    hr = CheckDevice();
    if (FAILED(hr)) return ReportError(hr, "");
    std::string reply;
    hr = Query("19A0", reply, "1,1,1,1,1,1");
    if (FAILED(hr)) return ReportError(hr, "");
    const std::vector<LONG> codes = kavroqx::ReadTurretCodes(reply, kPositions);
    // Positions count from 1: for code 7 in the list 3,7,7 the match at i = 1 gives position 2.
    for (LONG i = 0; i < kPositions; ++i) {
        if (codes[size_t(i)] == code) {
            *pVal = i + 1;
            break;
        }
    }
    return ReportError(S_OK, "");
}

// Results go back as they are, without error information.
HRESULT CDbObjective::put_Position(LONG newVal) { return WriteTurretPosition(newVal, "1,1,1,1,1,1"); }

HRESULT CDbObjective::get_IsZEscape(EnumStatus*) { return S_OK; }

HRESULT CDbObjective::put_IsZEscape(EnumStatus) { return S_OK; }
