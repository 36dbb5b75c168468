/*
 * Reads and changes the six-value nosepiece settings for the objective at m_lPosition, which
 * counts from 1. A change is a read, a replacement and a write: the current values are queried,
 * the one at this position is replaced, and all six are sent back, since the command carries the
 * whole setting. Each access tests the device first and passes its result through ReportError.
 */
#include "client/elements/objective.h"

#include <cstring>

namespace {

constexpr LONG kNosepiecePositions = 6;
constexpr const char* kNosepieceQuery = "19A0";
constexpr const char* kNosepiecePreset = "1,1,1,1,1,1";
constexpr HRESULT kBadResponse = HRESULT(0xE00004B5);

}  // namespace

// S_FALSE is COM's answer for an interface that gives no error information.
HRESULT CObjective::InterfaceSupportsErrorInfo(REFIID riid) { return riid == IID_IObjective ? S_OK : S_FALSE; }

HRESULT CObjective::ReportError(HRESULT hr, const char* text)
{
    return ReportLinkError(hr, text, CLSID_Objective, IID_IObjective);
}

HRESULT CObjective::CheckDevice() { return BoundDevice() ? S_OK : kavroqx::kElementNoDevice; }

// Mounts the code at this position. Another position holding a custom code whose entry is
// empty ("-----") is written as 0.
HRESULT CObjective::put_Code(LONG newVal)
{
    // Code 0 is accepted as well; it is the value an emptied position holds.
    if (newVal < 0 || newVal > 309) return ReportError(kavroqx::kElementBadCode, "");
    HRESULT hr = CheckDevice();
    if (FAILED(hr)) return ReportError(hr, "");
    std::string reply;
    hr = Query(kNosepieceQuery, reply, kNosepiecePreset);
    if (FAILED(hr)) return ReportError(hr, "");
    std::vector<LONG> codes = kavroqx::ReadTurretCodes(reply, kNosepiecePositions);
    for (LONG i = 1; i <= kNosepiecePositions; ++i) {
        LONG& code = codes[size_t(i - 1)];
        if (i == m_lPosition) {
            // The new code is taken as given; the lookup for an empty entry covers only the other
            // positions.
            code = newVal;
        } else if (code >= kavroqx::kFirstCustomCode) {
            std::string entry;
            // Custom code 303 is looked up as "0BE0,4". If the lookup fails the code is kept, so a
            // position is cleared only when its entry is known to be empty.
            if (SUCCEEDED(Query("0BE0," + std::to_string(code - 299), entry, "-----")) &&
                entry.compare(0, 5, "-----") == 0)
                code = 0;
        }
    }
    std::string command = "11A0";
    for (LONG code : codes) command += "," + std::to_string(code);
    return ReportError(Send(command, nullptr), "");
}

HRESULT CObjective::get_IsZEscape(EnumStatus* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    HRESULT hr = CheckDevice();
    if (FAILED(hr)) return ReportError(hr, "");
    std::string reply;
    hr = Query("1BA0", reply);
    if (FAILED(hr)) return ReportError(hr, "");
    const std::vector<LONG> values = kavroqx::ReadTurretCodes(reply, kNosepiecePositions);
    if (m_lPosition >= 1 && m_lPosition <= kNosepiecePositions) *pVal = EnumStatus(values[size_t(m_lPosition - 1)]);
    return ReportError(S_OK, "");
}

HRESULT CObjective::put_IsZEscape(EnumStatus newVal)
{
    HRESULT hr = CheckDevice();
    if (FAILED(hr)) return ReportError(hr, "");
    std::string reply;
    hr = Query("1BA0", reply);
    if (FAILED(hr)) return ReportError(hr, "");
    std::vector<LONG> values = kavroqx::ReadTurretCodes(reply, kNosepiecePositions);
    // The other flags go back as they were read. With six zeros read, position 3 and a new value
    // of 1, the command is "13A0,0,0,1,0,0,0".
    if (m_lPosition >= 1 && m_lPosition <= kNosepiecePositions) values[size_t(m_lPosition - 1)] = newVal;
    std::string command = "13A0";
    for (LONG value : values) command += "," + std::to_string(value);
    return ReportError(Send(command, nullptr), "");
}

HRESULT CObjective::put_DeviceCode(BSTR newVal)
{
    m_strDeviceCode = kp::bstr::ToUtf8(newVal);
    return S_OK;
}

// The reply must hold exactly six values; the one at this position is returned as it stands.
HRESULT CObjective::get_IsMemorizedFocus(EnumStatus* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    *pVal = StatusUnknown;
    HRESULT hr = CheckDevice();
    if (FAILED(hr)) return ReportError(hr, "");
    std::string reply;
    hr = Query("19AB", reply, "0,0,0,0,0,0");
    if (FAILED(hr)) return ReportError(hr, "");
    size_t commas = 0;
    for (char c : reply) commas += c == ',' ? 1 : 0;
    // Six values need five commas: "0,0,0" has two and ends in kBadResponse before a value is
    // picked.
    if (commas != size_t(kNosepiecePositions - 1)) return ReportError(kBadResponse, "");
    const std::vector<LONG> values = kavroqx::ReadTurretCodes(reply, kNosepiecePositions);
    if (m_lPosition >= 1 && m_lPosition <= kNosepiecePositions) *pVal = EnumStatus(values[size_t(m_lPosition - 1)]);
    return ReportError(S_OK, "");
}
