/*
 * Connects a laser control page to the shared state in `context_.data.QM5RLaser`, which
 * `context_.lock` guards. Input travels from a control through `OnCommand` or `OnScroll` into that
 * state, and the engine's workers are then woken; engine changes travel the other way, with
 * `WriteAtIssue` altering the state and `RefreshPage` showing it. Display code works on copies
 * from `Snapshot`, because a window message sent with the lock held could re-enter a handler that
 * locks the same mutex. `InitPage` replays the stored state as button clicks, so the click
 * handlers run as for a user. Channel counts run in `timer_`, and their end returns to the window
 * as a posted message.
 */
#include "simulator/gui/pages/laser_normal_page.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/text/c_numbers.h"
#include "simulator/engine/command_process.h"
#include "simulator/settings/common_process.h"

namespace {

using namespace qxgui;

constexpr const char* kLaserNormalCaption = "QM5R Dummy";
constexpr const char* kPowerMessage = "The input power of channel is out of range.";

// Indexed by `Controller` - 1, since the stored modes are 1 and 2; the two tables below take
// `DeviceType` and `Interlock` directly.
constexpr int kControllerIds[2] = {IDC_USB, IDC_ANALOG};
constexpr int kTypeIds[3] = {IDC_SINGLE, IDC_TYPE_100_0, IDC_TYPE_50_50};
constexpr int kInterlockIds[2] = {IDC_INTERLOCK_DISABLE, IDC_INTERLOCK_ENABLE};
// The second index equals the stored `PositionStatus`: 0 is the open button, 1 the close button.
constexpr int kShutterIds[kLaserShutters][2] = {
    {IDC_LASER_SHUTTER1_OPEN, IDC_LASER_SHUTTER1_CLOSE}, {IDC_LASER_SHUTTER2_OPEN, IDC_LASER_SHUTTER2_CLOSE},
    {IDC_LASER_SHUTTER3_OPEN, IDC_LASER_SHUTTER3_CLOSE}, {IDC_LASER_SHUTTER4_OPEN, IDC_LASER_SHUTTER4_CLOSE},
    {IDC_LASER_SHUTTER5_OPEN, IDC_LASER_SHUTTER5_CLOSE}, {IDC_LASER_SHUTTER6_OPEN, IDC_LASER_SHUTTER6_CLOSE},
};

// The MIN and MAX labels a channel writes; channels of one group share theirs.
struct RangeLabels {
    int min, max;
};
// Indices 0 to 3 share one label pair and 4 and 5 another, so within a group the channel refreshed
// last decides the numbers shown.
constexpr RangeLabels kRangeLabels[kAotfs] = {
    {IDC_LASER3_MIN, IDC_LASER3_MAX}, {IDC_LASER3_MIN, IDC_LASER3_MAX}, {IDC_LASER3_MIN, IDC_LASER3_MAX},
    {IDC_LASER3_MIN, IDC_LASER3_MAX}, {IDC_LASER4_MIN, IDC_LASER4_MAX}, {IDC_LASER4_MIN, IDC_LASER4_MAX},
    {IDC_LASER2_MIN, IDC_LASER2_MAX}, {IDC_LASER1_MIN, IDC_LASER1_MAX},
};

// Relies on the slider ids, and below the edit ids, being consecutive in channel order;
// `OnCommand` does the reverse subtraction for the edits.
int Slider(int channel) { return IDC_CH1_SLIDER + channel; }
int Edit(int channel) { return IDC_CH1_EDIT + channel; }

void CloseAllShutters(QM5RLaserSettings& q)
{
    for (LaserPositionRecord& s : q.Shutter) s.PositionStatus = 1;
}

// Clears the whole field first so that no tail of a longer old text remains, and copies at most
// `size` - 1 bytes, so a zero always ends the field.
void CopyField(char* field, size_t size, const char* text, size_t count)
{
    std::memset(field, 0, size);
    std::memcpy(field, text, std::min({std::strlen(text), count, size - 1}));
}

}  // namespace

CDlg4LaserSetting::CDlg4LaserSetting(GuiContext& context) : context_(context)
{
    // The callback captures `this`, while `Timer()` hands out shared ownership, so the timer
    // object can outlive the page; that is why the destructor has to stop it.
    timer_ = std::make_shared<ChannelTimer>([this] { EndTimer(); });
}

// The worker goes first: it must not reach the page once it is gone.
CDlg4LaserSetting::~CDlg4LaserSetting() { timer_->Stop(); }

// Touches only the data passed in and no window. The caller already holds the lock, so calling
// anything here that takes it would deadlock.
void CDlg4LaserSetting::WriteAtIssue(int key, CDummyData& data, ChannelTimer* timer)
{
    QM5RLaserSettings& q = data.QM5RLaser;
    switch (key) {
    case 0x21A0:
        CloseAllShutters(q);
        // The control mode follows the optical path only for 1 and 2, the two modes the page has
        // buttons for; other values keep the mode as it was.
        if (q.OpticalPath.PositionStatus == 1 || q.OpticalPath.PositionStatus == 2)
            q.Controller = q.OpticalPath.PositionStatus;
        return;
    case 0x1141:
    case 0x1142:
        if (q.Interlock == 1) CloseAllShutters(q);
        return;
    case 0x21A9:
    case 0x22A9:
        // Light path 1 forces the interlock on, the same rule that `ApplyLightPathRule` applies to
        // the buttons.
        if (data.LightPath.PositionStatus == 1) {
            q.Interlock = 1;
            CloseAllShutters(q);
        }
        return;
    default: break;
    }
    if (key >= 0x26B0 && key <= 0x26B7) {
        // The last digit of the key is the channel index: 0x26B3 addresses `Timer[3]`.
        AotfTimer& t = q.Timer[key - 0x26B0];
        // A time of 0 starts no count; `ShowTimerStart` makes the same test before it changes the
        // powers on screen.
        if (t.Time == 0) return;
        t.Running = 1;
        if (timer) timer->Start(key - 0x26B0, t.Time);
    }
}

// Copies everything under one lock, so the values belong together, and the optical path, when
// asked for, is from the same moment.
QM5RLaserSettings CDlg4LaserSetting::Snapshot(int32_t* opticalPath) const
{
    std::lock_guard<std::mutex> hold(context_.lock);
    if (opticalPath) *opticalPath = context_.data.LightPath.PositionStatus;
    return context_.data.QM5RLaser;
}

LRESULT CDlg4LaserSetting::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    // Set before `InitPage` starts the worker, so that the end of a count finds a window to post
    // to.
    timerTarget_ = m_hWnd;
    InitPage();
    return TRUE;
}

void CDlg4LaserSetting::InitPage()
{
    for (bool& g : guards_) g = false;
    if (context_.font) {
        for (int i = 0; i < kAotfs; ++i) GetDlgItem(Edit(i)).SetFont(context_.font, TRUE);
        for (int id : {IDC_LASER_VERSION, IDC_LASER_PROGRAM_NAME, IDC_TIMER_CHANNEL_HEAD, IDC_TIMER_AOTF_HEAD,
                       IDC_TIMER_TIME_HEAD, IDC_TIMER_LIST})
            GetDlgItem(id).SetFont(context_.font, TRUE);
    }
    int32_t opticalPath = 0;
    QM5RLaserSettings q = Snapshot(&opticalPath);
    // A click both checks the radio and stores the value through `OnClick`; a mode outside 1 and 2
    // leaves both buttons alone.
    if (q.Controller == 1 || q.Controller == 2) ClickButton(kControllerIds[q.Controller - 1]);
    ApplyInterlockRule(q.Interlock);
    ApplyLightPathRule(opticalPath);
    if (q.DeviceType >= 0 && q.DeviceType <= 2) ClickButton(kTypeIds[q.DeviceType]);
    // The interlock and light path rules may just have closed shutters in the state, so it is read
    // again. With the older copy, a shutter stored as 0 while the interlock is 1 would be closed
    // by the rule and then clicked open again.
    q = Snapshot();
    for (int i = 0; i < kLaserShutters; ++i)
        ClickButton(kShutterIds[i][q.Shutter[i].PositionStatus == 0 ? 0 : 1]);
    for (int i = 0; i < kAotfs; ++i) RefreshChannel(i);
    FillTimerList();
    q = Snapshot();
    // `strnlen` keeps the read inside the field even when no zero ends it.
    SetDlgItemText(IDC_LASER_VERSION, std::string(q.Version, strnlen(q.Version, sizeof q.Version)).c_str());
    SetDlgItemText(IDC_LASER_PROGRAM_NAME, std::string(q.ProgramName, strnlen(q.ProgramName, sizeof q.ProgramName)).c_str());
    timer_->StartWorker();
}

void CDlg4LaserSetting::ApplyInterlockRule(int32_t interlock)
{
    if (interlock == 0) {
        if (::IsWindowEnabled(GetDlgItem(IDC_INTERLOCK_DISABLE))) ClickButton(IDC_INTERLOCK_DISABLE);
    } else if (interlock == 1) {
        if (::IsWindowEnabled(GetDlgItem(IDC_INTERLOCK_ENABLE))) ClickButton(IDC_INTERLOCK_ENABLE);
        // The click on the enable button already closes the shutters through `OnClick`; this loop
        // also covers the case where that button is disabled and was not clicked.
        for (const auto& s : kShutterIds) ClickButton(s[1]);
    }
}

// With path 1 the interlock is switched on by a click, which stores it and closes the shutters,
// and the button that would switch it off is then disabled. Any other path only enables that
// button again and leaves the interlock as it is.
void CDlg4LaserSetting::ApplyLightPathRule(int32_t opticalPath)
{
    if (opticalPath == 1) {
        ClickButton(IDC_INTERLOCK_ENABLE);
        GetDlgItem(IDC_INTERLOCK_DISABLE).EnableWindow(FALSE);
    } else {
        GetDlgItem(IDC_INTERLOCK_DISABLE).EnableWindow(TRUE);
    }
}

// Sends the mouse messages instead of posting them, so the button's BN_CLICKED has passed through
// `OnCommand` and `OnClick` before this returns. The caller must not hold `context_.lock`, because
// `OnClick` takes it.
void CDlg4LaserSetting::ClickButton(int id)
{
    CGuiWindow button = GetDlgItem(id);
    button.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, 0);
    button.SendMessage(WM_LBUTTONUP, 0, 0);
}

// Unlike `ClickButton`, this sets the check marks without a BN_CLICKED, so nothing is stored. An
// index outside the range clears all the buttons.
void CDlg4LaserSetting::CheckOne(const int* ids, int count, int index)
{
    for (int i = 0; i < count; ++i) CheckDlgButton(ids[i], i == index ? BST_CHECKED : BST_UNCHECKED);
}

LRESULT CDlg4LaserSetting::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled)
{
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (code == EN_KILLFOCUS) {
        // Edits are checked when they lose the focus, not while the user types, so a half-typed
        // number raises no message.
        if (id >= IDC_CH1_EDIT && id < IDC_CH1_EDIT + kAotfs) CheckPower(id - IDC_CH1_EDIT);
        else if (id == IDC_LASER_VERSION) CheckVersion();
        else if (id == IDC_LASER_PROGRAM_NAME) CheckProgramName();
        else handled = FALSE;
    } else if (code == BN_CLICKED) {
        OnClick(id);
    } else {
        handled = FALSE;
    }
    return 0;
}

void CDlg4LaserSetting::OnClick(int id)
{
    // The lock lasts only for the one assignment. It has to be free again before the shutter
    // clicks below, which re-enter this method and lock it themselves.
    auto store = [&](auto apply) {
        std::lock_guard<std::mutex> hold(context_.lock);
        apply(context_.data.QM5RLaser);
    };
    switch (id) {
    case IDC_USB: store([](QM5RLaserSettings& q) { q.Controller = 1; }); break;
    case IDC_ANALOG: store([](QM5RLaserSettings& q) { q.Controller = 2; }); break;
    case IDC_SINGLE: store([](QM5RLaserSettings& q) { q.DeviceType = 0; }); break;
    case IDC_TYPE_100_0: store([](QM5RLaserSettings& q) { q.DeviceType = 1; }); break;
    case IDC_TYPE_50_50: store([](QM5RLaserSettings& q) { q.DeviceType = 2; }); break;
    case IDC_INTERLOCK_DISABLE: store([](QM5RLaserSettings& q) { q.Interlock = 0; }); break;
    case IDC_INTERLOCK_ENABLE:
        store([](QM5RLaserSettings& q) { q.Interlock = 1; });
        // Each click comes back here with a close id and stores `PositionStatus` 1 for that
        // shutter.
        for (const auto& s : kShutterIds) ClickButton(s[1]);
        break;
    case IDC_MULTI_AR:
    case IDC_LINE_488:
    case IDC_LINE_561:
    case IDC_LINE_543: ApplyLineRule(); break;
    case IDC_LASER_SAVE: OnSave(); break;
    case IDOK:
    case IDCANCEL: break;  // Enter and Esc do nothing
    default:
        // The table gives both the shutter and the value: IDC_LASER_SHUTTER3_CLOSE matches at `i`
        // = 2, `side` = 1, so `Shutter[2]` becomes 1.
        for (int i = 0; i < kLaserShutters; ++i)
            for (int side = 0; side < 2; ++side)
                if (id == kShutterIds[i][side]) store([&](QM5RLaserSettings& q) { q.Shutter[i].PositionStatus = side; });
        break;
    }
    // The workers sleep while idle: the status pages they build must see the change.
    if (context_.engine && id != IDC_LASER_SAVE) context_.engine->WakeWorkers();
}

// Changes only which controls are enabled; the chosen lines are not written to the state.
void CDlg4LaserSetting::ApplyLineRule()
{
    const bool line488 = IsDlgButtonChecked(IDC_LINE_488) == BST_CHECKED;
    if (IsDlgButtonChecked(IDC_MULTI_AR) == BST_CHECKED && !line488) {
        for (int i = 0; i < 4; ++i) {
            GetDlgItem(Slider(i)).EnableWindow(TRUE);
            GetDlgItem(Edit(i)).EnableWindow(TRUE);
        }
    } else {
        // Index 2 is left out, so the third channel keeps whatever enabled state it had.
        for (int i : {0, 1, 3}) {
            GetDlgItem(Slider(i)).EnableWindow(FALSE);
            GetDlgItem(Edit(i)).EnableWindow(FALSE);
        }
    }
    const bool line561 = IsDlgButtonChecked(IDC_LINE_561) == BST_CHECKED;
    const bool line543 = IsDlgButtonChecked(IDC_LINE_543) == BST_CHECKED;
    if (line561 || line543) {
        GetDlgItem(Slider(4)).EnableWindow(line543 ? TRUE : FALSE);
        GetDlgItem(Edit(4)).EnableWindow(line543 ? TRUE : FALSE);
        GetDlgItem(Slider(5)).EnableWindow(line561 ? TRUE : FALSE);
        GetDlgItem(Edit(5)).EnableWindow(line561 ? TRUE : FALSE);
    }
}

LRESULT CDlg4LaserSetting::OnScroll(UINT, WPARAM, LPARAM control, BOOL& handled)
{
    for (int i = 0; i < kAotfs; ++i) {
        if (reinterpret_cast<HWND>(control) != GetDlgItem(Slider(i))) continue;
        // Read from the slider itself, because WM_HSCROLL carries a position only for the thumb
        // codes, not for arrow keys or clicks on the track.
        const auto position = int32_t(GetDlgItem(Slider(i)).SendMessage(TBM_GETPOS));
        {
            std::lock_guard<std::mutex> hold(context_.lock);
            context_.data.QM5RLaser.Aotf[i].PositionStatus = position;
        }
        char text[16];
        std::snprintf(text, sizeof text, "%d", position);
        SetDlgItemText(Edit(i), text);
        if (context_.engine) context_.engine->WakeWorkers();
        return 0;
    }
    handled = FALSE;
    return 0;
}

void CDlg4LaserSetting::RefreshPage(int key)
{
    // A refresh may arrive while the page has no window; the state is already written and
    // `InitPage` shows it later.
    if (!m_hWnd) return;
    if (key == 0x1140 || key == 0x1141 || key == 0x1142 || key == 0x1143 || (key >= 0x21A0 && key <= 0x21A7) ||
        key == 0x21A9 || key == 0x22A9) {
        ShowRadios();
        return;
    }
    // A relative power change shows as the absolute one does.
    if ((key >= 0x21B0 && key <= 0x21B7) || (key >= 0x22B0 && key <= 0x22B7)) {
        // The last digit selects the channel, so 0x21B5 and 0x22B5 both refresh index 5. In
        // control mode 2 a power command leaves the channel's controls untouched.
        if (Snapshot().Controller != 2) RefreshChannel(key & 0x0F);
        return;
    }
    if (key >= 0x26B0 && key <= 0x26B7) ShowTimerStart(key - 0x26B0);
}

// Values outside the known range leave their radios unchanged. The light path only enables or
// disables the interlock's off button here; the interlock value itself comes from the state.
void CDlg4LaserSetting::ShowRadios()
{
    int32_t opticalPath = 0;
    const QM5RLaserSettings q = Snapshot(&opticalPath);
    if (q.Controller == 1 || q.Controller == 2) CheckOne(kControllerIds, 2, q.Controller - 1);
    if (q.DeviceType >= 0 && q.DeviceType <= 2) CheckOne(kTypeIds, 3, q.DeviceType);
    if (q.Interlock == 0 || q.Interlock == 1) CheckOne(kInterlockIds, 2, q.Interlock);
    GetDlgItem(IDC_INTERLOCK_DISABLE).EnableWindow(opticalPath == 1 ? FALSE : TRUE);
    for (int i = 0; i < kLaserShutters; ++i) CheckOne(kShutterIds[i], 2, q.Shutter[i].PositionStatus == 0 ? 0 : 1);
}

void CDlg4LaserSetting::RefreshChannel(int channel)
{
    const QM5RLaserSettings q = Snapshot();
    const AotfRecord& a = q.Aotf[channel];
    char text[16];
    std::snprintf(text, sizeof text, "%d", a.Min);
    SetDlgItemText(kRangeLabels[channel].min, text);
    std::snprintf(text, sizeof text, "%d", a.Max);
    SetDlgItemText(kRangeLabels[channel].max, text);
    // A channel that is not installed still writes its range labels above, but its controls are
    // disabled and its edit emptied.
    if (q.Installed.Aotf[channel] != 1) {
        GetDlgItem(Edit(channel)).EnableWindow(FALSE);
        GetDlgItem(Slider(channel)).EnableWindow(FALSE);
        SetDlgItemText(Edit(channel), "");
        return;
    }
    // The range has to be set before the position, since a trackbar limits a position to its
    // current range.
    GetDlgItem(Slider(channel)).SendMessage(TBM_SETRANGEMIN, FALSE, LPARAM(int16_t(a.Min)));
    GetDlgItem(Slider(channel)).SendMessage(TBM_SETRANGEMAX, TRUE, LPARAM(int16_t(a.Max)));
    // `ActiveChannel` counts from 1, with 0 for no count. While index 2 counts it returns 3, so a
    // refresh of index 5 leaves the 0 that `ShowTimerStart` put there.
    const int active = timer_->ActiveChannel();
    if (active == 0 || active == channel + 1) ShowChannel(channel, a.PositionStatus);
}

// Display only: neither message leads to a handler that stores, so a temporary value can be shown
// without changing the channel's power.
void CDlg4LaserSetting::ShowChannel(int channel, int32_t power)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", power);
    SetDlgItemText(Edit(channel), text);
    GetDlgItem(Slider(channel)).SendMessage(TBM_SETPOS, TRUE, LPARAM(power));
}

void CDlg4LaserSetting::ShowTimerStart(int channel)
{
    // Filled before the early returns, so a timer set to time 0 also appears in the list.
    FillTimerList();
    const QM5RLaserSettings q = Snapshot();
    if (q.Timer[channel].Time == 0) return;
    // A count that already ran out shows the powers again.
    if (timer_->ActiveChannel() != channel + 1) {
        ShowStatePowers();
        return;
    }
    // The counting channel shows its timer value and the other installed ones 0, on screen only.
    // The stored powers stay and return with `ShowStatePowers`.
    for (int i = 0; i < kAotfs; ++i)
        if (q.Installed.Aotf[i] == 1) ShowChannel(i, i == channel ? q.Timer[channel].Value : 0);
}

void CDlg4LaserSetting::ShowStatePowers()
{
    const QM5RLaserSettings q = Snapshot();
    for (int i = 0; i < kAotfs; ++i)
        if (q.Installed.Aotf[i] == 1) ShowChannel(i, q.Aotf[i].PositionStatus);
}

// Worker thread. The powers were never changed by the timer, so none is written back: a power
// typed or commanded meanwhile stays.
void CDlg4LaserSetting::EndTimer()
{
    {
        std::lock_guard<std::mutex> hold(context_.lock);
        // A timer command that came in meanwhile keeps its flag.
        if (timer_->ActiveChannel() == 0)
            for (AotfTimer& t : context_.data.QM5RLaser.Timer) t.Running = 0;
    }
    if (context_.engine) context_.engine->WakeWorkers();
    // Posting returns at once, so the worker never waits for the window thread, and the controls
    // are updated on that thread alone.
    if (HWND page = timerTarget_.load()) ::PostMessageA(page, kTimerEndMessage, 0, 0);
}

LRESULT CDlg4LaserSetting::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled)
{
    // From here on `EndTimer` has no window to post to; `handled` stays FALSE so that the normal
    // destroy handling still runs.
    timerTarget_ = nullptr;
    handled = FALSE;
    return 0;
}

LRESULT CDlg4LaserSetting::OnTimerEnd(UINT, WPARAM, LPARAM, BOOL&)
{
    // Another count may have started between the post and this call; its display must then stay.
    if (timer_->ActiveChannel() == 0) ShowStatePowers();
    return 0;
}

void CDlg4LaserSetting::FillTimerList()
{
    const QM5RLaserSettings q = Snapshot();
    CGuiWindow list = GetDlgItem(IDC_TIMER_LIST);
    list.SendMessage(LB_RESETCONTENT);
    for (int k = 0; k < kAotfs; ++k) {
        // Rows have fixed columns: the number at 0, the value at 14 and the time at 28, where five
        // digits end exactly at 33. Value 50 and time 300 on index 1 give "2", "0050" and "00300".
        std::string row(33, ' ');
        char field[16];
        auto put = [&](size_t column, const char* text) {
            // Characters past the end of the row are dropped, so a longer number cannot write
            // outside the string.
            for (size_t i = 0; text[i] != '\0' && column + i < row.size(); ++i) row[column + i] = text[i];
        };
        std::snprintf(field, sizeof field, "%1d", k + 1);
        put(0, field);
        std::snprintf(field, sizeof field, "%04d", q.Timer[k].Value);
        put(14, field);
        std::snprintf(field, sizeof field, "%05d", q.Timer[k].Time);
        put(28, field);
        const auto index = list.SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.c_str()));
        list.SendMessage(LB_SETITEMDATA, WPARAM(index), LPARAM(k));
    }
}

// Texts longer than five characters are refused whole: judging only their head would store a
// value the user did not type.
void CDlg4LaserSetting::CheckPower(int channel)
{
    if (guards_[channel]) return;
    // Guards all channels but this one: the message box and `SetFocus` below move the focus, and
    // another power edit losing it would start a check of its own.
    for (int i = 0; i < kAotfs; ++i) guards_[i] = i != channel;
    char text[16] = {};
    GetDlgItemText(Edit(channel), text, sizeof text);
    bool ok = true;
    int32_t value = 0;
    // A disabled edit is not judged, since that of a channel not installed is empty and would fail
    // the length test.
    if (::IsWindowEnabled(GetDlgItem(Edit(channel)))) {
        const size_t length = std::strlen(text);
        ok = length >= 1 && length <= 5 && CCommonProcess::CheckNumberText(text, 1) == 0;
        if (ok) {
            value = int32_t(kp::text::ReadCLong(text, 10));
            std::lock_guard<std::mutex> hold(context_.lock);
            // Limits are compared and the value stored under the same lock, so the engine cannot
            // change the range in between. Both ends are allowed: with limits 0 and 1000, 1000 is
            // stored and 1001 refused.
            const AotfRecord& a = context_.data.QM5RLaser.Aotf[channel];
            ok = value >= a.Min && value <= a.Max;
            if (ok) context_.data.QM5RLaser.Aotf[channel].PositionStatus = value;
        }
        if (ok) {
            GetDlgItem(Slider(channel)).SendMessage(TBM_SETPOS, TRUE, LPARAM(value));
            if (context_.engine) context_.engine->WakeWorkers();
        } else {
            // Shown after the lock is released, because a message box keeps dispatching messages
            // to handlers that may need it. The state keeps its former power.
            MessageBoxA(m_hWnd, kPowerMessage, kLaserNormalCaption, MB_OK | MB_ICONERROR);
            GetDlgItem(Edit(channel)).SetFocus();
        }
    }
    for (bool& g : guards_) g = false;
}

void CDlg4LaserSetting::CheckVersion()
{
    // The message box and `SetFocus` can cause a further focus loss; the flag makes such a nested
    // call return at once.
    if (checkingVersion_) return;
    checkingVersion_ = true;
    char text[8] = {};
    // Reads up to seven characters, one more than allowed, so that an overlong text is noticed
    // instead of silently cut to six.
    GetDlgItemText(IDC_LASER_VERSION, text, 8);
    if (std::strlen(text) < 7) {
        std::lock_guard<std::mutex> hold(context_.lock);
        QM5RLaserSettings& q = context_.data.QM5RLaser;
        CopyField(q.Version, sizeof q.Version, text, 6);
    } else {
        MessageBoxA(m_hWnd, "Please input data within 0-6 characters.", kLaserNormalCaption, MB_OK | MB_ICONINFORMATION);
        GetDlgItem(IDC_LASER_VERSION).SetFocus();
    }
    checkingVersion_ = false;
}

void CDlg4LaserSetting::CheckProgramName()
{
    if (checkingName_) return;
    checkingName_ = true;
    char text[10] = {};
    // Nine characters can be read, so a ninth is seen and refused. A valid name is not stored
    // here; `OnSave` does that.
    GetDlgItemText(IDC_LASER_PROGRAM_NAME, text, 10);
    if (std::strlen(text) > 8) {
        MessageBoxA(m_hWnd, "Please input data within 0-8 characters.", kLaserNormalCaption, MB_OK | MB_ICONINFORMATION);
        GetDlgItem(IDC_LASER_PROGRAM_NAME).SetFocus();
    }
    checkingName_ = false;
}

// Copies only the two texts, since buttons, sliders and power edits write the state as they are
// used. The limits 7 and 9 include the closing zero and so cut the texts to six and eight
// characters.
void CDlg4LaserSetting::OnSave()
{
    char version[8] = {};
    char name[10] = {};
    GetDlgItemText(IDC_LASER_VERSION, version, 7);
    GetDlgItemText(IDC_LASER_PROGRAM_NAME, name, 9);
    {
        std::lock_guard<std::mutex> hold(context_.lock);
        QM5RLaserSettings& q = context_.data.QM5RLaser;
        CopyField(q.Version, sizeof q.Version, version, 6);
        CopyField(q.ProgramName, sizeof q.ProgramName, name, 8);
    }
    MessageBoxA(m_hWnd, "Laser settings have been saved.", kLaserNormalCaption, MB_OK | MB_ICONINFORMATION);
}
