// Page 501 of the laser unit window, "NormalControl" (dialog 402): control mode, device type,
// interlock, six shutters, eight channel powers, the channel timers, version and program name.
//
// The engine's refresh keys reach the page twice: on the engine's thread, with its lock held,
// `WriteAtIssue` writes what the page's radios would write (interlock, closed shutters), so a
// later command is never undone; the window thread then only shows the state (`RefreshPage`).
#pragma once

#include <atomic>
#include <memory>

#include "simulator/gui/dialog_templates.h"
#include "simulator/gui/gui_context.h"
#include "simulator/gui/pages/channel_timer.h"
#include "simulator/gui/pages/simulator_page.h"

class CDlg4LaserSetting : public CDialogImpl<CDlg4LaserSetting>, public SimulatorPage {
public:
    enum { IDD = qxgui::kDlg4LaserSetting };

    explicit CDlg4LaserSetting(GuiContext& context);
    ~CDlg4LaserSetting() override;

    HWND CreatePage(HWND parent) override { return Create(parent); }
    HWND PageWindow() const override { return m_hWnd; }
    // Window thread: shows what the key changed.
    void RefreshPage(int key) override;
    void InitPage();

    // Engine thread, its lock held.
    static void WriteAtIssue(int key, CDummyData& data, ChannelTimer* timer);
    std::shared_ptr<ChannelTimer> Timer() const { return timer_; }

    BEGIN_MSG_MAP(CDlg4LaserSetting)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
        MESSAGE_HANDLER(WM_HSCROLL, OnScroll)
        MESSAGE_HANDLER(kTimerEndMessage, OnTimerEnd)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    END_MSG_MAP()

    static constexpr UINT kTimerEndMessage = WM_USER + 0x402;

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled);
    LRESULT OnScroll(UINT, WPARAM, LPARAM control, BOOL&);
    LRESULT OnTimerEnd(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
    void OnClick(int id);
    void ClickButton(int id);
    void CheckOne(const int* ids, int count, int index);
    void ApplyInterlockRule(int32_t interlock);
    void ApplyLightPathRule(int32_t opticalPath);
    void ApplyLineRule();
    // Shows the radios from the state, without clicks.
    void ShowRadios();
    void RefreshChannel(int channel);
    void ShowChannel(int channel, int32_t power);
    void ShowTimerStart(int channel);
    void ShowStatePowers();
    void FillTimerList();
    void CheckPower(int channel);
    void CheckVersion();
    void CheckProgramName();
    void OnSave();
    QM5RLaserSettings Snapshot(int32_t* opticalPath = nullptr) const;
    void EndTimer();

    GuiContext& context_;
    std::shared_ptr<ChannelTimer> timer_;
    std::atomic<HWND> timerTarget_{nullptr};  // where the worker posts the end of a count
    bool guards_[8] = {};
    bool checkingVersion_ = false;
    bool checkingName_ = false;
};
