/*
 * Edits the four observation presets in a working copy and writes it back on request. InitPage
 * fills working_ from the shared state, SelectMode checks one mode button and puts that mode's
 * values into the controls, and ToggleFlag and OnProfileNameKillFocus change the checked mode's
 * copy. SaveSettings stores the four copies under context_.lock, then wakes the engine's workers.
 * Without a checked button SelectedMode gives -1 and edits are dropped.
 */
#include "simulator/gui/pages/micset_observation_page.h"

#include <cstring>

#include "simulator/engine/command_process.h"

namespace {

using namespace qxgui;

constexpr const char* kObservationCaption = "Qx Dummy";
constexpr int kModeButtons[4] = {1175, 1068, 1069, 1071};
constexpr int kObservationMarkers[4] = {218, 219, 220, 221};
// The toggles of the sixteen accessory flags, in the state's order.
constexpr int kFlagToggles[kObservationPairs] = {263, 265, 262, 264, 266, 1078, 1079, 1080,
                                                 1081, 1082, 1083, 1084, 1085, 1086, 1087, 1088};

}  // namespace

// Gives a preset the form of the working copy so that the two can be compared with ==. It takes no
// lock, so a caller passing the shared state must hold context_.lock.
CDlgMicsetObservation::Mode CDlgMicsetObservation::Stored(const ObservationPreset& preset)
{
    Mode m{};
    // strnlen stops at the field's size, so a name that fills the array without a terminator is
    // still read within bounds.
    m.name.assign(preset.Name, strnlen(preset.Name, sizeof preset.Name));
    m.focus = preset.Focus.Status;
    for (int i = 0; i < kObservationPairs; ++i) m.flags[i] = preset.Pairs[i].Use;
    return m;
}

LRESULT CDlgMicsetObservation::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    InitPage();
    return TRUE;
}

void CDlgMicsetObservation::InitPage()
{
    if (context_.font) {
        for (int id : kModeButtons) GetDlgItem(id).SetFont(context_.font, TRUE);
        GetDlgItem(IDC_OBS_NAME).SetFont(context_.font, TRUE);
    }
    {
        std::lock_guard<std::mutex> hold(context_.lock);
        for (int m = 0; m < 4; ++m) working_[m] = Stored(context_.data.Observation.Presets[m]);
    }
    for (int m = 0; m < 4; ++m) {
        SetDlgItemTextA(m_hWnd, kModeButtons[m], working_[m].name.c_str());
        CheckDlgButton(kModeButtons[m], BST_UNCHECKED);
    }
}

int CDlgMicsetObservation::SelectedMode() const
{
    for (int m = 0; m < 4; ++m)
        if (IsDlgButtonChecked(kModeButtons[m]) == BST_CHECKED) return m;
    return -1;
}

void CDlgMicsetObservation::ShowMarker(int index, bool show)
{
    GetDlgItem(kObservationMarkers[index]).ShowWindow(show ? SW_SHOW : SW_HIDE);
}

void CDlgMicsetObservation::SelectMode(int index)
{
    GetDlgItem(IDC_OBS_NAME).EnableWindow(TRUE);
    GetDlgItem(IDC_OBS_SAVE).EnableWindow(TRUE);
    std::string stored[4];
    {
        std::lock_guard<std::mutex> hold(context_.lock);
        for (int m = 0; m < 4; ++m) stored[m] = Stored(context_.data.Observation.Presets[m]).name;
    }
    for (int m = 0; m < 4; ++m) {
        CheckDlgButton(kModeButtons[m], m == index ? BST_CHECKED : BST_UNCHECKED);
        // The marker shows a name that differs from the stored one; flag edits do not raise it.
        if (m == index && working_[m].name != stored[m]) ShowMarker(m, true);
    }
    ShowMode(index);
}

void CDlgMicsetObservation::ShowMode(int index)
{
    const Mode& mode = working_[index];
    SetDlgItemTextA(m_hWnd, IDC_OBS_NAME, mode.name.c_str());
    // The buttons work inverted: a flag of 1 reads "ON" and is unchecked, anything else reads
    // "OFF" and is checked. A stored 2 would show "OFF", yet working_ keeps the 2 until the button
    // is clicked.
    auto show = [this](int id, int32_t flag) {
        GetDlgItem(id).EnableWindow(TRUE);
        SetDlgItemTextA(m_hWnd, id, flag == 1 ? "ON" : "OFF");
        CheckDlgButton(id, flag == 1 ? BST_UNCHECKED : BST_CHECKED);
    };
    show(IDC_OBS_FOCUS, mode.focus);
    for (int i = 0; i < kObservationPairs; ++i) show(kFlagToggles[i], mode.flags[i]);
}

void CDlgMicsetObservation::ToggleFlag(int id)
{
    const int index = SelectedMode();
    if (index < 0) return;
    // Inverse of ShowMode: a checked button means "OFF" and 0, an unchecked one "ON" and 1.
    const bool pressed = IsDlgButtonChecked(id) == BST_CHECKED;
    SetDlgItemTextA(m_hWnd, id, pressed ? "OFF" : "ON");
    const int32_t flag = pressed ? 0 : 1;
    if (id == IDC_OBS_FOCUS) {
        working_[index].focus = flag;
        return;
    }
    for (int i = 0; i < kObservationPairs; ++i)
        if (kFlagToggles[i] == id) working_[index].flags[i] = flag;
}

bool CDlgMicsetObservation::CheckProfileName()
{
    char text[8] = {};
    // The limit of 6 counts the terminator, so up to five characters arrive: "ABCDE" has length 5
    // and is refused, where a limit of 5 would cut it to "ABCD" and let it pass.
    GetDlgItemTextA(m_hWnd, IDC_OBS_NAME, text, 6);
    const size_t length = std::strlen(text);
    if (length == 0 || length > 4) {
        MessageBoxA(m_hWnd, "Please input name within 1-4 characters.", kObservationCaption, MB_OK | MB_ICONERROR);
        return false;
    }
    const int index = SelectedMode();
    if (index < 0) return true;
    for (int m = 0; m < 4; ++m) {
        // Compares with the working names, so a clash between modes renamed since the last save is
        // found too.
        if (m != index && working_[m].name == text) {
            MessageBoxA(m_hWnd, "The profile name of two observation modes cannot be same.", kObservationCaption,
                        MB_OK | MB_ICONERROR);
            return false;
        }
    }
    return true;
}

void CDlgMicsetObservation::OnProfileNameKillFocus()
{
    if (!CheckProfileName()) {
        ::SetFocus(GetDlgItem(IDC_OBS_NAME));
        return;
    }
    char text[8] = {};
    GetDlgItemTextA(m_hWnd, IDC_OBS_NAME, text, 5);
    const int index = SelectedMode();
    if (index < 0) return;
    working_[index].name = text;
    SetDlgItemTextA(m_hWnd, kModeButtons[index], text);
    std::string stored;
    {
        std::lock_guard<std::mutex> hold(context_.lock);
        stored = Stored(context_.data.Observation.Presets[index]).name;
    }
    ShowMarker(index, working_[index].name != stored);
}

// Returns 0 for unchanged, 1 for changed and 2 when the name field failed its check and the
// message has been shown.
int CDlgMicsetObservation::IsChanged()
{
    if (SelectedMode() < 0) return 0;
    if (!CheckProfileName()) return 2;
    // Locked after the check, because its message box waits for the user and would block other
    // threads that need the lock.
    std::lock_guard<std::mutex> hold(context_.lock);
    for (int m = 0; m < 4; ++m)
        if (!(working_[m] == Stored(context_.data.Observation.Presets[m]))) return 1;
    return 0;
}

void CDlgMicsetObservation::SaveSettings()
{
    for (int m = 0; m < 4; ++m) ShowMarker(m, false);
    {
        std::lock_guard<std::mutex> hold(context_.lock);
        for (int m = 0; m < 4; ++m) {
            ObservationPreset& p = context_.data.Observation.Presets[m];
            // Clearing first removes the tail of a longer old name, and copying at most sizeof - 1
            // bytes keeps the last byte zero.
            std::memset(p.Name, 0, sizeof p.Name);
            std::memcpy(p.Name, working_[m].name.data(), std::min(working_[m].name.size(), sizeof p.Name - 1));
            p.Focus.Status = working_[m].focus;
            for (int i = 0; i < kObservationPairs; ++i) p.Pairs[i].Use = working_[m].flags[i];
        }
    }
    if (context_.engine) context_.engine->WakeWorkers();
}

LRESULT CDlgMicsetObservation::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled)
{
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (id == IDOK || id == IDCANCEL) return 0;
    if (code == EN_KILLFOCUS && id == IDC_OBS_NAME) {
        OnProfileNameKillFocus();
        return 0;
    }
    if (code == BN_CLICKED) {
        for (int m = 0; m < 4; ++m) {
            if (kModeButtons[m] == id) {
                SelectMode(m);
                return 0;
            }
        }
        if (id == IDC_OBS_SAVE) {
            SaveSettings();
            MessageBoxA(m_hWnd, "Observation Mode information have been saved.", kObservationCaption, MB_OK | MB_ICONINFORMATION);
            return 0;
        }
        if (id == IDC_OBS_FOCUS) {
            ToggleFlag(id);
            return 0;
        }
        for (int t : kFlagToggles) {
            if (t == id) {
                ToggleFlag(id);
                return 0;
            }
        }
    }
    // ATL sets handled to TRUE before the call, so commands not taken here must clear it to be
    // passed on.
    handled = FALSE;
    return 0;
}
