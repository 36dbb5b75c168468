// What the four list tabs of the Dummy Setting window share: a list box of fixed-column lines,
// one per table row (item data = row index), the selected line's columns in edit fields, a check
// when a field is left that rewrites the selected line, and "Save" parsing every line back into
// the state. Each page names its columns and supplies the check, the parse and the comparison.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "simulator/gui/gui_context.h"
#include "simulator/gui/pages/simulator_page.h"

struct ListColumn {
    int id;      // the field that shows the column
    int column;  // first character in the line
    int width;   // characters the field puts into the line
};

struct ListLayout {
    int list;
    int length;  // line length
    std::vector<ListColumn> shown;  // read-only fields
    std::vector<ListColumn> edits;  // editable fields, in check order
    int saveButton;
    bool guarded;         // leaving a field is guarded against re-entry
    bool focusesOffender; // the check itself moves the focus to the failing field
    UINT noLineIcon;      // icon of "The list data can't be read."
    const char* savedMessage;
};

class CDmysetListPage : public SimulatorPage {
public:
    int IsChanged() override;
    // False after the first failing field's message.
    virtual bool CheckFields() = 0;
    void SaveSettings() override;

    // Shared handlers, called from the page's message map.
    LRESULT InitList();
    // True when handled.
    virtual bool Command(int id, UINT code);

protected:
    CDmysetListPage(GuiContext& context, ListLayout layout) : context_(context), layout_(std::move(layout)) {}

    // The lines of the stored table (the engine's lock is held).
    virtual std::vector<std::string> BuildLines(const CDummyData& data) const = 0;
    // Line `row` into row `row` of the state (the engine's lock is held).
    virtual void StoreLine(CDummyData& data, int row, const std::string& line) const = 0;
    // The fields as the comparison reads them (before the lock is taken).
    virtual std::vector<std::string> ReadFields() const;
    // True when `fields` differ from the stored row (the engine's lock is held).
    virtual bool FieldsDiffer(const CDummyData& data, int row, const std::vector<std::string>& fields) const = 0;
    // After a line was shown in the fields.
    virtual void OnShown(const std::string&) {}
    // Puts the fields' texts at their columns of `line` (a copy of the selected line).
    virtual void PutFields(std::string& line);
    // Clear: the columns and fields it sets to "0"; none means the page has no Clear.
    virtual std::vector<ListColumn> ClearedColumns() const { return {}; }

    HWND Dialog() const { return PageWindow(); }
    std::string FieldText(int id, int maxChars) const;
    int SelectedLine() const;
    std::string Line(int index) const;
    void ReplaceLine(int index, const std::string& line);
    void ShowRow(int index);
    bool CheckGuarded();
    // Rewrites the selected line from the fields ("The list data can't be read." without one).
    void RewriteSelected();
    static std::string Column(const std::string& line, int column, int width);
    static void Put(std::string& line, int column, int width, const std::string& text);
    static std::string Blank(int length) { return std::string(size_t(length), ' '); }

    GuiContext& context_;
    ListLayout layout_;
    std::vector<bool> guards_;
};

// A list tab's dialog: template `Idd` and the message map every list tab shares.
template <int Idd>
class CDmysetListDialog : public CDialogImpl<CDmysetListDialog<Idd>>, public CDmysetListPage {
public:
    enum { IDD = Idd };

    HWND CreatePage(HWND parent) override { return this->Create(parent); }
    HWND PageWindow() const override { return this->m_hWnd; }

    BEGIN_MSG_MAP(CDmysetListDialog)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    END_MSG_MAP()

protected:
    CDmysetListDialog(GuiContext& context, ListLayout layout) : CDmysetListPage(context, std::move(layout)) {}

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) { return InitList(); }
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled)
    {
        if (!Command(LOWORD(wParam), HIWORD(wParam))) handled = FALSE;
        return 0;
    }
};
