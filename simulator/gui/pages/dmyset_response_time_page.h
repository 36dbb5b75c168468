// Tab 303 of the Dummy Setting window, "Response Time" (dialog 209): per simulated command, the
// longest and shortest reply delay and whether it counts.
#pragma once

#include "simulator/gui/dialog_templates.h"
#include "simulator/gui/pages/dmyset_list_page.h"

// Joins a dialog window with the shared list page: the window starts through InitList, and the
// overrides supply what is particular to command rows.
class CDlgDmysetResponseTime : public CDialogImpl<CDlgDmysetResponseTime>, public CDmysetListPage {
public:
    enum { IDD = qxgui::kDlgDmysetResponseTime };

    explicit CDlgDmysetResponseTime(GuiContext& context);
    ~CDlgDmysetResponseTime() override = default;

    HWND CreatePage(HWND parent) override { return Create(parent); }
    HWND PageWindow() const override { return m_hWnd; }
    // False once a message box has named the rule that the typed delays break.
    bool CheckFields() override;

    BEGIN_MSG_MAP(CDlgDmysetResponseTime)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    END_MSG_MAP()

protected:
    std::vector<std::string> BuildLines(const CDummyData& data) const override;
    void StoreLine(CDummyData& data, int row, const std::string& line) const override;
    // Expects the fields in the order ReadFields gives: maximum, minimum, then the count flag as 1
    // or 0. A row out of range counts as unchanged.
    bool FieldsDiffer(const CDummyData& data, int row, const std::vector<std::string>& fields) const override;
    std::vector<std::string> ReadFields() const override;
    void PutFields(std::string& line) override;
    void OnShown(const std::string& line) override;

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) { return InitList(); }
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled);
};
