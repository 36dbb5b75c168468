/*
 * Shows and stores how two shutters, two cameras, a filter turret and two buzzers are connected.
 * FillPage copies the shared state into the controls, and nothing goes back until SaveSettings
 * writes the selections under context_.lock and wakes the engine's workers. IsChanged compares the
 * controls with the stored values by the same installed flags that SaveSettings uses. The table
 * kUnits, Read and Field all number the units 0 to 3 and their boxes 0 and 1, and must agree on
 * that order.
 */
#include "simulator/gui/pages/micset_connections_page.h"

#include "simulator/engine/command_process.h"
#include "simulator/gui/pages/radio_pair.h"

namespace {

using namespace qxgui;

constexpr const char* kMicsetConnectionsCaption = "Qx Dummy";
// An entry's position in these lists is the number stored for it: "DIA" is Type 2. Reordering a
// list would change what stored values mean.
constexpr const char* kShutterTypes[] = {"Disconnect", "EPI", "DIA", "AUX"};
constexpr const char* kShutterMakers[] = {"Disconnect", "Lumetra(Kavro)", "Zelmar"};
constexpr const char* kCameraMakers[] = {"None", "RT-514", "Kavro"};
constexpr const char* kCameraPorts[] = {"Unused", "Left", "Right", "Bottom", "Front", "Back"};

struct Unit {
    int first, second;  // the two combo boxes
    const char* const* firstItems;
    int firstCount;
    const char* const* secondItems;
    int secondCount;
};
// The first box of a shutter is its type and the second its maker; for a camera the maker comes
// first, then the port, which is stored as LightPath.
constexpr Unit kUnits[4] = {
    {IDC_SHUTTER1_TYPE, IDC_SHUTTER1_MAKER, kShutterTypes, 4, kShutterMakers, 3},
    {IDC_SHUTTER2_TYPE, IDC_SHUTTER2_MAKER, kShutterTypes, 4, kShutterMakers, 3},
    {IDC_DSC1_MAKER, IDC_DSC1_PORT, kCameraMakers, 3, kCameraPorts, 6},
    {IDC_DSC2_MAKER, IDC_DSC2_PORT, kCameraMakers, 3, kCameraPorts, 6},
};

// Plain copies of the values, so they can be used after the lock is released.
struct Stored {
    int32_t installed[4];
    int32_t values[4][2];
    int32_t filter1Installed;
    int32_t upDown;
    int32_t buzzerMain;
    int32_t buzzerRemote;
};

// The caller must hold the lock. The values are matched to Stored by position, so a member added
// or moved there must be added or moved here too.
Stored Read(const CDummyData& d)
{
    return Stored{{d.Installed.Shutter1, d.Installed.Shutter2, d.Installed.DSC1, d.Installed.DSC2},
                  {{d.Shutter1.Type, d.Shutter1.Maker},
                   {d.Shutter2.Type, d.Shutter2.Maker},
                   {d.DSC1.Maker, d.DSC1.LightPath},
                   {d.DSC2.Maker, d.DSC2.LightPath}},
                  d.Installed.Filter1,
                  d.FilterTurrets.UpDownChange,
                  d.Device.BuzzerEMain,
                  d.Device.BuzzerRemote};
}

// Gives the address of the shared value behind one box, so it may be used only while the lock is
// held. Any unit other than 0 to 2 is taken as the second camera.
int32_t* Field(CDummyData& d, int unit, int which)
{
    switch (unit) {
    case 0: return which == 0 ? &d.Shutter1.Type : &d.Shutter1.Maker;
    case 1: return which == 0 ? &d.Shutter2.Type : &d.Shutter2.Maker;
    case 2: return which == 0 ? &d.DSC1.Maker : &d.DSC1.LightPath;
    default: return which == 0 ? &d.DSC2.Maker : &d.DSC2.LightPath;
    }
}

}  // namespace

LRESULT CDlgMicsetConnections::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    FillPage();
    return TRUE;
}

int CDlgMicsetConnections::Selection(int combo) const
{
    return int(::SendDlgItemMessageA(m_hWnd, combo, CB_GETCURSEL, 0, 0));
}

void CDlgMicsetConnections::FillPage()
{
    Stored s;
    {
        std::lock_guard<std::mutex> hold(context_.lock);
        s = Read(context_.data);
    }
    for (int u = 0; u < 4; ++u) {
        const Unit& unit = kUnits[u];
        const int ids[2] = {unit.first, unit.second};
        const char* const* items[2] = {unit.firstItems, unit.secondItems};
        const int counts[2] = {unit.firstCount, unit.secondCount};
        for (int w = 0; w < 2; ++w) {
            CGuiWindow combo = GetDlgItem(ids[w]);
            // The page is filled again on refreshes, so the old entries must go first or each
            // would appear twice.
            combo.SendMessage(CB_RESETCONTENT);
            for (int i = 0; i < counts[w]; ++i) combo.SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(items[w][i]));
            const int32_t v = s.values[u][w];
            if (s.installed[u] == 1) {
                // A stored number outside the list leaves the box empty: port 6 has no entry among
                // the six numbered 0 to 5.
                combo.SendMessage(CB_SETCURSEL, WPARAM(v >= 0 && v < counts[w] ? v : -1));
            } else {
                combo.SendMessage(CB_SETCURSEL, WPARAM(-1));
                combo.EnableWindow(FALSE);
            }
        }
    }
    if (s.filter1Installed == 1) {
        // The stored place is 1 for top and 2 for bottom, while SetRadioPair is given 1 or 0.
        // Other values leave both buttons as they are.
        if (s.upDown == 1 || s.upDown == 2) SetRadioPair(m_hWnd, s.upDown == 1 ? 1 : 0, IDC_FILTER1_TOP, IDC_FILTER1_BOTTOM);
    } else {
        GetDlgItem(IDC_FILTER1_TOP).EnableWindow(FALSE);
        GetDlgItem(IDC_FILTER1_BOTTOM).EnableWindow(FALSE);
    }
    SetRadioPair(m_hWnd, s.buzzerMain, IDC_BUZZER_MAIN_ON, IDC_BUZZER_MAIN_OFF);
    SetRadioPair(m_hWnd, s.buzzerRemote, IDC_BUZZER_REMOTE_ON, IDC_BUZZER_REMOTE_OFF);
}

LRESULT CDlgMicsetConnections::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled)
{
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (id == IDOK || id == IDCANCEL) return 0;  // Enter and Esc do nothing
    if (code == CBN_SELCHANGE && (id == IDC_SHUTTER1_TYPE || id == IDC_SHUTTER2_TYPE)) {
        OnShutterTypeChanged(id);
        return 0;
    }
    if (code == BN_CLICKED && id == IDC_CONNECTIONS_SAVE) {
        SaveSettings();
        MessageBoxA(m_hWnd, "Connection settings have been saved.", kMicsetConnectionsCaption, MB_OK | MB_ICONINFORMATION);
        return 0;
    }
    handled = FALSE;
    return 0;
}

// Returns true when there is a conflict, after showing the message. Two shutters may both be
// "Disconnect" (0), but both at 1, "EPI", conflict. An empty box reads -1 and so cannot match the
// type just chosen in the other.
bool CDlgMicsetConnections::CheckShutters()
{
    const int first = Selection(IDC_SHUTTER1_TYPE);
    if (first != Selection(IDC_SHUTTER2_TYPE) || first == 0) return false;
    MessageBoxA(m_hWnd, "The two shutters cannot correspond to the same device.", kMicsetConnectionsCaption, MB_OK | MB_ICONERROR);
    return true;
}

void CDlgMicsetConnections::OnShutterTypeChanged(int combo)
{
    // On a conflict the box goes back to the stored type, not to an earlier unsaved choice.
    // CB_SETCURSEL sends no CBN_SELCHANGE, so this does not start the check again.
    if (!CheckShutters()) return;
    int32_t stored;
    {
        std::lock_guard<std::mutex> hold(context_.lock);
        stored = combo == IDC_SHUTTER1_TYPE ? context_.data.Shutter1.Type : context_.data.Shutter2.Type;
    }
    ::SendDlgItemMessageA(m_hWnd, combo, CB_SETCURSEL, WPARAM(stored >= 0 && stored <= 3 ? stored : -1), 0);
}

// A unit that is not installed has empty, disabled boxes: its stored values are kept, so the
// engine does not answer its queries with errors. Likewise a turret place that names neither.
void CDlgMicsetConnections::SaveSettings()
{
    // The controls are read before the lock is taken, so it is held only for the copying.
    int selections[4][2];
    for (int u = 0; u < 4; ++u) {
        selections[u][0] = Selection(kUnits[u].first);
        selections[u][1] = Selection(kUnits[u].second);
    }
    const int32_t upDown = GetRadioPair3(m_hWnd, IDC_FILTER1_TOP, IDC_FILTER1_BOTTOM);
    const int32_t buzzerMain = GetRadioPair(m_hWnd, IDC_BUZZER_MAIN_ON, IDC_BUZZER_MAIN_OFF);
    const int32_t buzzerRemote = GetRadioPair(m_hWnd, IDC_BUZZER_REMOTE_ON, IDC_BUZZER_REMOTE_OFF);
    {
        std::lock_guard<std::mutex> hold(context_.lock);
        CDummyData& d = context_.data;
        const Stored s = Read(d);
        for (int u = 0; u < 4; ++u) {
            // The installed flags are read afresh under the lock. Within an installed unit, an
            // empty box (-1) still keeps its stored value while the other box is saved.
            if (s.installed[u] != 1) continue;
            for (int w = 0; w < 2; ++w)
                if (selections[u][w] >= 0) *Field(d, u, w) = selections[u][w];
        }
        if (s.filter1Installed == 1 && upDown != 0) d.FilterTurrets.UpDownChange = upDown;
        d.Device.BuzzerEMain = buzzerMain;
        d.Device.BuzzerRemote = buzzerRemote;
    }
    if (context_.engine) context_.engine->WakeWorkers();
}

int CDlgMicsetConnections::IsChanged()
{
    int selections[4][2];
    for (int u = 0; u < 4; ++u) {
        selections[u][0] = Selection(kUnits[u].first);
        selections[u][1] = Selection(kUnits[u].second);
    }
    const int32_t upDown = GetRadioPair3(m_hWnd, IDC_FILTER1_TOP, IDC_FILTER1_BOTTOM);
    const int32_t buzzerMain = GetRadioPair(m_hWnd, IDC_BUZZER_MAIN_ON, IDC_BUZZER_MAIN_OFF);
    const int32_t buzzerRemote = GetRadioPair(m_hWnd, IDC_BUZZER_REMOTE_ON, IDC_BUZZER_REMOTE_OFF);
    Stored s;
    {
        std::lock_guard<std::mutex> hold(context_.lock);
        s = Read(context_.data);
    }
    // Units that are not installed are passed over; their empty boxes would otherwise count as
    // changes.
    for (int u = 0; u < 4; ++u)
        if (s.installed[u] == 1 && (selections[u][0] != s.values[u][0] || selections[u][1] != s.values[u][1])) return 1;
    if (s.filter1Installed == 1 && upDown != s.upDown) return 1;
    return buzzerMain != s.buzzerMain || buzzerRemote != s.buzzerRemote ? 1 : 0;
}

void CDlgMicsetConnections::RefreshPage(int key)
{
    switch (key) {
    case 0x01D0:
    case 0x01D2:
    case 0x01D3:
    case 0x01D5:
    case 0x11B1:
    case 0x11B2:
    case 0x11B3:
    case 0x11B4:
    // Each of these keys refills the whole page, so selections not yet saved are replaced by the
    // stored values.
    case 0x12A3: FillPage(); break;
    default: break;
    }
}
