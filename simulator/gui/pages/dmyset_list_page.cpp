/*
 * Runs a list box whose lines serve as the edit buffer for a table. InitList copies the stored
 * rows into lines, ShowRow spreads the selected line over the fields, and leaving an edit field
 * makes Command check the input and rewrite that line. SaveSettings then parses the lines back
 * into the shared state under context_.lock and wakes the engine. Item data ties a line to its
 * table row, and guards_ keeps focus changes during a check from starting another one.
 */
#include "simulator/gui/pages/dmyset_list_page.h"

#include <cstring>

#include "simulator/engine/command_process.h"
#include "simulator/gui/dialog_templates.h"
#include "simulator/settings/common_process.h"

namespace {
constexpr const char* kDmysetListCaption = "Qx Dummy";
}

std::string CDmysetListPage::FieldText(int id, int maxChars) const
{
    std::vector<char> text(size_t(maxChars) + 1, '\0');
    GetDlgItemTextA(Dialog(), id, text.data(), maxChars + 1);
    return std::string(text.data());
}

int CDmysetListPage::SelectedLine() const
{
    return int(::SendDlgItemMessageA(Dialog(), layout_.list, LB_GETCURSEL, 0, 0));
}

// An invalid index, such as -1 for no selection, gives an empty string because LB_GETTEXTLEN
// answers LB_ERR.
std::string CDmysetListPage::Line(int index) const
{
    const auto length = ::SendDlgItemMessageA(Dialog(), layout_.list, LB_GETTEXTLEN, WPARAM(index), 0);
    if (length < 0) return {};
    std::vector<char> text(size_t(length) + 1, '\0');
    ::SendDlgItemMessageA(Dialog(), layout_.list, LB_GETTEXT, WPARAM(index), reinterpret_cast<LPARAM>(text.data()));
    return std::string(text.data());
}

// A list box has no message to change an item's text, so the line is deleted and inserted again.
// That loses item data and selection, so both are set anew; the index can serve as item data
// because lines and table rows are numbered alike.
void CDmysetListPage::ReplaceLine(int index, const std::string& line)
{
    HWND list = ::GetDlgItem(Dialog(), layout_.list);
    ::SendMessageA(list, LB_DELETESTRING, WPARAM(index), 0);
    ::SendMessageA(list, LB_INSERTSTRING, WPARAM(index), reinterpret_cast<LPARAM>(line.c_str()));
    ::SendMessageA(list, LB_SETITEMDATA, WPARAM(index), LPARAM(index));
    ::SendMessageA(list, LB_SETCURSEL, WPARAM(index), 0);
}

// Trailing blanks are dropped and leading ones stay: " 5 " gives " 5".
std::string CDmysetListPage::Column(const std::string& line, int column, int width)
{
    if (size_t(column) >= line.size()) return {};
    std::string text = line.substr(size_t(column), size_t(width));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Overwrites in place, so later columns keep their position. A text shorter than width leaves the
// old characters behind it.
void CDmysetListPage::Put(std::string& line, int column, int width, const std::string& text)
{
    const size_t n = std::min(text.size(), size_t(width));
    if (line.size() < size_t(column) + n) line.resize(size_t(column) + n, ' ');
    line.replace(size_t(column), n, text, 0, n);
}

void CDmysetListPage::ShowRow(int index)
{
    if (index < 0) return;
    const std::string line = Line(index);
    for (const auto* set : {&layout_.shown, &layout_.edits})
        for (const ListColumn& c : *set) SetDlgItemTextA(Dialog(), c.id, Column(line, c.column, c.width).c_str());
    OnShown(line);
}

LRESULT CDmysetListPage::InitList()
{
    guards_.assign(layout_.edits.size(), false);
    if (context_.font) {
        for (const auto* set : {&layout_.shown, &layout_.edits})
            for (const ListColumn& c : *set) ::SendMessageA(::GetDlgItem(Dialog(), c.id), WM_SETFONT, WPARAM(context_.font), TRUE);
        ::SendMessageA(::GetDlgItem(Dialog(), layout_.list), WM_SETFONT, WPARAM(context_.font), TRUE);
    }
    // The rows are formatted under the lock, and the list box is filled after its release.
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> hold(context_.lock);
        lines = BuildLines(context_.data);
    }
    HWND list = ::GetDlgItem(Dialog(), layout_.list);
    ::SendMessageA(list, LB_RESETCONTENT, 0, 0);
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto index = ::SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(lines[i].c_str()));
        ::SendMessageA(list, LB_SETITEMDATA, WPARAM(index), LPARAM(i));
    }
    ::SendMessageA(list, LB_SETCURSEL, 0, 0);
    // With an empty list the line reads as empty, so this clears the fields.
    ShowRow(0);
    return TRUE;
}

// CheckFields may open a message box or move the focus, which makes an edit field send
// EN_KILLFOCUS. With all guards up, Command ignores that on a guarded page instead of checking
// again.
bool CDmysetListPage::CheckGuarded()
{
    guards_.assign(layout_.edits.size(), true);
    const bool ok = CheckFields();
    guards_.assign(layout_.edits.size(), false);
    return ok;
}

std::vector<std::string> CDmysetListPage::ReadFields() const
{
    std::vector<std::string> fields;
    for (const ListColumn& c : layout_.edits) fields.push_back(FieldText(c.id, c.width + 2));
    return fields;
}

void CDmysetListPage::PutFields(std::string& line)
{
    for (const ListColumn& c : layout_.edits) {
        // Without the blanks, "5" put over "100" would leave "500".
        Put(line, c.column, c.width, Blank(c.width));
        Put(line, c.column, c.width, FieldText(c.id, c.width));
    }
}

void CDmysetListPage::RewriteSelected()
{
    const int index = SelectedLine();
    if (index < 0) {
        MessageBoxA(Dialog(), "The list data can't be read.", kDmysetListCaption, MB_OK | layout_.noLineIcon);
        return;
    }
    std::string line = Blank(layout_.length);
    const std::string old = Line(index);
    for (const ListColumn& c : layout_.shown) Put(line, c.column, c.width, Column(old, c.column, c.width));
    PutFields(line);
    ReplaceLine(index, line);
}

bool CDmysetListPage::Command(int id, UINT code)
{
    // Enter and Esc reach a dialog as IDOK and IDCANCEL; both are taken here and do nothing.
    if (id == IDOK || id == IDCANCEL) return true;
    if (id == layout_.list && code == LBN_SELCHANGE) {
        ShowRow(SelectedLine());
        return true;
    }
    if (code == EN_KILLFOCUS) {
        for (size_t i = 0; i < layout_.edits.size(); ++i) {
            if (layout_.edits[i].id != id) continue;
            if (layout_.guarded) {
                if (guards_[i]) return true;
                // Guards the other fields: with three, leaving the middle one gives true, false,
                // true. The SetFocus below can then take the focus from a neighbour without
                // starting its check.
                for (size_t j = 0; j < guards_.size(); ++j) guards_[j] = j != i;
            }
            if (!CheckFields()) {
                if (!layout_.focusesOffender) ::SetFocus(::GetDlgItem(Dialog(), id));
            }
            else
                RewriteSelected();
            guards_.assign(layout_.edits.size(), false);
            return true;
        }
        return false;
    }
    if (code == BN_CLICKED && id == layout_.saveButton) {
        SaveSettings();
        MessageBoxA(Dialog(), layout_.savedMessage, kDmysetListCaption, MB_OK | MB_ICONINFORMATION);
        return true;
    }
    const std::vector<ListColumn> cleared = ClearedColumns();
    if (code == BN_CLICKED && id == qxgui::IDC_LIST_CLEAR && !cleared.empty()) {
        if (MessageBoxA(Dialog(), "Do you want to clear the settings?", kDmysetListCaption, MB_YESNO | MB_ICONQUESTION) != IDYES)
            return true;
        const int index = SelectedLine();
        if (index < 0) return true;
        std::string line = Line(index);
        for (const ListColumn& c : cleared) {
            // Width 3 gives "0" and two blanks. The stored state changes only on saving.
            std::string zero = Blank(c.width);
            zero[0] = '0';
            Put(line, c.column, c.width, zero);
            SetDlgItemTextA(Dialog(), c.id, "0");
        }
        ReplaceLine(index, line);
        return true;
    }
    return false;
}

// Lines are only rewritten from fields that passed the check, so every line parses.
void CDmysetListPage::SaveSettings()
{
    const int count = int(::SendDlgItemMessageA(Dialog(), layout_.list, LB_GETCOUNT, 0, 0));
    std::vector<std::pair<int, std::string>> lines;
    for (int i = 0; i < count; ++i)
        lines.emplace_back(int(::SendDlgItemMessageA(Dialog(), layout_.list, LB_GETITEMDATA, WPARAM(i), 0)), Line(i));
    {
        // One lock spans all rows, so code that takes the same lock sees the table before or after
        // the save, not halfway.
        std::lock_guard<std::mutex> hold(context_.lock);
        for (const auto& [row, line] : lines) StoreLine(context_.data, row, line);
    }
    if (context_.engine) context_.engine->WakeWorkers();
}

// Returns 0 for unchanged, 1 when the selected line's fields differ from the stored row, and 2
// when the check failed.
int CDmysetListPage::IsChanged()
{
    // A raised guard means a check is still running, perhaps behind its message box, so no second
    // one is started.
    if (layout_.guarded)
        for (bool g : guards_)
            if (g) return 0;
    if (!CheckGuarded()) return 2;
    const int index = SelectedLine();
    if (index < 0) return 0;
    const int row = int(::SendDlgItemMessageA(Dialog(), layout_.list, LB_GETITEMDATA, WPARAM(index), 0));
    const std::vector<std::string> fields = ReadFields();
    std::lock_guard<std::mutex> hold(context_.lock);
    return FieldsDiffer(context_.data, row, fields) ? 1 : 0;
}
