// Tab 305 of the Dummy Setting window, "Error Code" (dialog 211): the code each of the eleven
// simulated errors answers with.
#pragma once

#include "simulator/gui/dialog_templates.h"
#include "simulator/gui/pages/dmyset_list_page.h"

// Joins an ATL dialog window with the list logic of CDmysetListPage. The base runs the list and
// calls back here for what differs per table: line format, check, parse and comparison.
class CDlgDmysetErrorCode : public CDialogImpl<CDlgDmysetErrorCode>, public CDmysetListPage {
public:
    enum { IDD = qxgui::kDlgDmysetErrorCode };

    explicit CDlgDmysetErrorCode(GuiContext& context);
    ~CDlgDmysetErrorCode() override = default;

    HWND CreatePage(HWND parent) override { return Create(parent); }
    // CDmysetListPage reaches the list and the fields through this handle, so it must be the
    // window that holds them.
    HWND PageWindow() const override { return m_hWnd; }
    bool CheckFields() override;

    BEGIN_MSG_MAP(CDlgDmysetErrorCode)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    END_MSG_MAP()

protected:
    std::vector<std::string> BuildLines(const CDummyData& data) const override;
    void StoreLine(CDummyData& data, int row, const std::string& line) const override;
    bool FieldsDiffer(const CDummyData& data, int row, const std::vector<std::string>& fields) const override;
    std::vector<ListColumn> ClearedColumns() const override;

private:
    // InitList returns TRUE, which lets Windows set the initial keyboard focus.
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) { return InitList(); }
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled);
};
