// Tab 201 of the Operation window, "Function" (dialog 205): every simulated accessory operated
// by hand. Each control writes the simulator state directly; refresh keys reload the group that
// shows the device. The page keeps no copy of the state.
#pragma once

#include <functional>
#include <memory>

#include "simulator/gui/dialog_templates.h"
#include "simulator/gui/gui_context.h"
#include "simulator/gui/pages/simulator_page.h"

class CDlgOptFunction : public CDialogImpl<CDlgOptFunction>, public SimulatorPage {
public:
    enum { IDD = qxgui::kDlgOptFunction };

    explicit CDlgOptFunction(GuiContext& context) : context_(context) {}
    ~CDlgOptFunction() override = default;

    HWND CreatePage(HWND parent) override { return Create(parent); }
    HWND PageWindow() const override { return m_hWnd; }
    void RefreshPage(int key) override;
    void LoadPage();
    // 0 when every enabled numeric edit holds a number in range, else 1 after the message.
    int CheckInputs();

    BEGIN_MSG_MAP(CDlgOptFunction)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
        MESSAGE_HANDLER(WM_HSCROLL, OnHScroll)
    END_MSG_MAP()

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled);
    LRESULT OnHScroll(UINT, WPARAM, LPARAM lParam, BOOL&);

    // A copy of the state, taken under the engine's lock.
    std::unique_ptr<CDummyData> Snapshot() const;
    // Runs `f` on the state under the engine's lock, then wakes the engine's workers.
    void Write(const std::function<void(CDummyData&)>& f);

    void LoadOpticalPath();
    void LoadZDrive();
    void ShowZEscape(const CDummyData& d, int32_t flag);
    void EnableZControls(const CDummyData& d);
    void LoadObjectives();
    void LoadFilters();
    void LoadShutters();
    void LoadFiber();
    void LoadWheel(int combo);
    void LoadDiaLamp();
    void LoadPiezo();
    void LoadStage(bool x);
    void LoadLyra(int key);
    void LoadTirf();
    void LoadObservation();

    void OnObjectiveSelected();
    void OnFilter1Selected();
    void OnOpticalPathSelected();
    void OnClicked(int id);
    void OnEditLeft(int index);
    void StoreEdit(int index, int32_t value);
    void ApplyMode(int index);
    void RegisterMode();
    void UpdateObjectiveComboEnabling(const CDummyData& d);

    // A radio shown as a person's click would leave it: checked, its partners cleared, its handler run.
    void SimulatedClick(int id);
    void SetPairWithFocus(int32_t value, int first, int second);
    void SetTrackRange(int bar, int32_t lo, int32_t hi);
    void SetTrack(int bar, int32_t position);
    void SetNumber(int id, int32_t value);
    void Enable(int id, bool enable);
    int Selection(int combo) const;

    GuiContext& context_;
    bool guards_[7] = {};
};
