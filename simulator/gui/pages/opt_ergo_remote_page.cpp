/*
 * Shows the controller buttons stored in the shared state as push buttons and carries out the
 * function assigned to a clicked one. LoadPage copies the button records, then sets captions and
 * enabled states from the copy. A click runs the other way: OnCommand turns the control number
 * into a record index, reads that record's function number and hands it to RunButtonFunction,
 * which lets Apply change the state and then wakes the engine. The state in context_.data is
 * shared, so access to it takes context_.lock; that mutex is not recursive, so it must be released
 * before calling a method that locks it again.
 */
#include "simulator/gui/pages/opt_ergo_remote_page.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "simulator/engine/command_process.h"
#include "simulator/gui/pages/button_function_tables.h"

namespace {

using namespace qxgui;

constexpr const char* kErgoRemoteCaption = "Qx Dummy";
// State records of the controllers' buttons.
constexpr int kRemoteFirst = 0, kErgoFirst = 6, kLeftFirst = 16, kFrontFirst = 20, kRightFirst = 28;
// In this and the next four tables the index is the offset from the group's first record, so entry
// 2 here, control 1052, belongs to record 2.
constexpr int kRemote[6] = {1050, 1051, 1052, 1053, 1054, 1055};
// Controls 1011, 1012 and 1019 to 1021 use the later ergo records, offsets 5 to 9, and are handled
// separately.
constexpr int kErgo[5] = {1013, 1014, 1016, 1017, 1018};
constexpr int kLeft[4] = {1045, 1046, 1047, 1048};
// Order follows the records, not the control numbers: 1043 is entry 3 and so record 23, while 1040
// is record 24. Sorting the list would attach functions to the wrong buttons.
constexpr int kFront[8] = {1037, 1038, 1039, 1043, 1040, 1041, 1042, 1044};
constexpr int kRight[6] = {1031, 1032, 1033, 1034, 1035, 1036};

// Positions count from 1 and wrap: with highest 6, StepUp turns 6 into 1 and StepDown turns 1 into
// 6. A value of 0 steps up to 1 or down to highest.
int32_t StepUp(int32_t value, int32_t highest) { return value >= highest ? 1 : value + 1; }
int32_t StepDown(int32_t value, int32_t highest) { return value <= 1 ? highest : value - 1; }
// Values other than 1 and 2 come back unchanged, so a device in some other state is left as it is.
int32_t Toggle12(int32_t value) { return value == 1 ? 2 : value == 2 ? 1 : value; }

// Returns a turret position from 1 to 6, or 0 when no mounted block has the code. The range test
// on the record number must come before the lookup, because Mounted may hold a number that is no
// valid index into FilterBlocks.
int FirstAnalyOfFilter1(const CDummyData& d)
{
    for (int p = 1; p <= 6; ++p) {
        const int32_t record = d.FilterTurrets.Filter1.Mounted[p - 1];
        if (record >= 0 && record < kElementRecords && std::strcmp(d.FilterTurrets.FilterBlocks[record].Code, "ANALY") == 0)
            return p;
    }
    return 0;
}

// The last light-path position (1 to 4) whose port is `port`, 0 for none.
int32_t LastPathWith(const CDummyData& d, int32_t port)
{
    // Later matches overwrite earlier ones: with ports 2, 1, 2, 3 a search for port 2 gives
    // position 3.
    int32_t found = 0;
    for (int p = 1; p <= 4; ++p)
        if (d.LightPath.Port[p - 1] == port) found = p;
    return found;
}

std::string Caption(const ButtonFunction& f) { return f.line1 + "\n" + f.line2; }

}  // namespace

// Returning TRUE lets Windows give the keyboard focus to the default control.
LRESULT CDlgOptErgoRemote::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    LoadPage();
    return TRUE;
}

void CDlgOptErgoRemote::RefreshPage(int key)
{
    // The high word of the key is ignored. The listed keys reload the whole page, which also sets
    // the ergo mode back to the first one.
    switch (key & 0xFFFF) {
    case 0x03F0:
    case 0x03F1:
    case 0x03F2:
    case 0x03F5:
    case 0x03F6: LoadPage(); break;
    default: break;
    }
}

void CDlgOptErgoRemote::LoadPage()
{
    ButtonRecord buttons[kButtons];
    int32_t remote, ergo, mainBody;
    std::string modeNames[4];
    {
        // Everything the page needs is copied within this block. The lock has to end here because
        // ShowModeCaptions, called further down, takes it again.
        std::lock_guard<std::mutex> hold(context_.lock);
        const CDummyData& d = context_.data;
        std::memcpy(buttons, d.Buttons, sizeof buttons);
        remote = d.Device.Remote;
        ergo = d.Device.Ergo;
        mainBody = d.Device.QxEMain;
        for (int m = 0; m < 4; ++m) {
            const char* name = d.Observation.Presets[m].Name;
            // The length is bounded by the array size, so a name that fills the array without a
            // terminating zero is still read correctly.
            modeNames[m].assign(name, strnlen(name, sizeof d.Observation.Presets[m].Name));
        }
    }
    if (context_.font) {
        for (int id : kRemote) GetDlgItem(id).SetFont(context_.font, TRUE);
        for (int id : kErgo) GetDlgItem(id).SetFont(context_.font, TRUE);
        for (int id : {1019, 1020, 1011, 1012}) GetDlgItem(id).SetFont(context_.font, TRUE);
        for (int id : kLeft) GetDlgItem(id).SetFont(context_.font, TRUE);
        for (int id : kFront) GetDlgItem(id).SetFont(context_.font, TRUE);
        for (int id : kRight) GetDlgItem(id).SetFont(context_.font, TRUE);
    }
    // Functions 91 to 94 take their caption from the observation presets, so 92 shows the name of
    // Presets[1]. A number the table does not know leaves the present caption in place.
    auto remoteCaption = [&](int control, int32_t function) {
        if (function >= 91 && function <= 94) {
            SetDlgItemTextA(m_hWnd, control, modeNames[function - 91].c_str());
        } else if (const ButtonFunction* f = FindFunction(RemoteButtonTable(), function)) {
            SetDlgItemTextA(m_hWnd, control, Caption(*f).c_str());
        }
    };
    for (int i = 0; i < 6; ++i) {
        const ButtonRecord& b = buttons[kRemoteFirst + i];
        // An Item of 1 disables the button even when the controller is present.
        GetDlgItem(kRemote[i]).EnableWindow(remote == 1 && b.Item != 1);
        if (remote == 1) remoteCaption(kRemote[i], b.Function);
    }
    // Offsets from here: 0 to 4 are the push buttons, 5 and 7 hold the rotary functions of the two
    // modes, 5 to 8 hold the Item flags for 1019 and 1020, and 9 belongs to control 1021.
    const ButtonRecord* e = buttons + kErgoFirst;
    if (ergo == 1) {
        for (int i = 0; i < 5; ++i) {
            GetDlgItem(kErgo[i]).EnableWindow(e[i].Item != 1);
            if (const ButtonFunction* f = FindFunction(ErgoButtonTable(), e[i].Function))
                SetDlgItemTextA(m_hWnd, kErgo[i], Caption(*f).c_str());
        }
        GetDlgItem(1021).EnableWindow(e[9].Item != 1);
        GetDlgItem(1019).EnableWindow(TRUE);
        GetDlgItem(1020).EnableWindow(TRUE);
        GetDlgItem(1011).EnableWindow(TRUE);
        GetDlgItem(1012).EnableWindow(TRUE);
        // OnCommand reads the check mark of 1011 to decide which mode 1019 and 1020 act for, so
        // this must agree with the mode 1 captions set below.
        CheckDlgButton(1011, BST_CHECKED);
        CheckDlgButton(1012, BST_UNCHECKED);
        // Later pairs overwrite earlier ones. Control 1012 ends up with the text of record offset
        // 7 if FindRotary knows its function, and otherwise keeps what offset 6 gave it.
        for (auto [control, record] : {std::pair{1011, 5}, std::pair{1012, 6}, std::pair{1011, 5}, std::pair{1012, 7}})
            if (const RotaryFunction* r = FindRotary(e[record].Function))
                SetDlgItemTextA(m_hWnd, control, (std::string(r->line1) + "\n" + r->line2).c_str());
        // Has to follow the EnableWindow calls above, since it decides the final enabled state of
        // 1019 and 1020 from their Item flags.
        ShowModeCaptions(1, e[5].Function);
    } else {
        for (int id : kErgo) GetDlgItem(id).EnableWindow(FALSE);
        for (int id : {1011, 1012, 1019, 1020}) GetDlgItem(id).EnableWindow(FALSE);
        CheckDlgButton(1011, BST_UNCHECKED);
        CheckDlgButton(1012, BST_UNCHECKED);
    }
    // Main body buttons may carry functions from either table. The remote table is searched first,
    // so its caption wins for a number found in both.
    auto mainRow = [&](const int* controls, int count, int first) {
        for (int i = 0; i < count; ++i) {
            const ButtonRecord& b = buttons[first + i];
            GetDlgItem(controls[i]).EnableWindow(mainBody != 0 && b.Item != 1);
            if (mainBody == 0) continue;
            if (const ButtonFunction* f = FindFunction(RemoteButtonTable(), b.Function))
                SetDlgItemTextA(m_hWnd, controls[i], Caption(*f).c_str());
            else if (const ButtonFunction* g = FindFunction(ErgoButtonTable(), b.Function))
                SetDlgItemTextA(m_hWnd, controls[i], Caption(*g).c_str());
        }
    };
    mainRow(kLeft, 4, kLeftFirst);
    mainRow(kFront, 8, kFrontFirst);
    mainRow(kRight, 6, kRightFirst);
}

// `id` is a rotary function number, whose first and second entries are the button functions behind
// 1019 and 1020. If it is unknown the captions stay, but the enabled states are still updated for
// the mode.
void CDlgOptErgoRemote::ShowModeCaptions(int mode, int id)
{
    int32_t flags[2];
    {
        std::lock_guard<std::mutex> hold(context_.lock);
        const ButtonRecord* e = context_.data.Buttons + kErgoFirst;
        // Mode 1 uses offsets 5 and 6, the other mode 7 and 8, one flag for each of the two
        // buttons.
        flags[0] = mode == 1 ? e[5].Item : e[7].Item;
        flags[1] = mode == 1 ? e[6].Item : e[8].Item;
    }
    if (const RotaryFunction* r = FindRotary(id)) {
        if (const ButtonFunction* f = FindFunction(RemoteButtonTable(), r->first))
            SetDlgItemTextA(m_hWnd, 1019, Caption(*f).c_str());
        if (const ButtonFunction* f = FindFunction(RemoteButtonTable(), r->second))
            SetDlgItemTextA(m_hWnd, 1020, Caption(*f).c_str());
    }
    GetDlgItem(1019).EnableWindow(flags[0] == 0);
    GetDlgItem(1020).EnableWindow(flags[1] == 0);
}

void CDlgOptErgoRemote::Failed() { MessageBoxA(m_hWnd, "Operation failed.", kErgoRemoteCaption, MB_OK | MB_ICONERROR); }

// Every function writes only when its accessory is there; `noAnalyzer` tells the analyzer
// function found no analyzer block.
bool CDlgOptErgoRemote::Apply(CDummyData& d, int id, bool& noAnalyzer)
{
    const InstallationStatus& in = d.Installed;
    // Either kind of objective installation is enough for the nosepiece functions.
    const bool objectives = in.Objectives != 0 || in.ObjectivesNoLyra != 0;
    switch (id) {
    case 1:
        if (in.ZDrive != 1) return false;
        // Speed cycles through 1 to 7: 3 becomes 4, 7 becomes 1, and a value below 1 also restarts
        // at 1.
        d.ZDrive.Speed = d.ZDrive.Speed >= 7 || d.ZDrive.Speed < 1 ? 1 : d.ZDrive.Speed + 1;
        return true;
    case 4:
        if (in.ZDrive != 1) return false;
        d.ZDrive.PositionStatus = d.ZDrive.InitialPosition;
        return true;
    case 5: case 6: case 7: case 8:
        if (in.OpticalPath != 1) return false;
        // Functions 5 to 8 stand for ports 1 to 4. If no position leads to the port, the light
        // path stays put and the call still counts as done, so no message appears.
        if (const int32_t p = LastPathWith(d, id - 4)) d.LightPath.PositionStatus = p;
        return true;
    case 9: case 10:
        if (in.OpticalPath != 1) return false;
        d.LightPath.PositionStatus = id == 9 ? StepUp(d.LightPath.PositionStatus, 4) : StepDown(d.LightPath.PositionStatus, 4);
        return true;
    case 11: {
        if (in.OpticalPath != 1) return false;
        const int32_t pos = d.LightPath.PositionStatus;
        // The position is checked before it is used as an index; outside 1 to 4 the port counts as
        // 0 and nothing moves.
        const int32_t port = pos >= 1 && pos <= 4 ? d.LightPath.Port[pos - 1] : 0;
        // Switches between ports 1 and 2. With ports 1, 2, 3, 4 and position 2, the current port
        // is 2, so the target is position 1; pressing again returns to 2. From another port there
        // is no target.
        const int32_t target = port == 2 ? LastPathWith(d, 1) : port == 1 ? LastPathWith(d, 2) : 0;
        if (target != 0) d.LightPath.PositionStatus = target;
        return true;
    }
    case 12:
        if (in.DiaLamp != 1) return false;
        // This switch uses 0 and 1, so Toggle12 does not fit; 1 minus the value swaps them.
        if (d.DiaLamp.Switch.PositionStatus == 0 || d.DiaLamp.Switch.PositionStatus == 1)
            d.DiaLamp.Switch.PositionStatus = 1 - d.DiaLamp.Switch.PositionStatus;
        return true;
    case 15: case 16: case 17: case 18: case 19: case 20:
        if (!objectives) return false;
        // The function number less a fixed offset gives the position, here 15 to 20 for positions
        // 1 to 6. The other direct selections below work alike with their own offsets.
        d.Nosepiece.PositionStatus = id - 14;
        return true;
    case 21: case 22:
        if (!objectives) return false;
        d.Nosepiece.PositionStatus = id == 21 ? StepUp(d.Nosepiece.PositionStatus, 6) : StepDown(d.Nosepiece.PositionStatus, 6);
        return true;
    case 23:
        if (in.Lyra != 1) return false;
        d.Lyra.AFControl.PositionStatus = Toggle12(d.Lyra.AFControl.PositionStatus);
        return true;
    case 26: case 27: case 28: case 29: case 30:
        if (in.Condenser != 1) return false;
        d.Condenser.PositionStatus = id - 25;
        return true;
    case 31: case 32:
        if (in.Condenser != 1) return false;
        d.Condenser.PositionStatus = id == 31 ? StepUp(d.Condenser.PositionStatus, 5) : StepDown(d.Condenser.PositionStatus, 5);
        return true;
    case 33: case 34: case 35: case 36: case 37: case 38:
        if (in.Filter1 != 1) return false;
        d.FilterTurrets.Filter1.PositionStatus = id - 32;
        return true;
    case 39: {
        const int analy = FirstAnalyOfFilter1(d);
        // Set ahead of the installation test, so the caller receives it on either return path.
        noAnalyzer = analy == 0;
        if (in.Filter1 != 1) return false;
        // Without an analyzer block there is nothing to put in; taking one out still works.
        FilterTurretsBlock& t = d.FilterTurrets;
        // The analyzer flag and the turret position change together. With the first analyzer block
        // at position 3, putting it in sets the flag to 1 and the position to 3; taking it out
        // clears the flag and goes to the stored FirstNotAnalyPos.
        if (t.Analyzer == 1) {
            t.Analyzer = 0;
            t.Filter1.PositionStatus = t.FirstNotAnalyPos;
        } else if (t.Analyzer == 0 && analy != 0) {
            t.Analyzer = 1;
            t.Filter1.PositionStatus = analy;
        }
        return true;
    }
    case 40: case 41:
        if (in.Filter1 != 1) return false;
        d.FilterTurrets.Filter1.PositionStatus = id == 40 ? StepUp(d.FilterTurrets.Filter1.PositionStatus, 6)
                                                          : StepDown(d.FilterTurrets.Filter1.PositionStatus, 6);
        return true;
    case 42: case 43: case 44: case 45: case 46: case 47:
        if (in.Filter2 != 1) return false;
        d.FilterTurrets.Filter2.PositionStatus = id - 41;
        return true;
    case 48: case 49:
        if (in.Filter2 != 1) return false;
        d.FilterTurrets.Filter2.PositionStatus = id == 48 ? StepUp(d.FilterTurrets.Filter2.PositionStatus, 6)
                                                          : StepDown(d.FilterTurrets.Filter2.PositionStatus, 6);
        return true;
    case 50: case 51: case 52: case 53: case 54: case 55: case 56: case 57:
        if (in.EXFilter != 1) return false;
        d.EXFilter.PositionStatus = id - 49;
        return true;
    case 58: case 59:
        if (in.EXFilter != 1) return false;
        d.EXFilter.PositionStatus = id == 58 ? StepUp(d.EXFilter.PositionStatus, 8) : StepDown(d.EXFilter.PositionStatus, 8);
        return true;
    case 60: case 61: case 62: case 63: case 64: case 65: case 66: case 67:
        if (in.BAFilter != 1) return false;
        d.BAFilter.PositionStatus = id - 59;
        return true;
    case 68: case 69:
        if (in.BAFilter != 1) return false;
        d.BAFilter.PositionStatus = id == 68 ? StepUp(d.BAFilter.PositionStatus, 8) : StepDown(d.BAFilter.PositionStatus, 8);
        return true;
    case 70: case 71: case 78: {
        // Functions 70, 71 and 78 ask for shutter types 2, 1 and 3. The first installed shutter of
        // that type is toggled, so Shutter1 wins if both match.
        const int32_t kind = id == 70 ? 2 : id == 71 ? 1 : 3;
        ShutterBlock* s = d.Shutter1.Type == kind && in.Shutter1 == 1   ? &d.Shutter1
                          : d.Shutter2.Type == kind && in.Shutter2 == 1 ? &d.Shutter2
                                                                        : nullptr;
        if (!s) return false;
        s->PositionStatus = Toggle12(s->PositionStatus);
        return true;
    }
    case 72:
        if (in.Mirror != 1) return false;
        d.Mirror.PositionStatus = Toggle12(d.Mirror.PositionStatus);
        return true;
    case 73: case 74: case 75: case 76:
        if (in.Mirror != 1 && in.MicroMeter != 1 && d.Mirror.PositionStatus != 2) return false;
        // Functions 73 to 76 select Memory[0] to Memory[3], and the angle stored there becomes the
        // new position.
        d.MicroMeter.PositionStatus = d.Tirf.Memory[id - 73].Angle;
        return true;
    case 77:
        if (in.Mirror != 1) return false;
        d.Mirror.PositionStatus = 2;
        return true;
    case 79:
        if (in.Lumetra != 1) return false;
        d.Lumetra.Shutter.PositionStatus = Toggle12(d.Lumetra.Shutter.PositionStatus);
        return true;
    case 80: case 81: case 82: case 83: case 84: case 85:
        if (in.Lumetra != 1) return false;
        d.Lumetra.NDFilter.PositionStatus = id - 79;
        return true;
    case 86: case 87:
        if (in.Lumetra != 1) return false;
        d.Lumetra.NDFilter.PositionStatus = id == 86 ? StepUp(d.Lumetra.NDFilter.PositionStatus, 6)
                                                     : StepDown(d.Lumetra.NDFilter.PositionStatus, 6);
        return true;
    case 88:
        // The axes step independently: X at 7 and Y at 3 become 1 and 4.
        if (in.XDrive == 1) d.XDrive.Speed = d.XDrive.Speed >= 7 || d.XDrive.Speed < 1 ? 1 : d.XDrive.Speed + 1;
        if (in.YDrive == 1) d.YDrive.Speed = d.YDrive.Speed >= 7 || d.YDrive.Speed < 1 ? 1 : d.YDrive.Speed + 1;
        return true;
    case 91: case 92: case 93: case 94:
        d.Observation.ObservationMode = id - 90;
        return true;
    // A number without a case changes nothing and counts as done, so such a button raises no
    // message.
    default: return true;
    }
}

void CDlgOptErgoRemote::RunButtonFunction(int id)
{
    bool noAnalyzer = false;
    bool done;
    {
        // The lock covers just the state change. The message box below waits for the user, and
        // holding the mutex that long would block whatever else needs the state.
        std::lock_guard<std::mutex> hold(context_.lock);
        done = Apply(context_.data, id, noAnalyzer);
    }
    if (context_.engine) context_.engine->WakeWorkers();
    // One message, whichever of the two reasons holds.
    if (!done || (id == 39 && noAnalyzer)) Failed();
}

LRESULT CDlgOptErgoRemote::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled)
{
    const int id = LOWORD(wParam);
    // These are the commands Enter and Esc send in a dialog. They are consumed here, since the
    // page is not to be closed by them.
    if (id == IDOK || id == IDCANCEL) return 0;
    if (HIWORD(wParam) != BN_CLICKED) {
        handled = FALSE;
        return 0;
    }
    // Returns the number by value with the lock already released, which RunButtonFunction and
    // ShowModeCaptions need because they lock again.
    auto function = [this](int record) {
        std::lock_guard<std::mutex> hold(context_.lock);
        return int(context_.data.Buttons[record].Function);
    };
    // The comma expression runs the function and then returns 0 as the message result. The same
    // pattern serves all five tables: a click on 1043 finds entry 3 of kFront and runs the
    // function of record 23.
    for (int i = 0; i < 6; ++i)
        if (kRemote[i] == id) return RunButtonFunction(function(kRemoteFirst + i)), 0;
    for (int i = 0; i < 5; ++i)
        if (kErgo[i] == id) return RunButtonFunction(function(kErgoFirst + i)), 0;
    for (int i = 0; i < 4; ++i)
        if (kLeft[i] == id) return RunButtonFunction(function(kLeftFirst + i)), 0;
    for (int i = 0; i < 8; ++i)
        if (kFront[i] == id) return RunButtonFunction(function(kFrontFirst + i)), 0;
    for (int i = 0; i < 6; ++i)
        if (kRight[i] == id) return RunButtonFunction(function(kRightFirst + i)), 0;
    switch (id) {
    case 1011: ShowModeCaptions(1, function(kErgoFirst + 5)); return 0;
    case 1012: ShowModeCaptions(2, function(kErgoFirst + 7)); return 0;
    case 1019:
    case 1020: {
        // The checked mode selects record 11 or 13, and its rotary entry supplies the function for
        // the clicked button. If the entry is unknown the click does nothing.
        const bool modeA = IsDlgButtonChecked(1011) == BST_CHECKED;
        const RotaryFunction* r = FindRotary(function(kErgoFirst + (modeA ? 5 : 7)));
        if (r) RunButtonFunction(id == 1019 ? r->first : r->second);
        return 0;
    }
    case 1021: {
        std::lock_guard<std::mutex> hold(context_.lock);
        // Just raises a flag in the shared state, without going through Apply or waking the
        // engine.
        context_.data.Runtime.PanelFlag = 1;
        return 0;
    }
    default: break;
    }
    // Tells ATL the message was not dealt with, so processing continues beyond this handler.
    handled = FALSE;
    return 0;
}
