/*
 * Runs a dialog page that edits a table of light paths and plays imitated camera exposures through
 * them. Clicks and edits write the QM5RLaser settings under context_.lock and wake the engine's
 * workers; RefreshPage shows what changed elsewhere. ExposureStart begins a run and moves
 * currentPath_ on at each exposure, and ExposureStop closes the exposure and either goes round to
 * path 1 or finishes. EndOfSequence cuts a run short when the unit is disabled or VD input stops.
 * Many helpers take the lock themselves, so it must be free when they are called.
 */
#include "simulator/gui/pages/laser_tirf_page.h"

#include <cstdio>
#include <cstring>

#include "simulator/engine/command_process.h"
#include "simulator/settings/common_process.h"

namespace {

using namespace qxgui;

constexpr const char* kLaserTirfCaption = "QM5R Dummy";
constexpr const char* kCountMessage = "The input path count of multi-color is out of range.";
constexpr const char* kFlagMessage = "The input path setting of multi-color is out of range.";
// Row writes the eight channel values at these positions and LoadPathRow reads single characters
// back from them, so the two must keep using the same numbers.
constexpr size_t kColumns[8] = {6, 19, 31, 44, 57, 70, 83, 96};

}  // namespace

// Lays the path number and eight values over 100 blanks. Path 2 with flags 1, 0, 1 first has '2'
// at 0, '1' at 6, '0' at 19 and '1' at 31. Text that would pass the end is clipped.
std::string CDlg4LaserSetting2::Row(int path, const int32_t* values, const char* format)
{
    std::string row(100, ' ');
    auto put = [&](size_t column, const char* text) {
        for (size_t i = 0; text[i] != '\0' && column + i < row.size(); ++i) row[column + i] = text[i];
    };
    char field[16];
    std::snprintf(field, sizeof field, "%1d", path);
    put(0, field);
    for (int i = 0; i < 8; ++i) {
        std::snprintf(field, sizeof field, format, values[i]);
        put(kColumns[i], field);
    }
    return row;
}

LRESULT CDlg4LaserSetting2::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    InitPage();
    return TRUE;
}

void CDlg4LaserSetting2::InitPage()
{
    for (bool& g : guards_) g = false;
    if (context_.font) {
        for (int id = IDC_TIRF_CH1; id < IDC_TIRF_CH1 + 8; ++id) GetDlgItem(id).SetFont(context_.font, TRUE);
        for (int id : {IDC_TIRF_PATH_COUNT, IDC_TIRF_STATUS, IDC_TIRF_PATH_LIST, IDC_TIRF_POWER_LIST})
            GetDlgItem(id).SetFont(context_.font, TRUE);
    }
    MultiColorTirf t;
    {
        std::lock_guard<std::mutex> hold(context_.lock);
        t = context_.data.QM5RLaser.Tirf;
    }
    // The lock is released before the clicks, because each one runs OnClick before it returns and
    // OnClick locks the same non-recursive mutex.
    EnableRule(t.Enable, true);
    VDInputRule(t.VDInput, true);
    if (t.Mode == 0 || t.Mode == 1) ClickButton(t.Mode == 0 ? IDC_TIRF_LIVE : IDC_TIRF_STROBE);
    if (t.DSCLogic == 0 || t.DSCLogic == 1) ClickButton(t.DSCLogic == 0 ? IDC_TIRF_NEGATIVE : IDC_TIRF_POSITIVE);
    SetDlgItemText(IDC_TIRF_PATH_COUNT, std::to_string(t.PathCount).c_str());
    SetDlgItemText(IDC_TIRF_STATUS, t.Status == 1 ? "Busy" : "Ready");
    SetDlgItemText(IDC_TIRF_PATH_NO, "0");
    ShowPathTable();
    ShowPowerTable(0);
    for (int i = 0; i < 8; ++i) ShowChannelLabel(i);
    GetDlgItem(IDC_TIRF_POWER_LIST).SendMessage(LB_SETCURSEL, 0);
    // Fills the edits from path 1 although ShowPathTable has left no row selected, so OK stores
    // nothing until a row is picked.
    LoadPathRow(0);
}

// SendMessage returns after the button has handled the press and release, so OnClick has already
// stored the value by then. CheckDlgButton, used in ShowPair, sends no click and stores nothing.
void CDlg4LaserSetting2::ClickButton(int id)
{
    CGuiWindow button = GetDlgItem(id);
    button.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, 0);
    button.SendMessage(WM_LBUTTONUP, 0, 0);
}

void CDlg4LaserSetting2::ShowPair(int first, int second, bool firstChecked)
{
    CheckDlgButton(first, firstChecked ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(second, firstChecked ? BST_UNCHECKED : BST_CHECKED);
}

void CDlg4LaserSetting2::EnableExposure(bool enable)
{
    GetDlgItem(IDC_EXPOSURE_START).EnableWindow(enable ? TRUE : FALSE);
    GetDlgItem(IDC_EXPOSURE_STOP).EnableWindow(enable ? TRUE : FALSE);
}

void CDlg4LaserSetting2::EnableEditRow(bool enable)
{
    for (int id = IDC_TIRF_CH1; id < IDC_TIRF_CH1 + 8; ++id) GetDlgItem(id).EnableWindow(enable ? TRUE : FALSE);
    GetDlgItem(IDC_TIRF_OK).EnableWindow(enable ? TRUE : FALSE);
}

void CDlg4LaserSetting2::SetStatus(int32_t status)
{
    SetDlgItemText(IDC_TIRF_STATUS, status == 1 ? "Busy" : "Ready");
    {
        std::lock_guard<std::mutex> hold(context_.lock);
        context_.data.QM5RLaser.Tirf.Status = status;
    }
    if (context_.engine) context_.engine->WakeWorkers();
}

// By click at InitPage; from a refresh the radios are only shown, since the engine has already
// stored the value and a later command must not be undone.
void CDlg4LaserSetting2::EnableRule(int32_t enable, bool byClick)
{
    // By click, the buttons' handlers store Enable 0 and VDInput 0. On a refresh the radios are
    // set directly, and a run in progress (currentPath_ not 0) is ended here. Values other than 0
    // and 1 change nothing.
    if (enable == 0) {
        if (byClick) {
            ClickButton(IDC_TIRF_DISABLE);
            ClickButton(IDC_VD_STOP);
            ClickButton(IDC_EXPOSURE_STOP);
        } else {
            ShowPair(IDC_TIRF_DISABLE, IDC_TIRF_ENABLE, true);
            ShowPair(IDC_VD_START, IDC_VD_STOP, false);
            if (currentPath_ != 0) EndOfSequence();
            ExposureStop();
        }
        EnableExposure(false);
    } else if (enable == 1) {
        if (byClick) ClickButton(IDC_TIRF_ENABLE);
        else ShowPair(IDC_TIRF_DISABLE, IDC_TIRF_ENABLE, false);
    }
}

void CDlg4LaserSetting2::VDInputRule(int32_t vdInput, bool byClick)
{
    if (vdInput == 1) {
        if (byClick) {
            ClickButton(IDC_VD_START);
        } else {
            int32_t enable;
            {
                std::lock_guard<std::mutex> hold(context_.lock);
                enable = context_.data.QM5RLaser.Tirf.Enable;
            }
            // Start is shown only while Enable is 1, the same condition OnClick sets before it
            // stores VDInput 1.
            ShowPair(IDC_VD_START, IDC_VD_STOP, enable == 1);
        }
        EnableExposure(true);
    } else if (vdInput == 0) {
        if (byClick) {
            ClickButton(IDC_VD_STOP);
            ClickButton(IDC_EXPOSURE_STOP);
        } else {
            ShowPair(IDC_VD_START, IDC_VD_STOP, false);
            if (currentPath_ != 0) EndOfSequence();
            ExposureStop();
        }
        EnableExposure(false);
    }
}

LRESULT CDlg4LaserSetting2::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled)
{
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    // Leaving an edit checks it at once. A good path count is also stored then, while the channel
    // flags wait for OK.
    if (code == EN_KILLFOCUS) {
        if (id >= IDC_TIRF_CH1 && id < IDC_TIRF_CH1 + 8) CheckChannelEdit(id - IDC_TIRF_CH1);
        else if (id == IDC_TIRF_PATH_COUNT) CheckPathCount();
        else handled = FALSE;
    } else if (code == LBN_SELCHANGE && id == IDC_TIRF_PATH_LIST) {
        LoadPathRow(int(GetDlgItem(IDC_TIRF_PATH_LIST).SendMessage(LB_GETCURSEL)));
    } else if (code == BN_CLICKED) {
        OnClick(id);
    } else {
        handled = FALSE;
    }
    return 0;
}

void CDlg4LaserSetting2::OnClick(int id)
{
    auto store = [&](int32_t MultiColorTirf::*field, int32_t value) {
        {
            std::lock_guard<std::mutex> hold(context_.lock);
            context_.data.QM5RLaser.Tirf.*field = value;
        }
        if (context_.engine) context_.engine->WakeWorkers();
    };
    auto read = [&](int32_t MultiColorTirf::*field) {
        std::lock_guard<std::mutex> hold(context_.lock);
        return context_.data.QM5RLaser.Tirf.*field;
    };
    switch (id) {
    case IDC_TIRF_DISABLE:
        store(&MultiColorTirf::Enable, 0);
        // Only the radios go to Stop here; the stored VDInput is not touched. In InitPage, the
        // click on Stop that follows in EnableRule is what stores 0.
        if (read(&MultiColorTirf::VDInput) == 1) {
            ShowPair(IDC_VD_START, IDC_VD_STOP, false);
            EnableExposure(false);
        }
        if (currentPath_ != 0) EndOfSequence();
        break;
    case IDC_TIRF_ENABLE: store(&MultiColorTirf::Enable, 1); break;
    case IDC_TIRF_LIVE: store(&MultiColorTirf::Mode, 0); break;
    case IDC_TIRF_STROBE: store(&MultiColorTirf::Mode, 1); break;
    case IDC_TIRF_NEGATIVE: store(&MultiColorTirf::DSCLogic, 0); break;
    case IDC_TIRF_POSITIVE: store(&MultiColorTirf::DSCLogic, 1); break;
    case IDC_VD_START:
        // While the unit is disabled the click is taken back on screen and nothing is stored.
        if (read(&MultiColorTirf::Enable) == 1) {
            store(&MultiColorTirf::VDInput, 1);
            EnableExposure(true);
        } else {
            ShowPair(IDC_VD_START, IDC_VD_STOP, false);
        }
        break;
    case IDC_VD_STOP:
        store(&MultiColorTirf::VDInput, 0);
        EnableExposure(false);
        if (currentPath_ != 0) EndOfSequence();
        break;
    case IDC_EXPOSURE_START: ExposureStart(); break;
    case IDC_EXPOSURE_STOP: ExposureStop(); break;
    case IDC_TIRF_OK: OnOK(); break;
    default: break;  // Enter and Esc do nothing
    }
}

// Abandons a run at whatever path it has reached. With ready_ set, the next exposure takes the
// count and mode afresh and begins at path 1.
void CDlg4LaserSetting2::EndOfSequence()
{
    ready_ = true;
    currentPath_ = 0;
    exposing_ = false;
    SetStatus(0);
    SetDlgItemText(IDC_TIRF_PATH_NO, "0");
    EnableEditRow(true);
    ShowPowerTable(0);
}

// During a run currentPath_ is the path to show next; 0 means no run. With a count of 2, the first
// start shows path 1 and leaves 2, the second shows path 2 and leaves 3, and ExposureStop sees
// from 3 > 2 that the last path is done.
void CDlg4LaserSetting2::ExposureStart()
{
    if (exposing_) return;
    if (ready_) {
        MultiColorTirf t;
        {
            std::lock_guard<std::mutex> hold(context_.lock);
            t = context_.data.QM5RLaser.Tirf;
        }
        if (t.PathCount <= 0) return;
        // Count and mode are held for the whole run, so changing either setting midway cannot move
        // its end.
        takenCount_ = t.PathCount;
        takenMode_ = t.Mode;
        currentPath_ = 1;
        ready_ = false;
        SetStatus(1);
        EnableEditRow(false);
    }
    exposing_ = true;
    ShowPowerTable(currentPath_);
    SetDlgItemText(IDC_TIRF_PATH_NO, std::to_string(currentPath_).c_str());
    ++currentPath_;
}

void CDlg4LaserSetting2::ExposureStop()
{
    if (!exposing_) return;
    // After the last path, mode 0 returns to path 1 with ready_ still false, so the status stays
    // Busy and the edits locked. Mode 1 ends the run and disables the exposure buttons. Before the
    // last path neither applies, and the next start carries on.
    if (currentPath_ > takenCount_) {
        if (takenMode_ == 0) {
            currentPath_ = 1;
        } else if (takenMode_ == 1) {
            ready_ = true;
            currentPath_ = 0;
            ShowPair(IDC_VD_START, IDC_VD_STOP, false);
            EnableExposure(false);
            SetStatus(0);
            SetDlgItemText(IDC_TIRF_PATH_NO, "0");
            EnableEditRow(true);
        }
    }
    exposing_ = false;
    ShowPowerTable(0);
}

// A path from 1 to 16 fills and selects that row alone; 0 shows zeros throughout and keeps the
// selection. Other numbers leave the list untouched.
void CDlg4LaserSetting2::ShowPowerTable(int path)
{
    if (path < 0 || path > 16) return;
    std::memset(powers_, 0, sizeof powers_);
    CGuiWindow list = GetDlgItem(IDC_TIRF_POWER_LIST);
    if (path != 0) {
        std::lock_guard<std::mutex> hold(context_.lock);
        const QM5RLaserSettings& q = context_.data.QM5RLaser;
        // A power appears only where the channel is installed and the path flags it. With channels
        // 1 and 3 so set, at 40 and 75, the row reads 40, 0, 75 and then zeros.
        for (int i = 0; i < 8; ++i)
            if (q.Installed.Aotf[i] == 1 && q.Path[path - 1][i] == 1) powers_[path - 1][i] = q.Aotf[i].PositionStatus;
    } else {
        // Must be read before LB_RESETCONTENT drops the selection. With none, -1 + 1 gives 0, and
        // the last line passes -1 again, which selects nothing.
        path = int(list.SendMessage(LB_GETCURSEL)) + 1;
    }
    list.SendMessage(LB_RESETCONTENT);
    for (int p = 0; p < 16; ++p) {
        const std::string row = Row(p + 1, powers_[p], "%d");
        const auto index = list.SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.c_str()));
        list.SendMessage(LB_SETITEMDATA, WPARAM(index), LPARAM(p + 1));
    }
    list.SendMessage(LB_SETCURSEL, WPARAM(path - 1));
}

void CDlg4LaserSetting2::ShowPathTable()
{
    int32_t paths[16][8];
    {
        std::lock_guard<std::mutex> hold(context_.lock);
        std::memcpy(paths, context_.data.QM5RLaser.Path, sizeof paths);
    }
    CGuiWindow list = GetDlgItem(IDC_TIRF_PATH_LIST);
    list.SendMessage(LB_RESETCONTENT);
    for (int p = 0; p < 16; ++p) {
        const std::string row = Row(p + 1, paths[p], "%1d");
        const auto index = list.SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.c_str()));
        list.SendMessage(LB_SETITEMDATA, WPARAM(index), LPARAM(p + 1));
    }
    // Each redraw clears the selection, also one caused by a refresh, so OK needs a newly picked
    // row.
    list.SendMessage(LB_SETCURSEL, WPARAM(-1));
}

void CDlg4LaserSetting2::LoadPathRow(int row)
{
    // Loads only the first four rows, whose path number is the single digit that cell(0) can read.
    // For other rows the edits keep their text.
    if (row < 0 || row > 3) return;
    CGuiWindow list = GetDlgItem(IDC_TIRF_PATH_LIST);
    char text[128] = {};
    // LB_GETTEXT takes no buffer size, so the length is tested first; a 100-character row fits.
    if (list.SendMessage(LB_GETTEXTLEN, WPARAM(row)) >= LRESULT(sizeof text)) return;
    list.SendMessage(LB_GETTEXT, WPARAM(row), reinterpret_cast<LPARAM>(text));
    auto cell = [&](size_t column) {
        char one[2] = {column < std::strlen(text) ? text[column] : '\0', '\0'};
        CCommonProcess::TrimTrailingBlanks(one);
        return std::string(one);
    };
    SetDlgItemText(IDC_TIRF_PATH_NUMBER, cell(0).c_str());
    for (int i = 0; i < 8; ++i) SetDlgItemText(IDC_TIRF_CH1 + i, cell(kColumns[i]).c_str());
}

// The channel indexes Aotf untested, so callers must pass 0 to 7. Channel 0 at power 50 gives
// "Ch1:50".
void CDlg4LaserSetting2::ShowChannelLabel(int channel)
{
    int32_t power;
    {
        std::lock_guard<std::mutex> hold(context_.lock);
        power = context_.data.QM5RLaser.Aotf[channel].PositionStatus;
    }
    char text[32];
    std::snprintf(text, sizeof text, "Ch%d:%d", channel + 1, power);
    SetDlgItemText(IDC_TIRF_LABEL1 + channel, text);
}

// Exactly "0" or "1" passes; empty text or "01" fails. A guarded channel counts as passed without
// being read.
bool CDlg4LaserSetting2::CheckChannelEdit(int channel, bool showMessage)
{
    if (guards_[channel]) return true;
    char text[8] = {};
    GetDlgItemText(IDC_TIRF_CH1 + channel, text, sizeof text);
    const bool ok = std::strcmp(text, "0") == 0 || std::strcmp(text, "1") == 0;
    if (!ok && showMessage) {
        // Moving the focus back can make another edit lose it, and that edit's check would then
        // raise a second message. The other guards stay up until the focus has been set.
        for (int i = 0; i < 9; ++i) guards_[i] = i != channel;
        MessageBoxA(m_hWnd, kFlagMessage, kLaserTirfCaption, MB_OK | MB_ICONERROR);
        GetDlgItem(IDC_TIRF_CH1 + channel).SetFocus();
        for (bool& g : guards_) g = false;
    }
    return ok;
}

bool CDlg4LaserSetting2::CheckPathCount()
{
    if (guards_[8]) return true;
    char text[8] = {};
    GetDlgItemText(IDC_TIRF_PATH_COUNT, text, sizeof text);
    // A single digit from 0 to 4 passes; on "10" or empty text the stored count stays. Guard 8
    // belongs to this edit, 0 to 7 to the channels.
    const bool ok = std::strlen(text) == 1 && text[0] >= '0' && text[0] <= '4';
    if (ok) {
        {
            std::lock_guard<std::mutex> hold(context_.lock);
            context_.data.QM5RLaser.Tirf.PathCount = text[0] - '0';
        }
        if (context_.engine) context_.engine->WakeWorkers();
        return true;
    }
    for (int i = 0; i < 9; ++i) guards_[i] = i != 8;
    MessageBoxA(m_hWnd, kCountMessage, kLaserTirfCaption, MB_OK | MB_ICONERROR);
    GetDlgItem(IDC_TIRF_PATH_COUNT).SetFocus();
    for (bool& g : guards_) g = false;
    return false;
}

// Only a row whose eight flags are each 0 or 1 is stored: any other number would become a path
// flag, and rows 1 to 4 reach the laser file.
void CDlg4LaserSetting2::OnOK()
{
    CGuiWindow list = GetDlgItem(IDC_TIRF_PATH_LIST);
    const auto selected = list.SendMessage(LB_GETCURSEL);
    if (selected < 0) return;
    // The item data set by ShowPathTable is the path number counted from 1, hence path - 1 when
    // storing.
    const auto path = int(list.SendMessage(LB_GETITEMDATA, WPARAM(selected)));
    if (path < 1 || path > 16) return;
    int32_t flags[8];
    for (int i = 0; i < 8; ++i) {
        if (!CheckChannelEdit(i, false)) {
            for (int g = 0; g < 9; ++g) guards_[g] = true;
            MessageBoxA(m_hWnd, kFlagMessage, kLaserTirfCaption, MB_OK | MB_ICONERROR);
            GetDlgItem(IDC_TIRF_CH1 + i).SetFocus();
            for (bool& g : guards_) g = false;
            return;
        }
        char text[4] = {};
        GetDlgItemText(IDC_TIRF_CH1 + i, text, 3);
        flags[i] = text[0] - '0';
    }
    {
        std::lock_guard<std::mutex> hold(context_.lock);
        // Reached only when all eight flags passed, so a failing edit leaves the stored path
        // unchanged. Copying the row under one lock keeps other lock holders from seeing half of
        // it.
        std::memcpy(context_.data.QM5RLaser.Path[path - 1], flags, sizeof flags);
    }
    if (context_.engine) context_.engine->WakeWorkers();
    ShowPathTable();
}

void CDlg4LaserSetting2::RefreshPage(int key)
{
    if (!m_hWnd) return;
    // Works from a copy, since the helpers called below lock again.
    MultiColorTirf t;
    int32_t controller;
    {
        std::lock_guard<std::mutex> hold(context_.lock);
        t = context_.data.QM5RLaser.Tirf;
        controller = context_.data.QM5RLaser.Controller;
    }
    switch (key) {
    case 0x1350: EnableRule(t.Enable, false); return;
    case 0x1351: SetDlgItemText(IDC_TIRF_PATH_COUNT, std::to_string(t.PathCount).c_str()); return;
    case 0x1352: VDInputRule(t.VDInput, false); return;
    case 0x1353:
        if (t.Mode == 0 || t.Mode == 1) ShowPair(IDC_TIRF_LIVE, IDC_TIRF_STROBE, t.Mode == 0);
        return;
    case 0x1355:
        if (t.DSCLogic == 0 || t.DSCLogic == 1) ShowPair(IDC_TIRF_NEGATIVE, IDC_TIRF_POSITIVE, t.DSCLogic == 0);
        return;
    default: break;
    }
    // A path key redraws the whole table. A power key gives its channel by its distance from
    // 0x21B0: 0x21B3 is channel 3, labelled "Ch4".
    if ((key >= 0x13AA && key <= 0x13AD) || (key >= 0x13C0 && key <= 0x13CF)) ShowPathTable();
    else if (key >= 0x21B0 && key <= 0x21B7 && controller != 2) ShowChannelLabel(key - 0x21B0);
}
