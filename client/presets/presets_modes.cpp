// The presets object's observation-mode store: saving, reading, listing and removing named
// modes and their laser parts.
#include <cstring>

#include "client/presets/accessory_queries.h"
#include "client/presets/presets.h"
#include "platform/base/bstr.h"

using presets::kMaxModeNameBytes;

namespace {

bool InRange(LONG v, LONG low, LONG high) { return v >= low && v <= high; }

}  // namespace

// Looks the name up in m_modes and parses the text found into the record. The record's name comes
// from the argument, not from the stored text, and a failed lookup returns before the record is
// touched.
bool CPresets::FindObservationMode(const std::string& name, presets::ObservationModeRecord& record)
{
    if (name.empty() || name.size() > kMaxModeNameBytes) return false;
    std::optional<std::string> text = m_modes.Find(name);
    if (!text) return false;
    record.name = name;
    presets::ParseModeText(*text, record.fields);
    return true;
}

// Laser counterpart of FindObservationMode on its own store, m_laserModes. One name can therefore
// have a mode, a laser part, both or neither, and each is found, saved and removed separately.
bool CPresets::FindObservationMode2(const std::string& name, presets::LaserModeRecord& record)
{
    if (name.empty() || name.size() > kMaxModeNameBytes) return false;
    std::optional<std::string> text = m_laserModes.Find(name);
    if (!text) return false;
    record.name = name;
    presets::ParseLaserText(*text, record);
    return true;
}

// Checks the name and the cassette conflict, then keeps the record as the current mode and writes
// its text to m_modes. S_FALSE covers a refused name, a conflict and a failed write alike.
HRESULT CPresets::SaveObservationMode(BSTR bstrName, LONG lNosepiece, LONG lFilter1, LONG lFilter2, LONG lExFilter, LONG lBaFilter, LONG lCondenser, LONG lAnalyzer, LONG lDiaLampSwitch, LONG lDiaLampVoltage, LONG lEpiShutter, LONG lDiaShutter, LONG lAuxShutter, LONG lFiberShutter, LONG lOpticalPath, LONG lFiberND, LONG lXPos, LONG lYPos, LONG lZDrive, LONG lPiezo, LONG lLyraAF, LONG lLyraOffset, LONG lMicrometer, LONG lMirror)
{
    const std::string name = kp::bstr::ToUtf8(bstrName);
    // The record's name field holds 255 bytes: a longer name could never be read back.
    if (name.empty() || name.size() > kMaxModeNameBytes) return S_FALSE;
    // A mode that sets the analyzer's cassette and the analyzer would command one turret twice.
    const LONG place = presets::ReadAnalyzerCassette(BoundDevice(), LockCookie());
    // The cassette number sits above the low four bits: a place of 0x23 gives cassette 2, so
    // lFilter2 is the one weighed against lAnalyzer below.
    const LONG cassette = place >> 4;
    // A conflict needs both settings in range: with cassette 1, lFilter1 = 3 and lAnalyzer = 0 is
    // refused, while lAnalyzer = -1 passes. Position 0 counts for the analyzer but not for the
    // filters.
    if (((cassette == 1 && InRange(lFilter1, 1, 6)) || (cassette == 2 && InRange(lFilter2, 1, 6))) &&
        InRange(lAnalyzer, 0, 6))
        return S_FALSE;

    // The order here fixes what each index of the record means. ReadObservationMode lists its
    // pointers in the same order, so a field added or moved must change in both.
    const LONG fields[presets::kModeFieldCount] = {lNosepiece, lFilter1, lFilter2, lExFilter, lBaFilter, lCondenser, lAnalyzer, lDiaLampSwitch, lDiaLampVoltage, lEpiShutter, lDiaShutter, lAuxShutter, lFiberShutter, lOpticalPath, lFiberND, lXPos, lYPos, lZDrive, lPiezo, lLyraAF, lLyraOffset, lMicrometer, lMirror};
    presets::ObservationModeRecord record;
    record.name = name;
    std::memcpy(record.fields, fields, sizeof fields);
    {
        // The lock covers only the shared copy, not the store write. The copy is set first, so a
        // read with an empty name returns this mode even if the write then fails.
        std::lock_guard guard(m_modeLock);
        m_currentMode = record;
    }
    return m_modes.Write(name, presets::FormatModeText(record)) ? S_OK : S_FALSE;
}

HRESULT CPresets::ReadObservationMode(BSTR bstrName, LONG* plNosepiece, LONG* plFilter1, LONG* plFilter2, LONG* plExFilter, LONG* plBaFilter, LONG* plCondenser, LONG* plAnalyzer, LONG* plDiaLampSwitch, LONG* plDiaLampVoltage, LONG* plEpiShutter, LONG* plDiaShutter, LONG* plAuxShutter, LONG* plFiberShutter, LONG* plOpticalPath, LONG* plFiberND, LONG* plXPos, LONG* plYPos, LONG* plZDrive, LONG* plPiezo, LONG* plLyraAF, LONG* plLyraOffset, LONG* plMicrometer, LONG* plMirror)
{
    LONG* results[presets::kModeFieldCount] = {plNosepiece, plFilter1, plFilter2, plExFilter, plBaFilter, plCondenser, plAnalyzer, plDiaLampSwitch, plDiaLampVoltage, plEpiShutter, plDiaShutter, plAuxShutter, plFiberShutter, plOpticalPath, plFiberND, plXPos, plYPos, plZDrive, plPiezo, plLyraAF, plLyraOffset, plMicrometer, plMirror};
    // All the pointers are tested before a result is written, so a failed call leaves the caller's
    // variables unchanged.
    for (LONG* p : results)
        if (!p) return ReportError(E_POINTER, "");
    const std::string name = kp::bstr::ToUtf8(bstrName);
    presets::ObservationModeRecord record;
    if (name.empty()) {
        std::lock_guard guard(m_modeLock);
        // An empty name asks for the mode last saved through this object. A current record with no
        // name means that none was saved or that it has been removed.
        if (m_currentMode.name.empty()) return S_FALSE;
        record = m_currentMode;
    } else if (!FindObservationMode(name, record)) {
        return S_FALSE;
    }
    for (int i = 0; i < presets::kModeFieldCount; ++i) *results[i] = record.fields[i];
    return S_OK;
}

HRESULT CPresets::RemoveObservationMode(BSTR bstrName)
{
    const std::string name = kp::bstr::ToUtf8(bstrName);
    if (name.empty()) return S_FALSE;
    {
        // Forgetting the current copy keeps an empty-name read from returning a removed mode. It
        // happens whether or not the store then finds the name to remove.
        std::lock_guard guard(m_modeLock);
        if (m_currentMode.name == name) m_currentMode = presets::ObservationModeRecord{};
    }
    return m_modes.Remove(name) ? S_OK : S_FALSE;
}

HRESULT CPresets::GetObservationModeName(LONG lIndex, BSTR* pbstrName)
{
    if (!pbstrName) return ReportError(E_POINTER, "");
    *pbstrName = kp::bstr::FromUtf8("");
    // Indexes start at 1 for the caller and at 0 in the store. An index below 1, or one for which
    // the store has no name, still returns S_OK with an empty string.
    if (lIndex < 1) return S_OK;
    std::optional<std::string> name = m_modes.NameAt(lIndex - 1);
    if (name) {
        // The empty string allocated above must be freed before its pointer is overwritten, or it
        // would leak.
        SysFreeString(*pbstrName);
        *pbstrName = kp::bstr::FromUtf8(*name);
    }
    return S_OK;
}

HRESULT CPresets::get_ObservationModeCount(LONG* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    if (std::optional<LONG> count = m_modes.Count()) *pVal = *count;
    return S_OK;
}

HRESULT CPresets::SaveObservationMode2(BSTR bstrName, double dAOM1, double dAOM2, LONG lLaserShutter1,
                                       LONG lLaserShutter2, LONG lLaserShutter3)
{
    // The two-level form has no third level to give, so -1.0 is stored in its place.
    return SaveObservationModeAOM(bstrName, dAOM1, dAOM2, -1.0, lLaserShutter1, lLaserShutter2, lLaserShutter3);
}

HRESULT CPresets::SaveObservationModeAOM(BSTR bstrName, double dAOM1, double dAOM2, double dAOM3,
                                         LONG lLaserShutter1, LONG lLaserShutter2, LONG lLaserShutter3)
{
    const std::string name = kp::bstr::ToUtf8(bstrName);
    if (name.empty() || name.size() > kMaxModeNameBytes) return S_FALSE;
    presets::LaserModeRecord record;
    record.name = name;
    record.aom[0] = dAOM1;
    record.aom[1] = dAOM2;
    record.aom[2] = dAOM3;
    record.laserShutter[0] = lLaserShutter1;
    record.laserShutter[1] = lLaserShutter2;
    record.laserShutter[2] = lLaserShutter3;
    // Formatting comes before the current copy is replaced, so a record refused for its length
    // leaves the previous laser part current.
    const std::string text = presets::FormatLaserText(record);
    // Levels too large for the 256-byte record would be cut and read back as other values.
    if (text.size() > kMaxModeNameBytes) return S_FALSE;
    {
        std::lock_guard guard(m_modeLock);
        m_currentLaserMode = record;
    }
    return m_laserModes.Write(name, text) ? S_OK : S_FALSE;
}

HRESULT CPresets::ReadObservationMode2(BSTR bstrName, double* pAOM1, double* pAOM2, LONG* pLaserShutter1,
                                       LONG* pLaserShutter2, LONG* pLaserShutter3)
{
    double aom3 = 0.0;
    if (!pAOM1 || !pAOM2 || !pLaserShutter1 || !pLaserShutter2 || !pLaserShutter3)
        return ReportError(E_POINTER, "");
    return ReadObservationModeAOM(bstrName, pAOM1, pAOM2, &aom3, pLaserShutter1, pLaserShutter2, pLaserShutter3);
}

HRESULT CPresets::ReadObservationModeAOM(BSTR bstrName, double* pAOM1, double* pAOM2, double* pAOM3,
                                         LONG* pLaserShutter1, LONG* pLaserShutter2, LONG* pLaserShutter3)
{
    if (!pAOM1 || !pAOM2 || !pAOM3 || !pLaserShutter1 || !pLaserShutter2 || !pLaserShutter3)
        return ReportError(E_POINTER, "");
    const std::string name = kp::bstr::ToUtf8(bstrName);
    presets::LaserModeRecord record;
    if (name.empty()) {
        std::lock_guard guard(m_modeLock);
        if (m_currentLaserMode.name.empty()) return S_FALSE;
        record = m_currentLaserMode;
    } else if (!FindObservationMode2(name, record)) {
        return S_FALSE;
    }
    *pAOM1 = record.aom[0];
    *pAOM2 = record.aom[1];
    *pAOM3 = record.aom[2];
    *pLaserShutter1 = record.laserShutter[0];
    *pLaserShutter2 = record.laserShutter[1];
    *pLaserShutter3 = record.laserShutter[2];
    return S_OK;
}

HRESULT CPresets::RemoveObservationMode2(BSTR bstrName)
{
    const std::string name = kp::bstr::ToUtf8(bstrName);
    if (name.empty()) return S_FALSE;
    {
        std::lock_guard guard(m_modeLock);
        if (m_currentLaserMode.name == name) m_currentLaserMode = presets::LaserModeRecord{};
    }
    return m_laserModes.Remove(name) ? S_OK : S_FALSE;
}

// Both save forms write to m_laserModes, so one removal serves both.
HRESULT CPresets::RemoveObservationModeAOM(BSTR bstrName) { return RemoveObservationMode2(bstrName); }
