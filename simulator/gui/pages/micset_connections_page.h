// Tab 406 of the Microscope Setting window, "Connction" (dialog 217): the two shutters' light
// path and maker, the two cameras' maker and port, filter turret 1's place and the buzzers. The
// controls are the working values; "Save" stores them.
#pragma once

#include "simulator/gui/dialog_templates.h"
#include "simulator/gui/gui_context.h"
#include "simulator/gui/pages/simulator_page.h"

class CDlgMicsetConnections : public CDialogImpl<CDlgMicsetConnections>, public SimulatorPage {
public:
    enum { IDD = qxgui::kDlgMicsetConnections };

    explicit CDlgMicsetConnections(GuiContext& context) : context_(context) {}
    ~CDlgMicsetConnections() override = default;

    HWND CreatePage(HWND parent) override { return Create(parent); }
    HWND PageWindow() const override { return m_hWnd; }
    int IsChanged() override;
    void SaveSettings() override;
    void RefreshPage(int key) override;
    void FillPage();

    BEGIN_MSG_MAP(CDlgMicsetConnections)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    END_MSG_MAP()

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled);
    // True (after the message) when both shutters name one light path other than Disconnect.
    bool CheckShutters();
    void OnShutterTypeChanged(int combo);
    int Selection(int combo) const;

    GuiContext& context_;
};
