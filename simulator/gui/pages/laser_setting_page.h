// Page 106, "3Laser" (dialog 225): the three-laser unit's connection, eyepiece shutter, switch
// and shutters act at once on the simulator state; version and program name are stored by
// "Save" or by the main window's save question.
#pragma once

#include "simulator/gui/dialog_templates.h"
#include "simulator/gui/gui_context.h"
#include "simulator/gui/pages/simulator_page.h"

class CDlgLaserSetting : public CDialogImpl<CDlgLaserSetting>, public SimulatorPage {
public:
    enum { IDD = qxgui::kDlgLaserSetting };

    explicit CDlgLaserSetting(GuiContext& context) : context_(context) {}
    ~CDlgLaserSetting() override = default;

    HWND CreatePage(HWND parent) override { return Create(parent); }
    HWND PageWindow() const override { return m_hWnd; }
    int IsChanged() override;
    // Stores each text that passes its check; returns the id of the first edit that fails, else 0.
    void SaveSettings() override { SaveTexts(); }
    int SaveTexts();
    // 1 a shutter was opened by command, 2 the shutters were closed, 3 an open time was set,
    // 4 the switch was set.
    void RefreshPage(int kind) override;

    BEGIN_MSG_MAP(CDlgLaserSetting)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    END_MSG_MAP()

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled);
    void OnClick(int id);
    void OnSave();
    void OpenShutterExclusive(int shutter);
    // A click as a person's: press and release at 0,0, so the button's own handler runs.
    void ClickButton(int id);
    void SetRadioPair(int first, int second, int32_t value);
    int32_t GetRadioPair(int first, int second) const;
    void EnableShutterButtons(bool enable);
    // Checks the edit's text when it loses the focus; false (after the message) when it fails.
    bool CheckVersion();
    bool CheckProgramName();

    GuiContext& context_;
    bool checkingVersion_ = false;
    bool checkingName_ = false;
};
