// Tab 304 of the Dummy Setting window, "Error" (dialog 210): per simulated command, the probability
// of a simulated error, which error it is and its value.
#pragma once

#include "simulator/gui/dialog_templates.h"
#include "simulator/gui/pages/dmyset_list_page.h"

class CDlgDmysetError : public CDialogImpl<CDlgDmysetError>, public CDmysetListPage {
public:
    enum { IDD = qxgui::kDlgDmysetError };

    explicit CDlgDmysetError(GuiContext& context);
    ~CDlgDmysetError() override = default;

    HWND CreatePage(HWND parent) override { return Create(parent); }
    HWND PageWindow() const override { return m_hWnd; }
    bool CheckFields() override;

    BEGIN_MSG_MAP(CDlgDmysetError)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    END_MSG_MAP()

protected:
    std::vector<std::string> BuildLines(const CDummyData& data) const override;
    void StoreLine(CDummyData& data, int row, const std::string& line) const override;
    bool FieldsDiffer(const CDummyData& data, int row, const std::vector<std::string>& fields) const override;
    std::vector<ListColumn> ClearedColumns() const override;

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) { return InitList(); }
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled);
};
