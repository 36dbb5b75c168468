// Tab 302 of the Dummy Setting window, "Version" (dialog 208): the version, checksum and program
// name each simulated controller CPU reports.
#pragma once

#include "simulator/gui/dialog_templates.h"
#include "simulator/gui/pages/dmyset_list_page.h"

// Joins a dialog window with the shared list page: the window starts through InitList, and the
// overrides supply what is particular to version records.
class CDlgDmysetVersion : public CDialogImpl<CDlgDmysetVersion>, public CDmysetListPage {
public:
    enum { IDD = qxgui::kDlgDmysetVersion };

    explicit CDlgDmysetVersion(GuiContext& context);
    ~CDlgDmysetVersion() override = default;

    HWND CreatePage(HWND parent) override { return Create(parent); }
    HWND PageWindow() const override { return m_hWnd; }
    // On failure it shows a message, moves the focus to the failing field and returns false.
    bool CheckFields() override;

    BEGIN_MSG_MAP(CDlgDmysetVersion)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    END_MSG_MAP()

protected:
    std::vector<std::string> BuildLines(const CDummyData& data) const override;
    // Ignores a row outside the firmware records.
    void StoreLine(CDummyData& data, int row, const std::string& line) const override;
    // Expects the fields in layout order: version, checksum, program name.
    bool FieldsDiffer(const CDummyData& data, int row, const std::vector<std::string>& fields) const override;

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) { return InitList(); }
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled);
};
