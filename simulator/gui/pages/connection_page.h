// Page 101, "Connection" (dialog 202): the main body and hub types and, for every accessory,
// whether it is connected. The page forces, offers or hides the choices that the combination
// of main body and hub allows; "Save" writes them into the simulator state.
#pragma once

#include "simulator/gui/dialog_templates.h"
#include "simulator/gui/gui_context.h"
#include "simulator/gui/pages/simulator_page.h"

class CDlgConnection : public CDialogImpl<CDlgConnection>, public SimulatorPage {
public:
    enum { IDD = qxgui::kDlgConnection };

    explicit CDlgConnection(GuiContext& context) : context_(context) {}
    ~CDlgConnection() override = default;

    HWND CreatePage(HWND parent) override { return Create(parent); }
    HWND PageWindow() const override { return m_hWnd; }
    int IsChanged() override;
    void SaveSettings() override;
    void RefreshPage(int key) override;

    BEGIN_MSG_MAP(CDlgConnection)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    END_MSG_MAP()

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled);
    void InitPage();
    void ApplyConnectionPattern();
    void CountHubBUnits();
    void LimitHubBUnits();
    void KeepFirstTwoHubBUnits();
    // False (after the message) for a combination that cannot be built.
    bool CheckTypes();
    void OnComboChange(int combo);
    void OnAllConnect();
    void OnAllDisconnect();
    void OnSave();

    // Pair helpers: 1 Connect, 0 Disconnect.
    void SetPair(int connect, int disconnect, int32_t value);
    int32_t GetPair(int connect, int disconnect) const;
    void ApplyCapability(int connect, int disconnect, int value);
    bool Checked(int id) const { return IsDlgButtonChecked(id) == BST_CHECKED; }
    bool Enabled(int id) const { return ::IsWindowEnabled(::GetDlgItem(m_hWnd, id)) != FALSE; }
    void Check(int id, bool on) { CheckDlgButton(id, on ? BST_CHECKED : BST_UNCHECKED); }
    int Selection(int combo) const;
    int MainNosepiece() const;

    GuiContext& context_;
    int mainAccepted_ = 0;
    int hubAccepted_ = 0;
    int hubBCount_ = 0;
    int snapshotMain_ = 0;
    int snapshotHub_ = 0;
};
