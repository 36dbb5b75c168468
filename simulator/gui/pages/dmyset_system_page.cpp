/*
 * Shows the simulator's system settings in radio buttons and edit boxes, and writes them back on
 * Save. OnInitDialog fills the controls from the shared data; SaveSettings and IsChanged first run
 * CheckGuarded, then take one reading of the controls and store or compare it under context_.lock.
 * guards_ has one flag per edit box and silences the focus-loss check while another check is
 * already running.
 */
#include "simulator/gui/pages/dmyset_system_page.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/text/c_numbers.h"
#include "platform/text/characters.h"
#include "platform/text/decimal_number.h"
#include "simulator/engine/command_process.h"
#include "simulator/gui/pages/radio_pair.h"
#include "simulator/settings/common_process.h"

namespace {

using namespace qxgui;

constexpr const char* kDmysetSystemCaption = "Qx Dummy";
constexpr int kFields[4] = {IDC_SYS_DEVICE_TYPE, IDC_SYS_APP_INTERVAL, IDC_SYS_MIC_INTERVAL, IDC_SYS_LYRA_INTERVAL};

// One reading of the page, taken before the context lock so that no window message is sent while
// the lock is held.
struct Controls {
    int32_t show, usb, flg;
    int32_t times[3];
    BYTE type;
};

}  // namespace

LRESULT CDlgDmysetSystem::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    for (bool& g : guards_) g = false;
    if (context_.font)
        for (int id : kFields) GetDlgItem(id).SetFont(context_.font, TRUE);
    int32_t show, usb, flg, times[3];
    BYTE type;
    {
        std::lock_guard<std::mutex> hold(context_.lock);
        const CDummyData& d = context_.data;
        // Bit 0 alone says whether the window is shown; SaveSettings keeps the other bits.
        show = d.IsShowWindow & 1;
        usb = d.Device.USBCommunicateState;
        flg = d.Events.Flg;
        times[0] = d.Events.DefaultTime, times[1] = d.Events.DataTime, times[2] = d.Events.LyraDataTime;
        type = d.Device.DeviceType;
    }
    SetRadioPair(m_hWnd, show, IDC_SYS_SHOW_TRUE, IDC_SYS_SHOW_FALSE);
    char text[32];
    std::snprintf(text, sizeof text, "%X", unsigned(type));
    SetDlgItemTextA(m_hWnd, IDC_SYS_DEVICE_TYPE, text);
    SetRadioPair(m_hWnd, usb, IDC_SYS_USB_OK, IDC_SYS_USB_NG);
    SetRadioPair(m_hWnd, flg, IDC_SYS_COMPARE_YES, IDC_SYS_COMPARE_NO);
    for (int i = 0; i < 3; ++i) {
        std::snprintf(text, sizeof text, "%d", times[i]);
        SetDlgItemTextA(m_hWnd, kFields[i + 1], text);
    }
    return TRUE;
}

bool CDlgDmysetSystem::Fail(int id, const char* message)
{
    MessageBoxA(m_hWnd, message, kDmysetSystemCaption, MB_OK | MB_ICONINFORMATION);
    ::SetFocus(GetDlgItem(id));
    return false;
}

bool CDlgDmysetSystem::CheckFields()
{
    char text[8] = {};
    // Room for three characters, so that 123 fails the length test rather than being cut to 12.
    GetDlgItemTextA(m_hWnd, IDC_SYS_DEVICE_TYPE, text, 4);
    if (std::strlen(text) != 2 || !kp::text::IsHexDigit(text[0]) || !kp::text::IsHexDigit(text[1]))
        return Fail(IDC_SYS_DEVICE_TYPE, "Device Type data is out of range.");
    for (int i = 1; i < 4; ++i) {
        std::memset(text, 0, sizeof text);
        // Reads up to six characters although 60000 has five: 600000 is then refused, not cut to
        // 60000.
        GetDlgItemTextA(m_hWnd, kFields[i], text, 7);
        if (text[0] == '\0' || CCommonProcess::CheckNumberText(text, 1) != 0 || text[0] == '-' ||
            kp::text::ReadCUnsigned(text, 10) > 60000)
            return Fail(kFields[i], "Interval data is out of range.");
    }
    return true;
}

bool CDlgDmysetSystem::CheckGuarded()
{
    // The message box and the SetFocus in Fail take the focus from an edit box, which sends
    // EN_KILLFOCUS. With the guards up OnCommand ignores it, so one bad field does not bring a
    // second message.
    for (bool& g : guards_) g = true;
    const bool ok = CheckFields();
    for (bool& g : guards_) g = false;
    return ok;
}

namespace {

// Checks nothing itself; both callers run it after CheckGuarded has passed.
Controls ReadControls(HWND page)
{
    Controls c{};
    c.show = GetRadioPair(page, IDC_SYS_SHOW_TRUE, IDC_SYS_SHOW_FALSE);
    c.usb = GetRadioPair(page, IDC_SYS_USB_OK, IDC_SYS_USB_NG);
    c.flg = GetRadioPair(page, IDC_SYS_COMPARE_YES, IDC_SYS_COMPARE_NO);
    for (int i = 0; i < 3; ++i) {
        char text[8] = {};
        GetDlgItemTextA(page, kFields[i + 1], text, 6);
        c.times[i] = int32_t(kp::text::ReadCInt(text));
    }
    char text[8] = {};
    GetDlgItemTextA(page, IDC_SYS_DEVICE_TYPE, text, 4);
    BYTE type = 0;
    CCommonProcess::ParseHexByte(text, &type);
    c.type = type;
    return c;
}

}  // namespace

void CDlgDmysetSystem::SaveSettings()
{
    // Cleared first, so a failed check leaves it false and OnCommand shows no saved message.
    saved_ = false;
    if (!CheckGuarded()) return;
    const Controls c = ReadControls(m_hWnd);
    {
        std::lock_guard<std::mutex> hold(context_.lock);
        CDummyData& d = context_.data;
        // With IsShowWindow at 6, choosing true gives 7 and choosing false gives 6 again.
        d.IsShowWindow = c.show == 1 ? (d.IsShowWindow | 1) : (d.IsShowWindow & ~1);
        d.Device.USBCommunicateState = c.usb;
        d.Events.Flg = c.flg;
        d.Events.DefaultTime = c.times[0];
        d.Events.DataTime = c.times[1];
        d.Events.LyraDataTime = c.times[2];
        d.Device.DeviceType = c.type;
    }
    // Runs after the lock is released. Without an engine the save still counts as done.
    if (context_.engine) context_.engine->WakeWorkers();
    saved_ = true;
}

// Returns 0 for unchanged or while a check is running, 1 for changed, and 2 when the check failed
// and its message was shown.
int CDlgDmysetSystem::IsChanged()
{
    for (bool g : guards_)
        if (g) return 0;
    if (!CheckGuarded()) return 2;
    const Controls c = ReadControls(m_hWnd);
    std::lock_guard<std::mutex> hold(context_.lock);
    const CDummyData& d = context_.data;
    if (c.show != (d.IsShowWindow & 1) || c.usb != d.Device.USBCommunicateState || c.flg != d.Events.Flg) return 1;
    if (c.times[0] != d.Events.DefaultTime || c.times[1] != d.Events.DataTime || c.times[2] != d.Events.LyraDataTime)
        return 1;
    return c.type != d.Device.DeviceType ? 1 : 0;
}

LRESULT CDlgDmysetSystem::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled)
{
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    // Enter and Esc arrive as these ids and end here, so they do not act on the page.
    if (id == IDOK || id == IDCANCEL) return 0;
    if (code == EN_KILLFOCUS) {
        for (int i = 0; i < 4; ++i) {
            if (kFields[i] != id) continue;
            if (guards_[i]) return 0;
            // Leaving field 1 sets the guards to 1, 0, 1, 1: the other fields may lose focus to
            // the message box without starting their own check.
            for (int j = 0; j < 4; ++j) guards_[j] = j != i;
            if (!CheckFields()) ::SetFocus(GetDlgItem(id));
            for (bool& g : guards_) g = false;
            return 0;
        }
    }
    if (code == BN_CLICKED && id == IDC_SYS_SAVE) {
        SaveSettings();
        if (saved_) MessageBoxA(m_hWnd, "System settings have been saved.", kDmysetSystemCaption, MB_OK | MB_ICONINFORMATION);
        return 0;
    }
    handled = FALSE;
    return 0;
}
