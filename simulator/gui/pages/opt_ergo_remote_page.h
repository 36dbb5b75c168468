// Tab 202 of the Operation window, "Ergo&Remote" (dialog 206): the buttons of the simulated
// ergonomic and remote controllers and of the main body as push buttons that perform their
// assigned function on the simulator state at once.
#pragma once

#include "simulator/gui/dialog_templates.h"
#include "simulator/gui/gui_context.h"
#include "simulator/gui/pages/simulator_page.h"

class CDlgOptErgoRemote : public CDialogImpl<CDlgOptErgoRemote>, public SimulatorPage {
public:
    enum { IDD = qxgui::kDlgOptErgoRemote };

    explicit CDlgOptErgoRemote(GuiContext& context) : context_(context) {}
    ~CDlgOptErgoRemote() override = default;

    HWND CreatePage(HWND parent) override { return Create(parent); }
    HWND PageWindow() const override { return m_hWnd; }
    void RefreshPage(int key) override;
    void LoadPage();
    // Performs one function on the state; "Operation failed." when its accessory is absent.
    void RunButtonFunction(int id);
    void ShowModeCaptions(int mode, int id);

    BEGIN_MSG_MAP(CDlgOptErgoRemote)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    END_MSG_MAP()

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled);
    // Runs `id` under the engine's lock; false when its accessory is absent.
    static bool Apply(CDummyData& d, int id, bool& noAnalyzer);
    void Failed();

    GuiContext& context_;
};
