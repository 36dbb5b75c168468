// Tab 301 of the Dummy Setting window, "System" (dialog 222): whether the microscope window opens
// at load, the device type and USB state the simulated controller reports, and the status event
// timing. The controls are the working values; "Save" stores them once they pass the check.
#pragma once

#include "simulator/gui/dialog_templates.h"
#include "simulator/gui/gui_context.h"
#include "simulator/gui/pages/simulator_page.h"

class CDlgDmysetSystem : public CDialogImpl<CDlgDmysetSystem>, public SimulatorPage {
public:
    enum { IDD = qxgui::kDlgDmysetSystem };

    explicit CDlgDmysetSystem(GuiContext& context) : context_(context) {}
    ~CDlgDmysetSystem() override = default;

    HWND CreatePage(HWND parent) override { return Create(parent); }
    HWND PageWindow() const override { return m_hWnd; }
    int IsChanged() override;
    // Stores nothing when the check fails (its message has then been shown).
    void SaveSettings() override;
    // False after the first failing field's message, with the focus moved there.
    bool CheckFields();

    BEGIN_MSG_MAP(CDlgDmysetSystem)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    END_MSG_MAP()

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled);
    bool CheckGuarded();
    bool Fail(int id, const char* message);

    GuiContext& context_;
    bool guards_[4] = {};
    bool saved_ = false;
};
