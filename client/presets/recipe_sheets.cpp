// Recipe sheets, lines and position tables: the client's copy, the line text sent with "04EA",
// the markers that let the progress handler tell point, channel and Z step, and the FPGA
// registers. Every change is written to the controller at once.
#include <cstdlib>
#include <vector>

#include "client/presets/accessory_queries.h"
#include "client/presets/presets.h"
#include "client/presets/recipe_link.h"
#include "platform/base/debug.h"
#include "platform/text/c_numbers.h"
#include "platform/text/comma_fields.h"

using namespace presets;

namespace {

constexpr HRESULT kSheetsNoDevice = HRESULT(0xE00004B9u);

bool ValidSheet(LONG sheet) { return sheet >= 1 && sheet <= kSheetCount; }

LONG SheetDecimal(const std::vector<std::string>& fields, size_t i)
{
    return i < fields.size() ? LONG(kp::text::ReadCLong(fields[i], 10)) : 0;
}

// The shutter device code of a shutter kind (1 epi, 2 dia, 3 aux): the port it sits on.
LONG ShutterDeviceCode(LONG kinds, LONG kind)
{
    // Port 1 is tested first and wins if both ports hold the same kind. With kinds 6 (binary 110),
    // kind 1 gives 0xB1, kind 2 gives 0xB2 and kind 3 gives 0, which _AddLine refuses.
    if ((kinds >> 2) == kind) return 0xB1;
    if ((kinds & 3) == kind) return 0xB2;
    return 0;
}

}  // namespace

RecipeLink CPresets::RecipeDevice() { return RecipeLink(BoundDevice(), LockCookie()); }

// Works in a fixed order: choose device and command code, check the room on the sheet, send the
// line, then update markers and the client's copy. A failed send returns before the copy grows, so
// LineCount counts only lines whose send succeeded. S_FALSE marks a line that was refused without
// sending.
HRESULT CPresets::_AddLine(LONG lSheetNo, EnumAccessory eAccessory, EnumCommandType eCmdType, LONG lValue,
                           LONG lParam1, LONG lParam2)
{
    if (!ValidSheet(lSheetNo)) return S_FALSE;
    RecipeLink link = RecipeDevice();
    if (!link) return ReportError(kSheetsNoDevice, "");

    const bool stageDrive =
        eAccessory == AccessoryXDrive || eAccessory == AccessoryYDrive || eAccessory == AccessoryZDrive;
    LONG value = lValue;
    // Only X, Y and Z drive lines carry the two parameters; for some other accessories lParam1
    // just picks the first or second device.
    LONG param1 = stageDrive ? lParam1 : 0;
    LONG param2 = stageDrive ? lParam2 : 0;
    const LONG kinds = ReadShutterPortKinds(link.Device(), link.Cookie());
    LONG device = 0;
    switch (eAccessory) {
    case AccessoryFiberIlluminator: device = 0xBA; break;
    case AccessoryBarrierFilterWheel: device = 0xA6; break;
    case AccessoryExcitationFilterWheel: device = 0xA5; break;
    case AccessoryFilterBlockCassette: device = lParam1 == 2 ? 0xA4 : 0xA3; break;
    case AccessoryLyra: device = lParam1 == 2 ? 0xB0 : 0xAF; break;
    case AccessoryXDrive: device = 0xAD; break;
    case AccessoryYDrive: device = 0xAE; break;
    case AccessoryZDrive: device = 0xAB; break;
    case AccessoryPiezoZDrive: device = 0xAC; break;
    case AccessoryDSC: device = lParam1 == 2 ? 0xB4 : 0xB3; break;
    case AccessoryEpiShutter: device = ShutterDeviceCode(kinds, 1); break;
    case AccessoryDiaShutter: device = ShutterDeviceCode(kinds, 2); break;
    case AccessoryAuxShutter: device = ShutterDeviceCode(kinds, 3); break;
    case AccessoryAnalyzer: {
        // The reading packs the cassette above the low four bits and the position in them: 0x23
        // means cassette 2, position 3, so the line goes to 0xA4 with value 3 in place of lValue.
        // Position 0 leaves device at 0, and the line is refused below.
        const LONG place = ReadAnalyzerCassette(link.Device(), link.Cookie());
        const LONG position = place & 15;
        if (position != 0) {
            device = (place >> 4) == 2 ? 0xA4 : 0xA3;
            value = position;
        }
        break;
    }
    default: break;
    }

    LONG code = 0;
    switch (eCmdType) {
    case AbsoluteDrive: code = 0x21; break;
    case RelativeDrive:
        // Shutters, DSC units and the second Lyra device take no relative moves.
        if (device >= 0xB0 && device <= 0xB4) return S_FALSE;
        code = 0x22;
        break;
    case TableReference:
        // What passes is 0xAB to 0xAF, the five devices whose accessories have a position table.
        if ((device >= 0xA3 && device <= 0xA6) || (device >= 0xB0 && device <= 0xB4) || device == 0xBA) return S_FALSE;
        code = 0x24;
        break;
    case OtherControl:
        code = 0x2A;
        // The line has no separate field for a control code, so the code from lValue takes the
        // device place and lParam1 moves into the value place. _GetLine shifts them back.
        device = lValue;
        value = lParam1;
        break;
    default: return S_FALSE;
    }
    if (device == 0) return S_FALSE;

    RecipeSheet& sheet = m_recipe.Sheets[size_t(lSheetNo - 1)];
    const bool counting = m_recipe.CountOnly == 1;
    // Counting and building share the limit, so a count pass refuses the same line as a real
    // build: with 1000 lines present, the next one is turned away.
    if ((counting ? m_recipe.CountedLines.load() : sheet.LineCount) + 1 > kLinesPerSheet) return S_FALSE;
    HRESULT hr = S_OK;
    if (counting) {
        ++m_recipe.CountedLines;
    } else {
        // Code and device are hexadecimal without a prefix, the rest decimal. A first line on
        // sheet 1 that drives Z absolutely to 1500 is sent as 04EA,1,1,21,ab,1500,0,0 when both
        // parameters are 0.
        const std::string line = Format("%x,%x,%d,%d,%d", unsigned(code), unsigned(device), int(value),
                                        int(param1), int(param2));
        hr = link.Send(Format("04EA,%d,%d,%s", int(lSheetNo), int(sheet.LineCount + 1), line.c_str()));
        if (FAILED(hr)) return ReportError(hr, "");
    }

    // The focus hold switched back on right after a trigger out and in: the server checks it
    // after the line before.
    if (!counting && m_recipe.AfterTriggerOutIn == 1 && code == 0x21 && device == 0xB0 && value == 2)
        link.SendLong("RecipeLyra_Check_Line", sheet.LineCount);
    // Set after the check above because that check asks about the previous line; any line but
    // control 196 clears it. LineCount has not grown yet at that point, so it is the number of the
    // line before.
    m_recipe.AfterTriggerOutIn = code == 0x2A && device == 196 ? 1 : 0;
    if (eAccessory == AccessoryPiezoZDrive) m_recipe.PiezoInRecipe = 1;

    {
        std::lock_guard<std::mutex> guard(m_recipe.lock);
        SheetMarkerState& markers = m_recipe.SheetMarkers[size_t(lSheetNo - 1)];
        std::string marker;
        // In a multi-point recipe each X table reference opens a new point, so channel and Z
        // numbers start again from 0.
        if (m_recipe.MultiPoint == 1 && eAccessory == AccessoryXDrive && eCmdType == TableReference) {
            ++markers.PointNo;
            marker = Format("Start:Point%04d", int(markers.PointNo));
            markers.ChannelNo = 0;
            markers.ZSeriesNo = 0;
        }
        const bool channelLine = eAccessory == AccessoryAnalyzer || eAccessory == AccessoryFilterBlockCassette ||
                                 eAccessory == AccessoryBarrierFilterWheel ||
                                 eAccessory == AccessoryExcitationFilterWheel ||
                                 eAccessory == AccessoryFiberIlluminator || eAccessory == AccessoryZDrive ||
                                 eAccessory == AccessoryPiezoZDrive ||
                                 (eAccessory == AccessoryLyra && eCmdType == RelativeDrive);
        // Only the first qualifying line of a channel gets the marker: a cassette line gives
        // Start:Channel0001, a wheel line after it finds ChannelStarted at 1 and gets none.
        // Control 195 lowers the flag, so the next qualifying line can open channel 0002.
        if (m_recipe.MultiChannel == 1 && channelLine && markers.ChannelStarted == 0 &&
            markers.BlockKind == kBlockChannel) {
            ++markers.ChannelNo;
            marker = Format("Start:Channel%04d", int(markers.ChannelNo));
            markers.ChannelStarted = 1;
            // With order 1 the Z series runs inside each channel, so Z numbering restarts per
            // channel; order 0 below is the reverse, restarting the channels at each Z step.
            if (m_recipe.ChannelZOrder == 1) markers.ZSeriesNo = 0;
        }
        if (m_recipe.ZSeries == 1 && (eAccessory == AccessoryZDrive || eAccessory == AccessoryPiezoZDrive) &&
            markers.BlockKind == kBlockZSeries) {
            ++markers.ZSeriesNo;
            marker = Format("Start:ZSeries%04d", int(markers.ZSeriesNo));
            if (m_recipe.ChannelZOrder == 0) markers.ChannelNo = 0;
        }
        if (eAccessory == AccessoryNone && code == 0x2A && device == 196) {
            marker = "TriggerOut/In";
        } else if (eAccessory == AccessoryNone && code == 0x2A && device == 195) {
            marker = "TriggerOut";
            markers.ChannelStarted = 0;
        }
        if (!counting) {
            // The cursor is shared by all sheets; slots past the last are not written.
            if (!marker.empty() && m_recipe.MarkerCursor >= 0 && m_recipe.MarkerCursor < kLinesPerSheet)
                m_recipe.LineMarkers[size_t(lSheetNo - 1)][size_t(m_recipe.MarkerCursor)] = marker;
            // The cursor moves even for a line without a marker, so slot k stays tied to line k+1.
            ++m_recipe.MarkerCursor;
        }
    }
    if (!counting) sheet.Lines[size_t(sheet.LineCount++)] = RecipeLine{code, device, value, param1, param2};
    return ReportError(hr, "");
}

// Reads the line back from the controller, not from the client's copy, and undoes the mapping of
// _AddLine. An unknown command or device code leaves pCmdType or pAccessory as the caller set it,
// so callers should initialise them.
HRESULT CPresets::_GetLine(LONG lSheetNo, LONG lLineNo, EnumAccessory* pAccessory, EnumCommandType* pCmdType,
                           LONG* pValue, LONG* pParam1, LONG* pParam2)
{
    if (!pAccessory || !pCmdType || !pValue || !pParam1 || !pParam2) return ReportError(E_POINTER, "");
    if (!ValidSheet(lSheetNo) || lLineNo < 1 || lLineNo > kLinesPerSheet) return S_FALSE;
    RecipeLink link = RecipeDevice();
    if (!link) return ReportError(kSheetsNoDevice, "");
    std::string reply;
    const HRESULT hr = link.GetString(Format("0CEA,%d,%d", int(lSheetNo), int(lLineNo)), "0,0,0,0,0", reply);
    if (FAILED(hr)) return ReportError(hr, "");

    const std::vector<std::string> f = kp::text::SplitAtCommas(reply);
    const LONG code = f.empty() ? 0 : LONG(kp::text::ReadCLong(f[0], 16));
    const LONG device = f.size() < 2 ? 0 : LONG(kp::text::ReadCLong(f[1], 16));
    // For an OtherControl line the server's reply already holds the value's upper 16 bits.
    const LONG value = SheetDecimal(f, 2);
    const LONG field4 = SheetDecimal(f, 3);
    // Param2 is the last field however many there are, and 0 when fewer than five came: in a
    // six-field reply it is the sixth.
    const LONG last = f.size() > 4 ? SheetDecimal(f, f.size() - 1) : 0;
    OutputDebugStringA(Format("CmdCode:%x DeviceCode:%x Value:%d Param1:%d Param2:%d", unsigned(code), unsigned(device),
                              int(value), int(field4), int(last)).c_str());

    switch (code) {
    case 0x21: *pCmdType = AbsoluteDrive; break;
    case 0x22: *pCmdType = RelativeDrive; break;
    case 0x24: *pCmdType = TableReference; break;
    case 0x2A: *pCmdType = OtherControl; break;
    default: break;
    }
    *pParam2 = last;
    // Reverses the shift for OtherControl: the device field is the control code and goes to
    // pValue, the value goes to pParam1.
    if (code == 0x2A) {
        *pAccessory = AccessoryNone;
        *pValue = device;
        *pParam1 = value;
        return ReportError(hr, "");
    }
    *pValue = value;
    LONG accessory = -1;
    LONG param1 = field4;
    switch (device) {
    case 0xA3: accessory = AccessoryFilterBlockCassette; break;
    // Param1 of 2 marks the second device, the same convention _AddLine takes, so the result can
    // be passed back to it. An analyzer line reads back as a filter block cassette, because both
    // use 0xA3 and 0xA4.
    case 0xA4: accessory = AccessoryFilterBlockCassette, param1 = 2; break;
    case 0xA5: accessory = AccessoryExcitationFilterWheel; break;
    case 0xA6: accessory = AccessoryBarrierFilterWheel; break;
    case 0xAB: accessory = AccessoryZDrive; break;
    case 0xAC: accessory = AccessoryPiezoZDrive; break;
    case 0xAD: accessory = AccessoryXDrive; break;
    case 0xAE: accessory = AccessoryYDrive; break;
    case 0xAF: accessory = AccessoryLyra; break;
    case 0xB0: accessory = AccessoryLyra, param1 = 2; break;
    case 0xB1:
    case 0xB2: {
        const LONG kinds = ReadShutterPortKinds(link.Device(), link.Cookie());
        auto holds = [kinds](LONG kind) { return (kinds >> 2) == kind || (kinds & 3) == kind; };
        if (holds(1)) accessory = AccessoryEpiShutter;
        else if (holds(2)) accessory = AccessoryDiaShutter;
        else if (holds(3)) accessory = AccessoryAuxShutter;
        break;
    }
    case 0xB3: accessory = AccessoryDSC; break;
    case 0xB4: accessory = AccessoryDSC, param1 = 2; break;
    case 0xBA: accessory = AccessoryFiberIlluminator; break;
    default: break;
    }
    if (accessory >= 0) *pAccessory = EnumAccessory(accessory);
    *pParam1 = param1;
    return ReportError(hr, "");
}

HRESULT CPresets::_RemoveLine(LONG lSheetNo, LONG lLineNo)
{
    if (!ValidSheet(lSheetNo) || lLineNo < 0 || lLineNo > kLinesPerSheet) return S_FALSE;
    RecipeLink link = RecipeDevice();
    if (!link) return ReportError(kSheetsNoDevice, "");
    RecipeSheet& sheet = m_recipe.Sheets[size_t(lSheetNo - 1)];
    if (lLineNo == 0) {
        {
            // The lock is needed because this also resets RepeatCount, which the progress handler
            // reads. It is released before the send.
            std::lock_guard<std::mutex> guard(m_recipe.lock);
            sheet = RecipeSheet{};
        }
        const HRESULT hr = link.Send(Format("04EA,%d,0", int(lSheetNo)));
        // The first line of the new sheet must not count as following a trigger out and in.
        m_recipe.AfterTriggerOutIn = 0;
        return ReportError(hr, "");
    }
    if (lLineNo > sheet.LineCount) return ReportError(S_FALSE, "");
    for (LONG i = lLineNo - 1; i + 1 < sheet.LineCount; ++i) sheet.Lines[size_t(i)] = sheet.Lines[size_t(i + 1)];
    sheet.Lines[size_t(--sheet.LineCount)] = RecipeLine{};

    // A hole left on the controller is reported, not hidden behind a later success.
    HRESULT result = link.Send(Format("04EA,%d,0", int(lSheetNo)));
    for (LONG i = 1; i <= sheet.LineCount; ++i) {
        const RecipeLine& l = sheet.Lines[size_t(i - 1)];
        const HRESULT hr = link.Send(Format("04EA,%d,%d,%x,%x,%d,%d,%d", int(lSheetNo), int(i),
                                            unsigned(l.CommandType), unsigned(l.DeviceCode), int(l.Value),
                                            int(l.Param1), int(l.Param2)));
        if (SUCCEEDED(result)) result = hr;
    }
    return ReportError(result, "");
}

HRESULT CPresets::get__LineCount(LONG lSheetNo, LONG* pVal)
{
    if (!ValidSheet(lSheetNo)) return S_FALSE;
    if (!pVal) return ReportError(E_POINTER, "");
    *pVal = m_recipe.Sheets[size_t(lSheetNo - 1)].LineCount;
    return S_OK;
}

// Asks the controller and refreshes the client's copy with its answer. The lock is taken only
// after the call, as it is never held across one.
HRESULT CPresets::get__RepeatCount(LONG lSheetNo, LONG* pVal)
{
    if (!ValidSheet(lSheetNo)) return S_FALSE;
    if (!pVal) return ReportError(E_POINTER, "");
    RecipeLink link = RecipeDevice();
    if (!link) return ReportError(kSheetsNoDevice, "");
    std::string reply;
    const HRESULT hr = link.GetString(Format("0CEB,%d", int(lSheetNo)), "0", reply);
    if (FAILED(hr)) return ReportError(hr, "");
    *pVal = LONG(kp::text::ReadCLong(reply, 10));
    std::lock_guard<std::mutex> guard(m_recipe.lock);
    m_recipe.Sheets[size_t(lSheetNo - 1)].RepeatCount = *pVal;
    return S_OK;
}

HRESULT CPresets::put__RepeatCount(LONG lSheetNo, LONG newVal)
{
    if (!ValidSheet(lSheetNo) || newVal < 1 || newVal > 200) return S_FALSE;
    RecipeLink link = RecipeDevice();
    if (!link) return ReportError(kSheetsNoDevice, "");
    {
        std::lock_guard<std::mutex> guard(m_recipe.lock);
        m_recipe.Sheets[size_t(lSheetNo - 1)].RepeatCount = newVal;
    }
    return ReportError(link.Send(Format("04EB,%d,%d", int(lSheetNo), int(newVal))), "");
}

HRESULT CPresets::_AddFPGA(LONG lAddress, LONG lValue)
{
    if (lAddress < 1 || lAddress > kTriggerRegisters) return S_FALSE;
    RecipeLink link = RecipeDevice();
    if (!link) return ReportError(kSheetsNoDevice, "");
    return ReportError(link.Send(Format("04EC,%d,%d", int(lAddress), int(lValue))), "");
}

HRESULT CPresets::_GetFPGA(LONG lAddress, LONG* pValue)
{
    if (!pValue) return ReportError(E_POINTER, "");
    if (lAddress < 1 || lAddress > kTriggerRegisters) return S_FALSE;
    RecipeLink link = RecipeDevice();
    if (!link) return ReportError(kSheetsNoDevice, "");
    std::string reply;
    const HRESULT hr = link.GetString(Format("0CEC,%d", int(lAddress)), "0", reply);
    if (FAILED(hr)) return ReportError(hr, "");
    *pValue = LONG(kp::text::ReadCLong(reply, 10));
    return S_OK;
}

// Sends the entry as number Count + 1 and adds it to the copy only if that succeeds. During a
// count pass it reports S_OK at once, so generators run on without touching either side.
HRESULT CPresets::_AddPosition(EnumAccessory eAccessory, LONG lValue, LONG lParam1, LONG lParam2)
{
    if (m_recipe.CountOnly == 1) return S_OK;
    const int table = TableOf(eAccessory);
    if (table < 0) return S_FALSE;
    if (eAccessory == AccessoryPiezoZDrive || eAccessory == AccessoryLyra) lParam1 = lParam2 = 0;
    LONG count;
    {
        std::lock_guard<std::mutex> guard(m_recipe.lock);
        count = m_recipe.Tables[size_t(table)].Count;
    }
    if (count >= kTableEntries) return S_FALSE;
    RecipeLink link = RecipeDevice();
    if (!link) return ReportError(kSheetsNoDevice, "");
    // With two entries in the Z table, a value of 5000 with zero parameters is sent as
    // 04ED,1,3,5000,0,0.
    const HRESULT hr = link.Send(Format("04ED,%d,%d,%d,%d,%d", int(TableCode(table)), int(count + 1), int(lValue),
                                        int(lParam1), int(lParam2)));
    if (FAILED(hr)) return ReportError(hr, "");
    std::lock_guard<std::mutex> guard(m_recipe.lock);
    PositionTable& t = m_recipe.Tables[size_t(table)];
    // The room is checked again because the lock was released for the send and another thread may
    // have changed the table.
    if (t.Count < kTableEntries) t.Entries[size_t(t.Count++)] = PositionEntry{lValue, lParam1, lParam2};
    return ReportError(hr, "");
}

HRESULT CPresets::_GetPosition(EnumAccessory eAccessory, LONG lIndex, LONG* pValue, LONG* pParam1, LONG* pParam2)
{
    if (!pValue || !pParam1 || !pParam2) return ReportError(E_POINTER, "");
    if (lIndex < 0 || lIndex > kTableEntries) return S_FALSE;
    RecipeLink link = RecipeDevice();
    if (!link) return ReportError(kSheetsNoDevice, "");
    const int table = TableOf(eAccessory);
    std::string reply;
    const HRESULT hr =
        link.GetString(Format("0CED,%d,%d", table < 0 ? 0 : int(TableCode(table)), int(lIndex)), "0,0,0", reply);
    if (FAILED(hr)) return ReportError(hr, "");
    const std::vector<std::string> f = kp::text::SplitAtCommas(reply);
    *pValue = SheetDecimal(f, 0);
    *pParam1 = SheetDecimal(f, 1);
    *pParam2 = SheetDecimal(f, 2);
    if (table >= 0 && lIndex >= 1) {
        std::lock_guard<std::mutex> guard(m_recipe.lock);
        m_recipe.Tables[size_t(table)].Entries[size_t(lIndex - 1)] = PositionEntry{*pValue, *pParam1, *pParam2};
    }
    return S_OK;
}

// Index 0 empties the table; another index removes one entry and rewrites the rest, as _RemoveLine
// does. The survivors are copied to remaining under the lock so that the sends can run without it.
HRESULT CPresets::_RemovePosition(EnumAccessory eAccessory, LONG lIndex)
{
    const int table = TableOf(eAccessory);
    if (table < 0 || lIndex < 0 || lIndex > kTableEntries) return S_FALSE;
    // A count pass changes nothing on the controller.
    if (m_recipe.CountOnly == 1) return S_OK;
    RecipeLink link = RecipeDevice();
    if (!link) return ReportError(kSheetsNoDevice, "");
    const LONG code = TableCode(table);
    std::vector<PositionEntry> remaining;
    {
        std::lock_guard<std::mutex> guard(m_recipe.lock);
        PositionTable& t = m_recipe.Tables[size_t(table)];
        // Tested under the lock, where Count cannot change between the test and the shift. Index 0
        // passes even for an empty table.
        if (lIndex > t.Count) return S_FALSE;
        if (lIndex == 0) {
            t = PositionTable{};
        } else {
            for (LONG i = lIndex - 1; i + 1 < t.Count; ++i) t.Entries[size_t(i)] = t.Entries[size_t(i + 1)];
            t.Entries[size_t(--t.Count)] = PositionEntry{};
            remaining.assign(t.Entries.begin(), t.Entries.begin() + t.Count);
        }
    }
    // Clears the controller's table before the entries are sent again from 1, so the old last
    // entry does not remain.
    HRESULT result = link.Send(Format("04ED,%d,0", int(code)));
    for (size_t i = 0; i < remaining.size(); ++i) {
        const PositionEntry& e = remaining[i];
        const HRESULT hr = link.Send(
            Format("04ED,%d,%d,%d,%d,%d", int(code), int(i + 1), int(e.Value), int(e.Param1), int(e.Param2)));
        if (SUCCEEDED(result)) result = hr;
    }
    return ReportError(result, "");
}

// Needs no device, since the count comes from the client's copy.
HRESULT CPresets::get__TableCount(EnumAccessory eAccessory, LONG* pVal)
{
    const int table = TableOf(eAccessory);
    if (table < 0) return S_FALSE;
    if (!pVal) return ReportError(E_POINTER, "");
    std::lock_guard<std::mutex> guard(m_recipe.lock);
    *pVal = m_recipe.Tables[size_t(table)].Count;
    return S_OK;
}
