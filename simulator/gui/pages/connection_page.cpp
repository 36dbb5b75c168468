/*
 * Edits which units the simulated microscope has, using the dialog's controls themselves as the
 * working state. The two type combos select a connection pattern, Capability turns it into forced
 * or free choices, and ApplyConnectionPattern applies those before stored states are set, because
 * SetPair ignores disabled buttons. With hub B, at most two of seven units may be connected, and
 * the limit is recomputed when they change. SaveSettings reads the controls back into the shared
 * data under the context lock. The accepted types serve to undo a refused combo choice, the
 * nosepiece snapshots to detect edits.
 */
#include "simulator/gui/pages/connection_page.h"

#include <cstddef>

#include "simulator/engine/command_process.h"
#include "simulator/settings/common_process.h"

namespace {

using namespace qxgui;

constexpr const char* kConnectionCaption = "Qx Dummy";

// The values index both kPairs and the pointer array in State, so all three must keep one order:
// kErgoField is 6, which picks the pair 1070/1069 and dev.Ergo.
enum ConnectionField : int {
    kZDriveField, kOpticalPathField, kPiezoZField, kXDriveField, kYDriveField, kJOYStickField, kErgoField,
    kLumetraField, kRemoteField, kDSC1Field, kDSC2Field, kDiaLampField, kEpiLampField, kShutter1Field,
    kShutter2Field, kBottomField, kFilter1Field, kFilter2Field, kCondenserField, kBAFilterField, kEXFilterField,
    kMirrorField, kMicroMeterField,
};

struct ConnectionPair {
    int connect, disconnect;
    int code;  // device code of the capability table
};
constexpr ConnectionPair kPairs[23] = {
    {1044, 1045, 0xAB}, {1036, 1037, 0xA9}, {1040, 1041, 0xAC}, {1046, 1047, 0xAD}, {1048, 1049, 0xAE},
    {1042, 1031, 0x0C}, {1070, 1069, 0x0B}, {1066, 1067, 0xB9}, {1016, 1017, 0x0A}, {1058, 1059, 0xB3},
    {1060, 1061, 0xB4}, {1062, 1063, 0xB5}, {1064, 1065, 0xB7}, {1052, 1053, 0xB1}, {1054, 1055, 0xB2},
    {1038, 1039, 0xAA}, {1008, 1009, 0xA3}, {1010, 1018, 0xA4}, {1004, 1005, 0xA2}, {1022, 1023, 0xA6},
    {1020, 1021, 0xA5}, {1028, 1029, 0xA7}, {1034, 1035, 0xA8},
};
// In the order the hub-B limit walks them.
constexpr int kHubBUnits[7] = {kFilter1Field, kFilter2Field, kCondenserField, kBAFilterField, kEXFilterField, kMirrorField, kMicroMeterField};

// One mapping serves loading, saving and comparing. The pointer leads into d itself, so with the
// shared data the caller must hold the context lock for as long as it is used; field must be 0 to
// 22.
int32_t* State(CDummyData& d, int field)
{
    InstallationStatus& in = d.Installed;
    DeviceInfo& dev = d.Device;
    int32_t* const fields[23] = {
        &in.ZDrive,   &in.OpticalPath, &in.PiezoZ,    &in.XDrive,  &in.YDrive,   &dev.JOYStick, &dev.Ergo,
        &in.Lumetra,  &dev.Remote,     &in.DSC1,      &in.DSC2,    &in.DiaLamp,  &in.EpiLamp,   &in.Shutter1,
        &in.Shutter2, &in.Bottom,      &in.Filter1,   &in.Filter2, &in.Condenser, &in.BAFilter, &in.EXFilter,
        &in.Mirror,   &in.MicroMeter,
    };
    return fields[field];
}

// One value per connection pattern 0..7: 0 forced Disconnect, 3 forced Connect, 1 and 2 free.
int Capability(int code, int pattern)
{
    static constexpr int kTurret[8] = {0, 0, 2, 2, 1, 1, 2, 1};
    static constexpr int kMainOnly[8] = {1, 1, 1, 1, 1, 1, 0, 0};
    static constexpr int kHubNosepiece[8] = {1, 1, 1, 1, 1, 1, 2, 2};
    static constexpr int kForced[8] = {3, 3, 3, 3, 3, 3, 0, 0};
    static constexpr int kBottom[8] = {0, 3, 0, 3, 0, 3, 0, 0};
    static constexpr int kPiezo[8] = {2, 2, 2, 2, 2, 2, 0, 0};
    static constexpr int kHubDevice[8] = {0, 0, 2, 2, 2, 2, 2, 2};
    static constexpr int kHubAOnly[8] = {0, 0, 2, 2, 0, 0, 2, 0};
    static constexpr int kController[8] = {0, 0, 1, 1, 1, 1, 1, 1};
    // An out-of-range pattern gives 0, as an unknown code does, which forces Disconnect and keeps
    // the index inside the tables.
    if (pattern < 0 || pattern > 7) return 0;
    // Code 0xA3 with pattern 3 reads kTurret[3], which is 2, and leaves the choice free; with
    // pattern 0 it forces Disconnect.
    if (code >= 0xA2 && code <= 0xA8) return kTurret[pattern];
    if (code >= 0xB1 && code <= 0xB6) return kHubDevice[pattern];
    switch (code) {
    case 0xA0:
    case 0xAF:
    case 0xB0: return kMainOnly[pattern];
    case 0xA1: return kHubNosepiece[pattern];
    case 0xA9:
    case 0xAB: return kForced[pattern];
    case 0xAA: return kBottom[pattern];
    case 0xAC: return kPiezo[pattern];
    case 0xAD:
    case 0xAE: return kHubDevice[pattern];
    case 0xB9:
    case 0xBA:
    case 0x0A: return kHubAOnly[pattern];
    case 0x0B:
    case 0x0C: return kController[pattern];
    default: return 0;
    }
}

}  // namespace

LRESULT CDlgConnection::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    InitPage();
    return TRUE;
}

int CDlgConnection::Selection(int combo) const { return int(::SendDlgItemMessageA(m_hWnd, combo, CB_GETCURSEL, 0, 0)); }

// Sets a pair only if the button to be checked is enabled, so a stored or requested state cannot
// override what ApplyCapability forced. A value other than 0 or 1 changes nothing.
void CDlgConnection::SetPair(int connect, int disconnect, int32_t value)
{
    if (value == 1 && Enabled(connect)) {
        Check(connect, true);
        Check(disconnect, false);
    } else if (value == 0 && Enabled(disconnect)) {
        Check(disconnect, true);
        Check(connect, false);
    }
}

int32_t CDlgConnection::GetPair(int connect, int disconnect) const
{
    return Checked(connect) && !Checked(disconnect) ? 1 : 0;
}

// A forced value also moves the check marks, while a free value leaves them, so a pair that
// becomes free again keeps the state it was forced to.
void CDlgConnection::ApplyCapability(int connect, int disconnect, int value)
{
    if (value == 0) {
        Check(connect, false);
        GetDlgItem(connect).EnableWindow(FALSE);
        GetDlgItem(disconnect).EnableWindow(TRUE);
        Check(disconnect, true);
    } else if (value == 3) {
        GetDlgItem(connect).EnableWindow(TRUE);
        Check(connect, true);
        Check(disconnect, false);
        GetDlgItem(disconnect).EnableWindow(FALSE);
    } else {
        GetDlgItem(connect).EnableWindow(TRUE);
        GetDlgItem(disconnect).EnableWindow(TRUE);
    }
}

// 0 Disconnect, 1 With Lyra, 2 Normal; -1 none checked.
int CDlgConnection::MainNosepiece() const
{
    if (Checked(IDC_NOSEPIECE_LYRA)) return 1;
    if (Checked(IDC_NOSEPIECE_NORMAL)) return 2;
    if (Checked(IDC_NOSEPIECE_DISCONNECT)) return 0;
    return -1;
}

void CDlgConnection::InitPage()
{
    if (context_.font) {
        GetDlgItem(IDC_MAIN_TYPE).SetFont(context_.font, TRUE);
        GetDlgItem(IDC_HUB_TYPE).SetFont(context_.font, TRUE);
    }
    // Working from a private copy gives one consistent state and keeps the lock from being held
    // while the controls are filled.
    auto d = std::make_unique<CDummyData>();
    {
        std::lock_guard<std::mutex> hold(context_.lock);
        *d = context_.data;
    }
    CGuiWindow main = GetDlgItem(IDC_MAIN_TYPE);
    main.SendMessage(CB_RESETCONTENT);
    for (const char* item : {"None", "Qx-E", "Qx-EB"}) main.SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    main.SendMessage(CB_SETCURSEL, WPARAM(d->Device.QxEMain));
    // Read back from the combo, so it holds what is really shown: -1 if the stored type has no
    // entry.
    mainAccepted_ = Selection(IDC_MAIN_TYPE);
    CGuiWindow hub = GetDlgItem(IDC_HUB_TYPE);
    hub.SendMessage(CB_RESETCONTENT);
    for (const char* item : {"None", "HUB-A", "HUB-B"}) hub.SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    hub.SendMessage(CB_SETCURSEL, WPARAM(d->Device.HubA == 1 ? 1 : d->Device.HubB == 1 ? 2 : 0));
    hubAccepted_ = Selection(IDC_HUB_TYPE);

    // Must come before the stored states are set: it enables and disables the buttons, and SetPair
    // and the nosepiece code below check that before they connect anything.
    ApplyConnectionPattern();
    for (int i = 0; i < 23; ++i) SetPair(kPairs[i].connect, kPairs[i].disconnect, *State(*d, i));
    switch (d->Installed.Objectives) {
    case 0:
        Check(IDC_NOSEPIECE_DISCONNECT, true);
        Check(IDC_NOSEPIECE_LYRA, false);
        Check(IDC_NOSEPIECE_NORMAL, false);
        break;
    case 1:
    case 2: {
        const int chosen = d->Installed.Objectives == 1 ? IDC_NOSEPIECE_LYRA : IDC_NOSEPIECE_NORMAL;
        if (Enabled(chosen)) {
            for (int id : {IDC_NOSEPIECE_LYRA, IDC_NOSEPIECE_NORMAL, IDC_NOSEPIECE_DISCONNECT}) Check(id, id == chosen);
        }
        break;
    }
    default: break;
    }
    if (d->Installed.ObjectivesNoLyra == 0) {
        Check(IDC_HUB_NOSEPIECE_DISCONNECT, true);
        Check(IDC_HUB_NOSEPIECE_NORMAL, false);
    } else if (d->Installed.ObjectivesNoLyra == 2 && Enabled(IDC_HUB_NOSEPIECE_NORMAL)) {
        Check(IDC_HUB_NOSEPIECE_NORMAL, true);
        Check(IDC_HUB_NOSEPIECE_DISCONNECT, false);
    }
    CountHubBUnits();
    LimitHubBUnits();
    // Taken from the controls, not from the data, so a stored nosepiece the current types cannot
    // show does not count as a user's edit.
    snapshotMain_ = MainNosepiece();
    snapshotHub_ = Checked(IDC_HUB_NOSEPIECE_NORMAL) ? 1 : 0;
}

void CDlgConnection::ApplyConnectionPattern()
{
    const int mainType = Selection(IDC_MAIN_TYPE);
    const int hubType = Selection(IDC_HUB_TYPE);
    const int pattern = CCommonProcess::GetConnectionPattern(mainType, hubType);
    for (const ConnectionPair& p : kPairs) ApplyCapability(p.connect, p.disconnect, Capability(p.code, pattern));

    // Remembered first because ApplyCapability handles two buttons and the main nosepiece has
    // three; the steps below bring Lyra back in line with the other two.
    const bool withLyra = Checked(IDC_NOSEPIECE_LYRA);
    ApplyCapability(IDC_NOSEPIECE_NORMAL, IDC_NOSEPIECE_DISCONNECT, Capability(0xA0, pattern));
    ApplyCapability(IDC_HUB_NOSEPIECE_NORMAL, IDC_HUB_NOSEPIECE_DISCONNECT, Capability(0xA1, pattern));
    // Lyra follows the capability result for Normal, so this must run before the code below shows,
    // hides or enables Normal by its own rule.
    GetDlgItem(IDC_NOSEPIECE_LYRA).EnableWindow(Enabled(IDC_NOSEPIECE_NORMAL) ? TRUE : FALSE);
    if (Checked(IDC_NOSEPIECE_NORMAL) && withLyra) {
        Check(IDC_NOSEPIECE_NORMAL, false);
        Check(IDC_NOSEPIECE_DISCONNECT, false);
        Check(IDC_NOSEPIECE_LYRA, true);
    }
    if (Checked(IDC_NOSEPIECE_DISCONNECT)) {
        Check(IDC_NOSEPIECE_NORMAL, false);
        Check(IDC_NOSEPIECE_LYRA, false);
    }

    if (hubType == 2) {
        CountHubBUnits();
        // The units may have been connected under another hub type, where no limit applies, so the
        // surplus is dropped when hub B is chosen.
        if (hubBCount_ > 2) KeepFirstTwoHubBUnits();
    }

    CGuiWindow mainNormal = GetDlgItem(IDC_NOSEPIECE_NORMAL);
    auto mainNormalToDisconnect = [&] {
        if (Checked(IDC_NOSEPIECE_NORMAL)) {
            Check(IDC_NOSEPIECE_NORMAL, false);
            Check(IDC_NOSEPIECE_DISCONNECT, true);
        }
    };
    // With no main or with a hub, both Normal choices are offered, except that a main with hub
    // type 1 hides the main one and turns it to Disconnect. A main with no hub, such as types 1
    // and 0, also hides it, and in addition disables and disconnects the hub nosepiece.
    if (mainType == 0 || hubType != 0) {
        mainNormal.ShowWindow(SW_SHOW);
        mainNormal.EnableWindow(TRUE);
        GetDlgItem(IDC_HUB_NOSEPIECE_NORMAL).EnableWindow(TRUE);
        if (mainType != 0 && hubType == 1) {
            mainNormal.ShowWindow(SW_HIDE);
            mainNormalToDisconnect();
        }
    } else {
        mainNormal.ShowWindow(SW_HIDE);
        mainNormalToDisconnect();
        GetDlgItem(IDC_HUB_NOSEPIECE_NORMAL).EnableWindow(FALSE);
        if (Checked(IDC_HUB_NOSEPIECE_NORMAL)) {
            Check(IDC_HUB_NOSEPIECE_NORMAL, false);
            Check(IDC_HUB_NOSEPIECE_DISCONNECT, true);
        }
    }
    // Without a main, a disconnected main nosepiece takes the hub nosepiece along.
    if (mainType == 0 && Checked(IDC_NOSEPIECE_DISCONNECT)) {
        Check(IDC_HUB_NOSEPIECE_NORMAL, false);
        Check(IDC_HUB_NOSEPIECE_DISCONNECT, true);
    }
}

void CDlgConnection::CountHubBUnits()
{
    if (Selection(IDC_HUB_TYPE) != 2) return;
    hubBCount_ = 0;
    for (int unit : kHubBUnits) hubBCount_ += GetPair(kPairs[unit].connect, kPairs[unit].disconnect);
}

void CDlgConnection::LimitHubBUnits()
{
    CountHubBUnits();
    if (hubAccepted_ != 2) return;
    const bool full = hubBCount_ >= 2;
    if (full) hubBCount_ = 2;
    // Only the Connect buttons of unconnected units change. With Filter1 and Mirror connected the
    // other five are disabled; disconnecting Mirror brings the count to 1 and enables all six
    // unconnected ones.
    for (int unit : kHubBUnits)
        if (GetPair(kPairs[unit].connect, kPairs[unit].disconnect) == 0)
            GetDlgItem(kPairs[unit].connect).EnableWindow(full ? FALSE : TRUE);
}

void CDlgConnection::KeepFirstTwoHubBUnits()
{
    // Units are kept by list order, not by when they were connected: with Filter2, Condenser and
    // Mirror connected, Mirror is set to Disconnect.
    int connected = 0;
    for (int unit : kHubBUnits) {
        if (connected >= 2) SetPair(kPairs[unit].connect, kPairs[unit].disconnect, 0);
        else connected += GetPair(kPairs[unit].connect, kPairs[unit].disconnect);
    }
}

bool CDlgConnection::CheckTypes()
{
    const int mainType = Selection(IDC_MAIN_TYPE);
    const int hubType = Selection(IDC_HUB_TYPE);
    const char* refusal = nullptr;
    if (mainType == 0 && hubType == 0) refusal = "The type of Main and Hub cannot be None at the same time.";
    else if ((mainType == 1 || mainType == 2) && hubType == 2) refusal = "Qx_E/Qx_EB and HUB-B cannot set at the same time.";
    if (!refusal) return true;
    MessageBoxA(m_hWnd, refusal, kConnectionCaption, MB_OK | MB_ICONERROR);
    return false;
}

void CDlgConnection::OnComboChange(int combo)
{
    if (!CheckTypes()) {
        ::SendDlgItemMessageA(m_hWnd, combo, CB_SETCURSEL, WPARAM(combo == IDC_MAIN_TYPE ? mainAccepted_ : hubAccepted_), 0);
        return;
    }
    // LimitHubBUnits goes by hubAccepted_, so the new types are recorded before the limit is
    // worked out.
    mainAccepted_ = Selection(IDC_MAIN_TYPE);
    hubAccepted_ = Selection(IDC_HUB_TYPE);
    ApplyConnectionPattern();
    CountHubBUnits();
    LimitHubBUnits();
}

// The hub-B limit disabled the Connect buttons of the units left out; "All Connect" offers them
// again before it connects, so the first two units of the walk are the ones kept.
void CDlgConnection::OnAllConnect()
{
    if (hubAccepted_ == 2) {
        const int pattern = CCommonProcess::GetConnectionPattern(Selection(IDC_MAIN_TYPE), Selection(IDC_HUB_TYPE));
        // Units the pattern forces to Disconnect stay disabled, so the SetPair loop below skips
        // them.
        for (int unit : kHubBUnits)
            if (Capability(kPairs[unit].code, pattern) != 0) GetDlgItem(kPairs[unit].connect).EnableWindow(TRUE);
    }
    for (const ConnectionPair& p : kPairs) SetPair(p.connect, p.disconnect, 1);
    if (Enabled(IDC_NOSEPIECE_LYRA)) {
        Check(IDC_NOSEPIECE_LYRA, true);
        Check(IDC_NOSEPIECE_DISCONNECT, false);
        Check(IDC_NOSEPIECE_NORMAL, false);
    }
    if (Enabled(IDC_HUB_NOSEPIECE_NORMAL)) {
        Check(IDC_HUB_NOSEPIECE_NORMAL, true);
        Check(IDC_HUB_NOSEPIECE_DISCONNECT, false);
    }
    CountHubBUnits();
    if (Selection(IDC_HUB_TYPE) == 2 && hubBCount_ > 2) {
        // Dropping these five leaves Filter1 and Filter2, the first two of kHubBUnits: seven
        // connected become two, and LimitHubBUnits then disables the Connect buttons of the five.
        for (int unit : {kCondenserField, kBAFilterField, kEXFilterField, kMicroMeterField, kMirrorField})
            SetPair(kPairs[unit].connect, kPairs[unit].disconnect, 0);
        hubBCount_ = 2;
    }
    LimitHubBUnits();
}

void CDlgConnection::OnAllDisconnect()
{
    // Pairs with a forced Connect stay connected, since their Disconnect button is disabled.
    for (const ConnectionPair& p : kPairs) SetPair(p.connect, p.disconnect, 0);
    if (Enabled(IDC_NOSEPIECE_DISCONNECT)) {
        Check(IDC_NOSEPIECE_DISCONNECT, true);
        Check(IDC_NOSEPIECE_LYRA, false);
        Check(IDC_NOSEPIECE_NORMAL, false);
    }
    if (Enabled(IDC_HUB_NOSEPIECE_DISCONNECT)) {
        Check(IDC_HUB_NOSEPIECE_NORMAL, false);
        Check(IDC_HUB_NOSEPIECE_DISCONNECT, true);
    }
    CountHubBUnits();
    LimitHubBUnits();
}

LRESULT CDlgConnection::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled)
{
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (id == IDOK || id == IDCANCEL) return 0;  // Enter and Esc do nothing
    if (code == CBN_SELCHANGE && (id == IDC_MAIN_TYPE || id == IDC_HUB_TYPE)) {
        OnComboChange(id);
        return 0;
    }
    if (code != BN_CLICKED) {
        handled = FALSE;
        return 0;
    }
    switch (id) {
    case IDC_CONNECTION_SAVE: OnSave(); return 0;
    case IDC_ALL_CONNECT: OnAllConnect(); return 0;
    case IDC_ALL_DISCONNECT: OnAllDisconnect(); return 0;
    case IDC_NOSEPIECE_DISCONNECT:
        // The hub nosepiece follows a disconnected main one, but only while both its buttons are
        // enabled, so a forced state is left alone.
        if (Enabled(IDC_HUB_NOSEPIECE_NORMAL) && Enabled(IDC_HUB_NOSEPIECE_DISCONNECT)) {
            Check(IDC_HUB_NOSEPIECE_NORMAL, false);
            Check(IDC_HUB_NOSEPIECE_DISCONNECT, true);
        }
        return 0;
    default: break;
    }
    for (int unit : kHubBUnits)
        if (id == kPairs[unit].connect || id == kPairs[unit].disconnect) {
            LimitHubBUnits();
            return 0;
        }
    handled = FALSE;
    return 0;
}

void CDlgConnection::SaveSettings()
{
    const int mainType = Selection(IDC_MAIN_TYPE);
    const int hubType = Selection(IDC_HUB_TYPE);
    int32_t pairs[23];
    for (int i = 0; i < 23; ++i) pairs[i] = GetPair(kPairs[i].connect, kPairs[i].disconnect);
    const int mainNosepiece = MainNosepiece();
    const bool hubNormal = Checked(IDC_HUB_NOSEPIECE_NORMAL);
    const bool hubDisconnect = Checked(IDC_HUB_NOSEPIECE_DISCONNECT);
    {
        std::lock_guard<std::mutex> hold(context_.lock);
        CDummyData& d = context_.data;
        // A negative value means nothing was selected; the stored value then stays.
        if (mainType >= 0) d.Device.QxEMain = mainType;
        if (hubType >= 0) {
            d.Device.HubA = hubType == 1 ? 1 : 0;
            d.Device.HubB = hubType == 2 ? 1 : 0;
        }
        for (int i = 0; i < 23; ++i) *State(d, i) = pairs[i];
        if (mainNosepiece >= 0) d.Installed.Objectives = mainNosepiece;
        if (hubNormal) d.Installed.ObjectivesNoLyra = 2;
        else if (hubDisconnect) d.Installed.ObjectivesNoLyra = 0;
        // Derived from Objectives after that is settled, so the two agree even when no main
        // nosepiece button was checked.
        d.Installed.Lyra = d.Installed.Objectives == 1 ? 1 : 0;
    }
    // IsChanged compares the nosepieces with these, so without the update a saved choice would
    // still count as changed.
    snapshotMain_ = mainNosepiece;
    snapshotHub_ = hubNormal ? 1 : 0;
    if (context_.engine) context_.engine->WakeWorkers();
}

void CDlgConnection::OnSave()
{
    SaveSettings();
    {
        std::lock_guard<std::mutex> hold(context_.lock);
        CDummyData& d = context_.data;
        int32_t* ports = d.LightPath.Port;
        if (CCommonProcess::CheckLightPathPorts(d, uint16_t(ports[0]), uint16_t(ports[1]), uint16_t(ports[2]),
                                                uint16_t(ports[3])) != 0) {
            // The newly saved types can make the stored ports invalid. A nonzero check result
            // replaces all four, with 1, 2, 5, 6 for main type 2 and 1, 2, 3, 4 otherwise.
            // SaveSettings alone does not do this.
            const int32_t fallback[4] = {1, 2, d.Device.QxEMain == 2 ? 5 : 3, d.Device.QxEMain == 2 ? 6 : 4};
            for (int i = 0; i < 4; ++i) ports[i] = fallback[i];
        }
    }
    MessageBoxA(m_hWnd, "The save is complete.", kConnectionCaption, MB_OK | MB_ICONINFORMATION);
}

int CDlgConnection::IsChanged()
{
    if (!Enabled(IDC_CONNECTION_SAVE)) return 0;
    const int mainType = Selection(IDC_MAIN_TYPE);
    const int hubType = Selection(IDC_HUB_TYPE);
    int32_t pairs[23];
    for (int i = 0; i < 23; ++i) pairs[i] = GetPair(kPairs[i].connect, kPairs[i].disconnect);
    // Nosepieces are compared with the snapshots, the rest with the shared data below, so a unit
    // changed there by other code also counts as a change.
    if (MainNosepiece() != snapshotMain_ || (Checked(IDC_HUB_NOSEPIECE_NORMAL) ? 1 : 0) != snapshotHub_) return 1;
    std::lock_guard<std::mutex> hold(context_.lock);
    CDummyData& d = context_.data;
    if (mainType != d.Device.QxEMain) return 1;
    if ((hubType == 1 ? 1 : 0) != d.Device.HubA || (hubType == 2 ? 1 : 0) != d.Device.HubB) return 1;
    for (int i = 0; i < 23; ++i)
        if (pairs[i] != *State(d, i)) return 1;
    return 0;
}

void CDlgConnection::RefreshPage(int key)
{
    if (key != 0x11AC) return;
    int32_t mainType, piezo;
    {
        std::lock_guard<std::mutex> hold(context_.lock);
        mainType = context_.data.Device.QxEMain;
        piezo = context_.data.Installed.PiezoZ;
    }
    // Only the piezo pair is updated, so other unsaved choices remain. SetPair still refuses a
    // state whose button the current pattern has disabled.
    if (mainType != 0) SetPair(kPairs[kPiezoZField].connect, kPairs[kPiezoZField].disconnect, piezo);
}
