/*
 * Connects a laser page to `context_.data.TextLaser`. Radio clicks are stored at once through
 * `OnClick`, while the version and program name are checked when their edits lose the focus and
 * reach the state only through `SaveTexts`. `RefreshPage` turns engine changes into button clicks,
 * which run through `OnClick` as a user's would. The code therefore copies what it needs under
 * `context_.lock` and releases it before it sends a click or opens a message box, since the
 * handlers that follow take the same lock.
 */
#include "simulator/gui/pages/laser_setting_page.h"

#include <cstring>
#include <string>

#include "simulator/settings/laser_settings.h"

namespace {

using namespace qxgui;

constexpr const char* kLaserSettingCaption = "Qx Dummy";
constexpr const char* kVersionMessage = "Please input version with V*.** format.";
constexpr const char* kNameMessage = "Please input program name within 1-15 characters.";

struct ShutterButtons {
    int open, close;
};
constexpr ShutterButtons kShutters[3] = {
    {IDC_SHUTTER1_OPEN, IDC_SHUTTER1_CLOSE},
    {IDC_SHUTTER2_OPEN, IDC_SHUTTER2_CLOSE},
    {IDC_SHUTTER3_OPEN, IDC_SHUTTER3_CLOSE},
};

// Bounds the read by the field size, so a field without a closing zero is still read correctly.
std::string FieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace

LRESULT CDlgLaserSetting::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    TextLaserSettings t;
    {
        std::lock_guard<std::mutex> hold(context_.lock);
        t = context_.data.TextLaser;
    }
    if (context_.font) {
        GetDlgItem(IDC_VERSION).SetFont(context_.font, TRUE);
        GetDlgItem(IDC_PROGRAM_NAME).SetFont(context_.font, TRUE);
    }
    // In each pair the first button stands for 1 and the second for 0.
    SetRadioPair(IDC_CONNECT, IDC_DISCONNECT, t.Connection);
    SetRadioPair(IDC_EYE_ENABLE, IDC_EYE_DISABLE, t.EyeShutter);
    SetRadioPair(IDC_SWITCH_ON, IDC_SWITCH_OFF, t.Switch);
    for (int i = 0; i < 3; ++i) SetRadioPair(kShutters[i].open, kShutters[i].close, t.Shutter[i]);
    SetDlgItemText(IDC_VERSION, FieldText(t.Version, sizeof t.Version).c_str());
    SetDlgItemText(IDC_PROGRAM_NAME, FieldText(t.ProgramName, sizeof t.ProgramName).c_str());
    // Has to follow the shutter radios above: `SetRadioPair` skips a disabled button, so disabling
    // them first would leave the shutters without a check mark.
    EnableShutterButtons(t.EyeShutter != 1);
    return TRUE;
}

LRESULT CDlgLaserSetting::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled)
{
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (code == EN_KILLFOCUS && id == IDC_VERSION) CheckVersion();
    else if (code == EN_KILLFOCUS && id == IDC_PROGRAM_NAME) CheckProgramName();
    else if (code == BN_CLICKED) OnClick(id);
    else handled = FALSE;
    return 0;
}

void CDlgLaserSetting::OnClick(int id)
{
    // Takes a member pointer so that one helper serves the connection, eye shutter and switch
    // fields, and holds the lock only for the assignment.
    auto store = [&](int32_t TextLaserSettings::*field, int32_t value) {
        std::lock_guard<std::mutex> hold(context_.lock);
        context_.data.TextLaser.*field = value;
    };
    auto storeShutter = [&](int index, int32_t value) {
        std::lock_guard<std::mutex> hold(context_.lock);
        context_.data.TextLaser.Shutter[index] = value;
    };
    switch (id) {
    case IDC_CONNECT:
    case IDC_DISCONNECT: store(&TextLaserSettings::Connection, GetRadioPair(IDC_CONNECT, IDC_DISCONNECT)); return;
    case IDC_EYE_ENABLE:
    case IDC_EYE_DISABLE:
        // Enabling the eye shutter disables all shutter buttons, disabling it frees them;
        // `OnInitDialog` derives the same from the stored value.
        EnableShutterButtons(id == IDC_EYE_DISABLE);
        store(&TextLaserSettings::EyeShutter, GetRadioPair(IDC_EYE_ENABLE, IDC_EYE_DISABLE));
        return;
    case IDC_SWITCH_ON:
    case IDC_SWITCH_OFF: store(&TextLaserSettings::Switch, GetRadioPair(IDC_SWITCH_ON, IDC_SWITCH_OFF)); return;
    case IDC_SAVE: OnSave(); return;
    case IDOK:
    case IDCANCEL: return;  // Enter and Esc do nothing
    default: break;
    }
    for (int i = 0; i < 3; ++i) {
        if (id == kShutters[i].close) storeShutter(i, GetRadioPair(kShutters[i].open, kShutters[i].close));
        if (id == kShutters[i].open) {
            // The other shutters are closed first, through nested calls of this method, and only
            // then is this one stored as open.
            OpenShutterExclusive(i);
            storeShutter(i, 1);
        }
    }
}

// In mode 1 several shutters may be open together. In any other mode, opening index 0 clicks the
// close buttons of 1 and 2, and each click stores 0 for its shutter.
void CDlgLaserSetting::OpenShutterExclusive(int shutter)
{
    int32_t mode;
    {
        std::lock_guard<std::mutex> hold(context_.lock);
        mode = context_.data.TextLaser.Mode;
    }
    if (mode == 1) return;
    for (int i = 0; i < 3; ++i)
        if (i != shutter) ClickButton(kShutters[i].close);
}

// When both texts fail, only the version is reported, because `SaveTexts` names it first. A text
// that passed is stored even if the other one failed.
void CDlgLaserSetting::OnSave()
{
    const int failed = SaveTexts();
    if (failed == IDC_VERSION || failed == IDC_PROGRAM_NAME) {
        MessageBoxA(m_hWnd, failed == IDC_VERSION ? kVersionMessage : kNameMessage, kLaserSettingCaption, MB_OK | MB_ICONINFORMATION);
        GetDlgItem(failed).SetFocus();
        return;
    }
    MessageBoxA(m_hWnd, "Laser settings have been saved.", kLaserSettingCaption, MB_OK | MB_ICONINFORMATION);
}

// A text that would fail its check is not stored: the engine would answer it, then replace it
// at the next load.
int CDlgLaserSetting::SaveTexts()
{
    char version[8] = {};
    char name[20] = {};
    // Reads up to six characters for a limit of five, and below sixteen for a limit of fifteen, so
    // an overlong text fails instead of being cut to a valid one.
    GetDlgItemText(IDC_VERSION, version, 7);
    GetDlgItemText(IDC_PROGRAM_NAME, name, 17);
    const bool versionOk = std::strlen(version) <= 5 && CheckVersionText(version) == 0;
    // The `::` is needed: inside the class the plain name finds the member `CheckProgramName`,
    // which takes no argument.
    const bool nameOk = std::strlen(name) <= 15 && ::CheckProgramName(name) == 0;
    {
        std::lock_guard<std::mutex> hold(context_.lock);
        TextLaserSettings& t = context_.data.TextLaser;
        if (versionOk) {
            // Clearing the field first leaves no tail of a longer old text behind the new one.
            std::memset(t.Version, 0, sizeof t.Version);
            std::memcpy(t.Version, version, std::strlen(version));
        }
        if (nameOk) {
            std::memset(t.ProgramName, 0, sizeof t.ProgramName);
            std::memcpy(t.ProgramName, name, std::strlen(name));
        }
    }
    return !versionOk ? IDC_VERSION : !nameOk ? IDC_PROGRAM_NAME : 0;
}

// Compares the first five characters of the version and the first fifteen of the name; the limits
// 6 and 16 include the closing zero. Only the texts count as changes, since the radios are stored
// when clicked.
int CDlgLaserSetting::IsChanged()
{
    char version[8] = {};
    char name[20] = {};
    GetDlgItemText(IDC_VERSION, version, 6);
    GetDlgItemText(IDC_PROGRAM_NAME, name, 16);
    std::lock_guard<std::mutex> hold(context_.lock);
    const TextLaserSettings& t = context_.data.TextLaser;
    return FieldText(t.Version, sizeof t.Version).substr(0, 5) != version ||
                   FieldText(t.ProgramName, sizeof t.ProgramName).substr(0, 15) != name
               ? 1
               : 0;
}

void CDlgLaserSetting::RefreshPage(int kind)
{
    int32_t shutters[3];
    int32_t on;
    {
        // Takes shutters and switch in one copy, because the clicks below change the state through
        // `OnClick` and need the lock free.
        std::lock_guard<std::mutex> hold(context_.lock);
        const TextLaserSettings& t = context_.data.TextLaser;
        std::memcpy(shutters, t.Shutter, sizeof shutters);
        on = t.Switch;
    }
    switch (kind) {
    case 1:
        for (int i = 0; i < 3; ++i)
            if (shutters[i] == 1) ClickButton(kShutters[i].open);
        break;
    case 2:
        // Only shutters still closed: a later command may have opened one meanwhile.
        for (int i = 0; i < 3; ++i)
            if (shutters[i] == 0 && ::IsWindowEnabled(GetDlgItem(kShutters[i].close))) ClickButton(kShutters[i].close);
        break;
    // Any value other than 0 shows as on.
    case 4: ClickButton(on != 0 ? IDC_SWITCH_ON : IDC_SWITCH_OFF); break;
    default: break;
    }
}

// The messages are sent, not posted, so `OnClick` has finished when this returns; the caller must
// not hold the lock.
void CDlgLaserSetting::ClickButton(int id)
{
    CGuiWindow button = GetDlgItem(id);
    button.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, 0);
    button.SendMessage(WM_LBUTTONUP, 0, 0);
}

// Sets the marks without a click, so nothing is stored. A value other than 0 or 1, or a disabled
// target button, leaves both marks as they are.
void CDlgLaserSetting::SetRadioPair(int first, int second, int32_t value)
{
    if (value == 1 && ::IsWindowEnabled(GetDlgItem(first))) {
        CheckDlgButton(first, BST_CHECKED);
        CheckDlgButton(second, BST_UNCHECKED);
    } else if (value == 0 && ::IsWindowEnabled(GetDlgItem(second))) {
        CheckDlgButton(second, BST_CHECKED);
        CheckDlgButton(first, BST_UNCHECKED);
    }
}

// Gives 1 only when the first button alone is checked; both or neither count as 0.
int32_t CDlgLaserSetting::GetRadioPair(int first, int second) const
{
    return IsDlgButtonChecked(first) == BST_CHECKED && IsDlgButtonChecked(second) != BST_CHECKED ? 1 : 0;
}

void CDlgLaserSetting::EnableShutterButtons(bool enable)
{
    for (const ShutterButtons& s : kShutters) {
        GetDlgItem(s.open).EnableWindow(enable);
        GetDlgItem(s.close).EnableWindow(enable);
    }
}

bool CDlgLaserSetting::CheckVersion()
{
    // The message box and `SetFocus` below can trigger another focus loss. The nested call returns
    // true without judging the text, which prevents a second message.
    if (checkingVersion_) return true;
    checkingVersion_ = true;
    char text[8] = {};
    GetDlgItemText(IDC_VERSION, text, 7);
    // Only judges the text and stores nothing, so a valid entry still waits for `OnSave`.
    const bool ok = std::strlen(text) <= 5 && CheckVersionText(text) == 0;
    if (!ok) {
        MessageBoxA(m_hWnd, kVersionMessage, kLaserSettingCaption, MB_OK | MB_ICONINFORMATION);
        GetDlgItem(IDC_VERSION).SetFocus();
    }
    checkingVersion_ = false;
    return ok;
}

// Works like `CheckVersion`, with its own flag, so a focus change between the two edits can still
// check the other text.
bool CDlgLaserSetting::CheckProgramName()
{
    if (checkingName_) return true;
    checkingName_ = true;
    char text[20] = {};
    GetDlgItemText(IDC_PROGRAM_NAME, text, 17);
    const bool ok = std::strlen(text) <= 15 && ::CheckProgramName(text) == 0;
    if (!ok) {
        MessageBoxA(m_hWnd, kNameMessage, kLaserSettingCaption, MB_OK | MB_ICONINFORMATION);
        GetDlgItem(IDC_PROGRAM_NAME).SetFocus();
    }
    checkingName_ = false;
    return ok;
}
