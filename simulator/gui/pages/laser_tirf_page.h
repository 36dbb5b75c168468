// Page 502 of the laser unit window, "MultiColorTIRF" (dialog 227): enable, mode, VD input,
// DSC logic, the path count and the path table, and imitated camera exposures that step
// through the paths and show the powers each path switches on.
#pragma once

#include <string>

#include "simulator/gui/dialog_templates.h"
#include "simulator/gui/gui_context.h"
#include "simulator/gui/pages/simulator_page.h"

class CDlg4LaserSetting2 : public CDialogImpl<CDlg4LaserSetting2>, public SimulatorPage {
public:
    enum { IDD = qxgui::kDlg4LaserSetting2 };

    explicit CDlg4LaserSetting2(GuiContext& context) : context_(context) {}
    ~CDlg4LaserSetting2() override = default;

    HWND CreatePage(HWND parent) override { return Create(parent); }
    HWND PageWindow() const override { return m_hWnd; }
    // Window thread: shows what the key changed; a refresh never writes a setting back.
    void RefreshPage(int key) override;
    void InitPage();

    BEGIN_MSG_MAP(CDlg4LaserSetting2)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    END_MSG_MAP()

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled);
    void OnClick(int id);
    void ClickButton(int id);
    void ShowPair(int first, int second, bool firstChecked);
    void EnableExposure(bool enable);
    void EnableEditRow(bool enable);
    void EnableRule(int32_t enable, bool byClick);
    void VDInputRule(int32_t vdInput, bool byClick);
    void EndOfSequence();
    void ExposureStart();
    void ExposureStop();
    void ShowPowerTable(int path);
    void ShowPathTable();
    void LoadPathRow(int row);
    void ShowChannelLabel(int channel);
    void OnOK();
    // The checks run as an edit loses the focus; false after the message.
    bool CheckChannelEdit(int channel, bool showMessage = true);
    bool CheckPathCount();
    void SetStatus(int32_t status);
    static std::string Row(int path, const int32_t* values, const char* format);

    GuiContext& context_;
    bool exposing_ = false;
    bool ready_ = true;
    int currentPath_ = 0;
    int takenCount_ = 0;
    int takenMode_ = 0;
    int32_t powers_[16][8] = {};
    bool guards_[9] = {};
};
