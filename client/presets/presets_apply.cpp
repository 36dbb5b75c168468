// Applying an observation mode: range checks, mount checks, capture of the values to go back
// to, up to 27 commands, and one overlapped batch with waits where one move needs another done.
#include <cstdio>

#include "client/accessory_framework/accessory_clock.h"
#include "client/presets/accessory_queries.h"
#include "client/presets/presets.h"
#include "platform/base/bstr.h"
#include "platform/com/atl/com_bstr.h"
#include "platform/text/c_locale.h"

using namespace presets;

namespace {

constexpr HRESULT kApplyNoDevice = HRESULT(0xE00004B9u);
// Marks a slot whose accessory cannot be driven. It is not sent; SendModeCommands turns it into an
// S_FALSE result and carries on with the other slots.
constexpr char kApplySkipped[] = "S_FALSE";
// Bounds each wait: with 50 ms between polls, 1000 polls take at least 50 seconds before the send
// goes ahead anyway.
constexpr int kPollLimit = 1000;

// The accepted range of each mode field, in field order.
constexpr LONG kRange[kModeFieldCount][2] = {
    {1, 6}, {1, 6}, {1, 6}, {1, 8}, {1, 8}, {1, 5}, {0, 6}, {0, 1}, {0, 24}, {0, 1}, {0, 1}, {0, 1},
    {0, 1}, {1, 4}, {1, 6}, {-550000, 550000}, {-375000, 375000}, {0, 400000}, {0, 4000}, {0, 1},
    {0, 40000}, {0, 70000}, {0, 1},
};

// Slots 0..22: the field, the accessory and sub-index asked, and the command ("" when built
// by hand).
struct Slot {
    int field;
    LONG accessory, sub;
    const char* format;
};
// The index is the slot number in m_modeCommands and also the order of sending, so moving a row
// changes which move goes first and breaks the slot numbers used by hand below. Slots 23 to 26
// belong to the laser part.
constexpr Slot kSlots[23] = {
    {Nosepiece, 10, 0, ""},           {Condenser, 8, 0, "21A2,%d,0,0"},  {Filter1, 9, 1, "21A3,%d,0,0"},
    {Filter2, 9, 2, "21A4,%d,0,0"},   {Analyzer, 19, 0, ""},             {BaFilter, 6, 0, "21A6,%d,0,0"},
    {ExFilter, 7, 0, "21A5,%d,0,0"},  {OpticalPath, 12, 0, "21A9,%d,0,0"}, {FiberShutter, 2, 1, "21B9,%d,0,0"},
    {DiaShutter, 3, 0, ""},           {EpiShutter, 4, 0, ""},            {AuxShutter, 5, 0, ""},
    {FiberND, 2, 2, "21BA,%d,0,0"},   {XPos, 14, 0, "21AD,%d,1,9"},      {YPos, 15, 0, "21AE,%d,1,9"},
    {Piezo, 17, 0, "21AC,%d,0,0"},    {Mirror, 13, 1, "21A7,%d,0,0"},    {Micrometer, 13, 2, "21A8,%d,0,0"},
    {DiaLampSwitch, 1, 1, "21B5,%d,0,0"}, {ZDrive, 16, 0, "21AB,%d,1,9"}, {LyraOffset, 11, 1, "21AF,%d,0,0"},
    {LyraAF, 11, 2, "21B0,%d,0,0"},   {DiaLampVoltage, 1, 2, "21B6,%d,0,0"},
};
// The order in which the slots are built, and the field order of the mount checks.
constexpr int kBuildOrder[] = {0, 1, 2, 3, 6, 5, 16, 17, 7, 19, 15, 13, 14, 20, 21, 10, 9, 11, 18, 22, 8, 12, 4};
constexpr int kMountOrder[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 13, 15, 16, 17, 18, 20, 19, 22, 21};

// Each mode field occurs once in kSlots, so the -1 is not reached for a valid field and callers
// index with the result directly.
int SlotOfField(int field)
{
    for (int s = 0; s < 23; ++s)
        if (kSlots[s].field == field) return s;
    return -1;
}

std::string FormatLong(const char* format, LONG value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, int(value));
    return text;
}

CComBSTR ApplyBstr(const std::string& text)
{
    CComBSTR result;
    result.Attach(kp::bstr::FromUtf8(text));
    return result;
}

// A raw lamp count read back as half-volt steps 0..24.
LONG LampSteps(LONG raw)
{
    // Raw 512 gives about 6.006 volts, which falls in 5.75..6.25 and so is step 12. The top two
    // steps have their own thresholds; below 0.25 volts the answer is 0.
    const double u = raw * 12.0 / 1023.0;
    if (u >= 11.7) return 24;
    if (u >= 11.25) return 23;
    for (int n = 1; n <= 22; ++n)
        if (u >= n / 2.0 - 0.25 && u < n / 2.0 + 0.25) return n;
    return 0;
}

// The shutter port holding a kind: its command, or "" when neither holds it.
std::string ShutterCommand(LONG kinds, LONG kind, LONG value)
{
    // Values 0 and 1 are sent as 1 and 2. With kinds 9, kind 1 and value 1, port 1 holds kind 2,
    // so the result is "21B2,2,0,0".
    if ((kinds >> 2) == kind) return FormatLong("21B1,%d,0,0", value + 1);
    if ((kinds & 3) == kind) return FormatLong("21B2,%d,0,0", value + 1);
    return "";
}

}  // namespace

// A name picks a stored mode, an empty name the current one. Before anything moves, the run and
// reset records are prepared, since the build step fills the reset record with the values to go
// back to.
HRESULT CPresets::RunObservationMode(BSTR bstrName)
{
    const std::string name = kp::bstr::ToUtf8(bstrName);
    ObservationModeRecord mode;
    LaserModeRecord laser;
    if (!name.empty()) {
        if (!FindObservationMode(name, mode)) return S_FALSE;
        // The laser part is optional: if none is found, laser keeps its empty name and
        // ApplyLaserMode returns at once.
        FindObservationMode2(name, laser);
    } else {
        // The records are copied under the lock, which is released before any device call.
        std::lock_guard guard(m_modeLock);
        if (m_currentMode.name.empty()) return S_FALSE;
        mode = m_currentMode;
        laser = m_currentLaserMode;
    }
    m_runMode = mode;
    m_resetMode = ObservationModeRecord::Reset();
    // The reset records need the name too, because applying a record without one does nothing.
    m_resetMode.name = mode.name;
    m_runLaserMode = laser;
    m_resetLaserMode = LaserModeRecord::Reset();
    m_resetLaserMode.name = mode.name;
    return ReportError(ApplyObservationMode(mode, laser, false), "");
}

// Restoring does not change the captured records, so it can be repeated. Before the first run the
// reset name is empty and the call ends with S_OK.
HRESULT CPresets::ResetObservationMode()
{
    const ObservationModeRecord mode = m_resetMode;
    const LaserModeRecord laser = m_resetLaserMode;
    return ReportError(ApplyObservationMode(mode, laser, true), "");
}

// The order matters: validation clears the flags that the mount check reads, the build step needs
// both sets and empties all command slots, and only then may the laser part add its own. Sending
// comes last.
HRESULT CPresets::ApplyObservationMode(const ObservationModeRecord& mode, const LaserModeRecord& laser,
                                       bool restoring)
{
    if (mode.name.empty()) return S_OK;
    if (!BoundDevice()) return ReportError(kApplyNoDevice, "");
    ValidateObservationMode(mode);
    CheckModeAccessories();
    BuildModeCommands(mode, restoring);
    ApplyLaserMode(laser, restoring);
    return SendModeCommands(mode);
}

void CPresets::ValidateObservationMode(const ObservationModeRecord& mode)
{
    // Clears the laser flags as well, which ApplyLaserMode leaves untouched when there is no laser
    // record.
    for (LONG& f : m_applyFlags) f = 0;
    for (int i = 0; i < kModeFieldCount; ++i)
        m_applyFlags[i] = mode.fields[i] >= kRange[i][0] && mode.fields[i] <= kRange[i][1] ? 1 : 0;
}

void CPresets::CheckModeAccessories()
{
    CComPtr<IDevice> device = BoundDevice();
    const std::string cookie = LockCookie();
    for (LONG& f : m_mountedFlags) f = 0;
    for (int field : kMountOrder) {
        // Fields out of range cost no device query, and their mounted flag stays 0.
        if (!m_applyFlags[field]) continue;
        const Slot& slot = kSlots[SlotOfField(field)];
        m_mountedFlags[field] = CheckAccessoryMounted(device, cookie, slot.accessory, slot.sub);
    }
}

// Each field ends in one of three ways: out of range leaves its slot empty, not mounted leaves the
// skip marker, and otherwise the present value is captured and a command built. Nothing is sent
// for a move yet, so the captured values are those from before the run.
void CPresets::BuildModeCommands(const ObservationModeRecord& mode, bool restoring)
{
    CComPtr<IDevice> device = BoundDevice();
    const std::string cookie = LockCookie();
    // Without this, commands of an earlier run would be sent again.
    for (std::string& slot : m_modeCommands) slot.clear();
    for (int s : kBuildOrder) {
        const Slot& slot = kSlots[s];
        const int field = slot.field;
        if (!m_applyFlags[field]) continue;
        if (m_mountedFlags[field] != 1) {
            // Only a run may touch the reset record; a restore is working from its values.
            if (!restoring) m_resetMode.fields[field] = kUnset;
            m_modeCommands[s] = kApplySkipped;
            continue;
        }
        if (field == Analyzer) {
            BuildAnalyzerCommand(mode, restoring);
            continue;
        }
        const LONG value = mode.fields[field];
        if (!restoring) {
            // The run's own optical path is passed on, since the path query is answered only for a
            // value of 1..4.
            LONG current = ReadAccessoryValue(device, cookie, slot.accessory, slot.sub, m_runMode.fields[OpticalPath]);
            if (field == DiaLampVoltage) current = LampSteps(current);
            // The mirror reports position 1 (in) or 2 (out); the mode keeps 1 in, 0 out.
            if (field == Mirror) current = current == 1 ? 1 : current == 2 ? 0 : kUnset;
            m_resetMode.fields[field] = current;
        }
        switch (field) {
        case Nosepiece:
            // Two nosepiece drives are possible; the command goes to the one that reports itself
            // mounted.
            if (IsAccessoryMounted(device, cookie, "29A0") == 1) m_modeCommands[s] = FormatLong("21A0,%d,0,0", value);
            else if (IsAccessoryMounted(device, cookie, "29A1") == 1) m_modeCommands[s] = FormatLong("21A1,%d,0,0", value);
            break;
        case DiaShutter:
        case EpiShutter:
        case AuxShutter:
            m_lShutterPortKinds = ReadShutterPortKinds(device, cookie);
            m_modeCommands[s] = ShutterCommand(m_lShutterPortKinds, field == DiaShutter ? 2 : field == EpiShutter ? 1 : 3,
                                               value);
            break;
        case FiberShutter: m_modeCommands[s] = FormatLong(slot.format, value + 1); break;
        case Mirror:
        // Maps 1 to position 1 and 0 to position 2.
        case LyraAF: m_modeCommands[s] = FormatLong(slot.format, 2 - value); break;
        // Scales steps 0..24 to a byte, rounding down: 12 gives 127 and 23 gives 244. The top step
        // is set to 247 instead of 255.
        case DiaLampVoltage: m_modeCommands[s] = FormatLong(slot.format, value == 24 ? 247 : value * 255 / 24); break;
        default: m_modeCommands[s] = FormatLong(slot.format, value); break;
        }
    }
}

// The analyzer sits in one of two cassettes, so the command depends on where it is found: place 19
// means cassette 1, position 3. The mode asks for in (1) or out (0), while a restore carries a
// turret position.
void CPresets::BuildAnalyzerCommand(const ObservationModeRecord& mode, bool restoring)
{
    CComPtr<IDevice> device = BoundDevice();
    const std::string cookie = LockCookie();
    const LONG place = ReadAnalyzerCassette(device, cookie);
    const LONG cassette = place / 16;
    const LONG p = place % 16;
    if (cassette != 1 && cassette != 2) return;
    const char* format = cassette == 1 ? "21A3,%d,0,0" : "21A4,%d,0,0";
    const char* list = cassette == 1 ? "19A3" : "19A4";
    std::string& slot = m_modeCommands[4];
    const LONG value = mode.fields[Analyzer];
    if (restoring) {
        // Captured positions 1..6 are sent back as they are; 0 sends nothing.
        if (value % 16 >= 1 && value % 16 <= 6) slot = FormatLong(format, value % 16);
        return;
    }
    const LONG q = ReadAccessoryValue(device, cookie, 19, 0, m_runMode.fields[OpticalPath]);
    m_resetMode.fields[Analyzer] = q;
    if (value == 1) {
        // Remembered so that a later "out" can turn back to the position in use before the
        // analyzer went in.
        m_lAnalyzerReturnPosition = q;
        slot = FormatLong(format, p);
    } else if (value == 0) {
        const LONG a = GetCurrentValue(device, cookie, list);
        if (q != a) return;  // the analyzer is not in the light path
        LONG h = m_lAnalyzerReturnPosition != 0 ? m_lAnalyzerReturnPosition : q;
        // The way out must not land on the analyzer again, so an equal position moves on by one
        // and 6 wraps to 1.
        if (h == a) h = h == 6 ? 1 : h + 1;
        if (h >= 1 && h <= 6) slot = FormatLong(format, h);
    }
}

// Adds the laser commands to the slots already built. Flags 23 to 25 stand for the AOM levels and
// 26 to 28 for the shutters, but the slots differ: the three shutters share slot 25 and AOM3 uses
// slot 26.
HRESULT CPresets::ApplyLaserMode(const LaserModeRecord& laser, bool restoring)
{
    if (laser.name.empty()) return S_OK;
    CComPtr<IDevice> device = BoundDevice();
    const std::string cookie = LockCookie();
    for (int i = 0; i < 3; ++i) {
        m_applyFlags[23 + i] = laser.aom[i] >= 0.0 && laser.aom[i] <= 100.0 ? 1 : 0;
        m_applyFlags[26 + i] = laser.laserShutter[i] == 0 || laser.laserShutter[i] == 1 ? 1 : 0;
    }
    const LONG aomMounted = CheckAccessoryMounted(device, cookie, 24, 0);
    const LONG shutterMounted = CheckAccessoryMounted(device, cookie, 25, 0);
    for (int i = 0; i < 3; ++i) {
        if (m_applyFlags[23 + i]) m_mountedFlags[23 + i] = aomMounted;
        if (m_applyFlags[26 + i]) m_mountedFlags[26 + i] = shutterMounted;
    }
    static constexpr int kAomSlot[3] = {23, 24, 26};
    static constexpr int kAomChannel[3] = {4, 1, 2};
    for (int i = 0; i < 3; ++i) {
        // Putting back: a level the run did not capture is left alone, not reported as skipped.
        if (restoring && laser.aom[i] == double(kUnset)) continue;
        // The mounted flag is set only for a level within 0..100, so a level out of range takes
        // the skip branch just like a missing AOM.
        if (m_mountedFlags[23 + i] == 1) {
            m_modeCommands[kAomSlot[i]] = kp::text::FormatC("AOM_WVOL,%d,%.2f", kAomChannel[i], laser.aom[i]);
            if (!restoring)
                m_resetLaserMode.aom[i] = double(ReadAccessoryValue(device, cookie, 24, i + 1, kUnset) / 100);
        } else {
            m_modeCommands[kAomSlot[i]] = kApplySkipped;
            if (!restoring) m_resetLaserMode.aom[i] = double(kUnset);
        }
    }
    if (restoring && laser.laserShutter[0] == kUnset && laser.laserShutter[1] == kUnset &&
        laser.laserShutter[2] == kUnset)
        return S_OK;
    if (m_mountedFlags[26] != 1 && m_mountedFlags[27] != 1 && m_mountedFlags[28] != 1) {
        m_modeCommands[25] = kApplySkipped;
        if (!restoring)
            for (LONG& s : m_resetLaserMode.laserShutter) s = kUnset;
        return S_OK;
    }
    // The reading is taken as the number of the open shutter: 2 means shutter 2 is open, and a
    // value outside 1..3 means none is.
    const LONG t = ReadAccessoryValue(device, cookie, 25, 0, kUnset);
    if (!restoring)
        for (int i = 0; i < 3; ++i) m_resetLaserMode.laserShutter[i] = t == i + 1 ? 1 : 0;
    const LONG* ls = laser.laserShutter;
    // Works out a single open shutter. One the mode leaves unset keeps its present state, and a
    // later request to open overrides earlier ones. With shutter 1 open and only shutter 2 asked
    // to open, s1 starts at 1, drops to 0 when s2 becomes 1, and "LASER_OPEN,cTSO2" is sent.
    LONG s1 = m_applyFlags[26] ? ls[0] : (t == 1 ? 1 : 0);
    LONG s2 = 0;
    if (m_applyFlags[27]) {
        s2 = ls[1];
        if (s2 == 1) s1 = 0;
    } else {
        s2 = t == 2 && ls[0] != 1 ? 1 : 0;
    }
    LONG s3 = 0;
    if (m_applyFlags[28]) {
        s3 = ls[2];
        if (s3 == 1) s1 = s2 = 0;
    } else {
        s3 = t == 3 && ls[0] != 1 && ls[1] != 1 ? 1 : 0;
    }
    if (s1 + s2 + s3 == 1 && (s1 == 1 || s2 == 1 || s3 == 1))
        m_modeCommands[25] = s1 ? "LASER_OPEN,cTSO1" : s2 ? "LASER_OPEN,cTSO2" : "LASER_OPEN,cTSO3";
    else
        m_modeCommands[25] = "LASER_CLOSE,cTSC";
    return S_OK;
}

// Sends the slots in index order as one overlapped batch, waits for it to finish and then sends
// slot 21 alone. Once overlapped mode is on, both ways out must wait and switch it off again.
HRESULT CPresets::SendModeCommands(const ObservationModeRecord& mode)
{
    CComPtr<IDevice> device = BoundDevice();
    if (!device) return ReportError(kApplyNoDevice, "");
    const CComBSTR cookie = ApplyBstr(LockCookie());
    auto send = [&](const std::string& text) { return device->SendStringData(cookie, ApplyBstr(text), nullptr); };
    // Polls a status flag until it reads `until`; a failed read or the poll limit lets the send go.
    auto waitFor = [&](const char* status, LONG until, DWORD before, DWORD after) {
        for (int poll = 0; poll < kPollLimit; ++poll) {
            // This pause comes ahead of the first read too, so a flag is not looked at straight
            // after the preceding send.
            if (before) kavroqx::AccessorySleep(before);
            EnumStatus value = EnumStatus(0);
            if (FAILED(device->GetStatusData(cookie, ApplyBstr(status), &value))) return;
            if (LONG(value) == until) return;
            kavroqx::AccessorySleep(after);
        }
    };
    auto holds = [&](int slot) { return !m_modeCommands[slot].empty() && m_modeCommands[slot] != kApplySkipped; };

    LONG controlled = 0;
    // Lamp commands need this flag at 1; a failed read counts as not set, so it is then set before
    // the batch.
    const HRESULT lampRead = device->GetLongData(cookie, ApplyBstr("19B5"), &controlled);
    if ((holds(18) || holds(22)) && !(SUCCEEDED(lampRead) && controlled == 1))
        device->SendLongData(cookie, ApplyBstr("11B5"), 1);

    CComPtr<IKavroQxDevice> scope;
    HRESULT r = device->QueryInterface(IID_IKavroQxDevice, reinterpret_cast<void**>(&scope));
    if (FAILED(r) || !scope) return ReportError(FAILED(r) ? r : E_NOINTERFACE, "");
    r = scope->put_Overlapped(1);
    HRESULT result = S_OK;
    for (int s = 0; s < kSlotCount; ++s) {
        const std::string& text = m_modeCommands[s];
        if (text.empty() || s == 21) continue;
        if (text == kApplySkipped) {
            // A skipped slot only lowers the final result; the remaining moves still go out.
            result = S_FALSE;
        } else {
            if (s == 18) {
                waitFor("STS:01-27", 0, 0, 50);
            } else if (s == 19) {
                waitFor("STS:06", 0, 100, 50);
            } else if (s == 20) {
                // The offset waits for a nosepiece move of the same batch, then a further 150 ms,
                // before its own status is polled.
                if (holds(0)) {
                    waitFor("STS:06", 0, 100, 50);
                    kavroqx::AccessorySleep(150);
                }
                waitFor("STS:17", 0, 0, 50);
            } else if (s == 22) {
                waitFor("STS:01-27", 0, 0, 50);
                // If the switch is also being set, the voltage waits until the lamp reports the
                // requested state.
                if (holds(18)) waitFor("STS:03-27", mode.fields[DiaLampSwitch], 0, 50);
            } else if ((text.find("21B1") != std::string::npos || text.find("21b1") != std::string::npos ||
                        text.find("21B2") != std::string::npos || text.find("21b2") != std::string::npos) &&
                       holds(8)) {
                // Port shutters follow the fiber shutter, so they wait until it has reached its
                // target.
                waitFor("STS:28", mode.fields[FiberShutter], 0, 50);
            }
            r = send(text);
        }
        // Any result other than S_OK, S_FALSE included, ends the batch; moves already sent are
        // waited for first.
        if (r != S_OK) {
            LONG pending = 0;
            scope->WaitForDevice(60000, &pending);
            scope->put_Overlapped(0);
            return ReportError(r, "");
        }
    }
    LONG pending = 0;
    scope->WaitForDevice(60000, &pending);
    scope->put_Overlapped(0);
    if (holds(21) || m_modeCommands[21] == kApplySkipped) {
        if (pending == 0) {
            if (m_modeCommands[21] == kApplySkipped) {
                result = S_FALSE;
            } else {
                const HRESULT hr = send(m_modeCommands[21]);
                if (FAILED(hr)) return ReportError(hr, "");
            }
        } else {
            // The focus hold must not start while moves are still running: not applied.
            result = S_FALSE;
        }
    }
    return ReportError(result, "");
}
