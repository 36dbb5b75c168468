/*
 * Assigns objectives to the six nosepiece positions and edits the ten custom ones, codes 300 to
 * 309; codes 0 to 299 are shown read-only. LoadSettings copies the mounted codes into codes_ and
 * the custom entries into custom_, edits change these copies, and SaveSettings writes both back
 * under context_.lock. List rows carry their code as item data, which ties selection, boxes and
 * copies together even when filters hide rows. Installed, SimEntry, Mounted and AttributeName take
 * the lock themselves, so they must not be called with it held. busy_ stops a check from being
 * started again by focus changes it causes.
 */
#include "simulator/gui/pages/objectives_page.h"

#include <cstdio>

#include "simulator/engine/command_process.h"
#include "simulator/gui/pages/element_list_page.h"
#include "simulator/settings/common_process.h"
#include "simulator/settings/text_field.h"

namespace {

using namespace qxgui;

constexpr const char* kObjectivesCaption = "Qx Dummy";
constexpr int kFirstCustomObjective = 300;
constexpr int kPositionButtons[6] = {1175, 1068, 1069, 1071, 1072, 1070};
constexpr int kObjectiveMarkers[6] = {218, 219, 220, 221, 222, 223};
constexpr int kAttributeBoxes[4] = {IDC_OBJ_MAGNIFICATION, IDC_OBJ_TYPE, IDC_OBJ_IMMERSION, IDC_OBJ_LYRA};
constexpr int kAttributeCombos[4] = {IDC_OBJ_MAGNIFICATION_LIST, IDC_OBJ_TYPE_LIST, IDC_OBJ_IMMERSION_LIST,
                                     IDC_OBJ_LYRA_LIST};
constexpr int kFilters[4] = {IDC_OBJ_MAGNIFICATION_FILTER, IDC_OBJ_TYPE_FILTER, IDC_OBJ_IMMERSION_FILTER,
                             IDC_OBJ_LYRA_FILTER};
// Lengths of the four name lists: the bounds AttributeName tests and the number of names put into
// each combo.
constexpr int kAttributeCounts[4] = {16, 13, 5, 3};
constexpr size_t kAttributeOffsets[4] = {34, 48, 62, 73};
constexpr const char* kClearedAttributes[4] = {"---", "-------------", "-----", "------"};
// The text boxes in the order of the commit sources 0 to 7.
constexpr int kBoxes[8] = {IDC_ELEMENT_CODE,       IDC_ELEMENT_PRODUCT, IDC_ELEMENT_NAME, IDC_OBJ_MAGNIFICATION,
                           IDC_OBJ_TYPE,           IDC_OBJ_IMMERSION,   IDC_OBJ_LYRA,     IDC_OBJ_NA};

}  // namespace

LRESULT CDlgMicsetObjectives::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    LoadSettings();
    return TRUE;
}

bool CDlgMicsetObjectives::Installed()
{
    std::lock_guard<std::mutex> hold(context_.lock);
    return context_.data.Installed.Objectives != 0 || context_.data.Installed.ObjectivesNoLyra != 0;
}

// Copies the record out under the lock, so the caller's entry stays the same while the state
// changes. `code` indexes the table without a check.
CDlgMicsetObjectives::Entry CDlgMicsetObjectives::SimEntry(int code)
{
    std::lock_guard<std::mutex> hold(context_.lock);
    const ObjectiveRecord& r = context_.data.Nosepiece.Objectives[code];
    return Entry{qx::TextOf(r.Name), qx::TextOf(r.SecondName), qx::TextOf(r.NA),
                 {r.Magnification, r.Type, r.Immersion, r.LyraType}};
}

int32_t CDlgMicsetObjectives::Mounted(int position)
{
    std::lock_guard<std::mutex> hold(context_.lock);
    return context_.data.Nosepiece.Mounted[position];
}

std::string CDlgMicsetObjectives::AttributeName(int attribute, int index)
{
    // An index past the list gives an empty name, so an entry with such an attribute shows a blank
    // column.
    if (index < 0 || index >= kAttributeCounts[attribute]) return "";
    std::lock_guard<std::mutex> hold(context_.lock);
    const NosepieceBlock& n = context_.data.Nosepiece;
    const NameListEntry* lists[4] = {n.Magnification, n.Type, n.Immersion, n.LyraNames};
    return qx::TextOf(lists[attribute][index].Name);
}

// Lays an entry out in fixed columns, cutting text at the column's width and the row's end.
// Columns are written from left to right, so a later one overwrites the tail of the one before: an
// immersion name may fill 62 to 74, but the LYRA name starts at 73.
std::string CDlgMicsetObjectives::RowText(int code, const Entry& e)
{
    std::string row(93, ' ');
    auto put = [&](size_t at, const std::string& text, size_t width) {
        for (size_t i = 0; i < text.size() && i < width && at + i < row.size(); ++i) row[at + i] = text[i];
    };
    char number[16];
    std::snprintf(number, sizeof number, "%03d", code);
    put(0, number, 3);
    put(8, e.product, 10);
    put(22, e.name, 10);
    for (int a = 0; a < 4; ++a) put(kAttributeOffsets[a], AttributeName(a, e.attributes[a]), 13);
    put(83, e.na, 10);
    return row;
}

// maxCount leaves out the terminator. A result of exactly maxCount characters can mean that the
// box holds more.
std::string CDlgMicsetObjectives::BoxText(int id, int maxCount) const
{
    std::string text(size_t(maxCount) + 1, '\0');
    text.resize(GetDlgItemText(id, text.data(), maxCount + 1));
    return text;
}

// Also run by RefreshPage: it replaces codes_ and custom_, dropping edits not yet saved, and sets
// the filters back to "All".
void CDlgMicsetObjectives::LoadSettings()
{
    if (context_.font) {
        for (int id : kPositionButtons) GetDlgItem(id).SetFont(context_.font, TRUE);
        for (int id : kBoxes) GetDlgItem(id).SetFont(context_.font, TRUE);
        GetDlgItem(IDC_OBJECTIVE_LIST).SetFont(context_.font, TRUE);
    }
    // The copies stay unloaded in this case, which is why IsChanged makes the same test before
    // comparing them.
    if (!Installed()) {
        for (int id : kPositionButtons) GetDlgItem(id).EnableWindow(FALSE);
        for (int id : kBoxes) GetDlgItem(id).EnableWindow(FALSE);
        for (int id : kFilters) GetDlgItem(id).EnableWindow(FALSE);
        for (int id : {int(IDC_OBJECTIVE_LIST), int(IDC_OBJ_SAVE), int(IDC_ELEMENT_CLEAR)}) GetDlgItem(id).EnableWindow(FALSE);
        return;
    }
    // custom_ is loaded before the captions, because SetPositionCaption takes the names of codes
    // 300 to 309 from it.
    for (int i = 0; i < 10; ++i) custom_[i] = SimEntry(kFirstCustomObjective + i);
    for (int p = 0; p < 6; ++p) {
        codes_[p] = Mounted(p);
        SetPositionCaption(p, codes_[p]);
    }
    for (int a = 0; a < 4; ++a) {
        CGuiWindow filter = GetDlgItem(kFilters[a]);
        CGuiWindow combo = GetDlgItem(kAttributeCombos[a]);
        filter.SendMessage(CB_RESETCONTENT);
        combo.SendMessage(CB_RESETCONTENT);
        // "All" takes place 0, so attribute i sits at i + 1 in the filter but at i in the edit
        // combo. ApplyListFilter subtracts the 1 again.
        filter.SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("All"));
        for (int i = 0; i < kAttributeCounts[a]; ++i) {
            const std::string name = AttributeName(a, i);
            filter.SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
            combo.SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
        }
        filter.SendMessage(CB_SETCURSEL, 0);
        combo.SendMessage(CB_SETCURSEL, 0);
    }
    for (bool& b : busy_) b = false;
    BuildList(-1, -1, -1, -1);
    GetDlgItem(IDC_OBJECTIVE_LIST).SendMessage(LB_SETCURSEL, 0);
    ShowEntry(0);
}

// -1 lets any value of that attribute pass, and the four conditions must hold together: with type
// 2 and the rest -1, an entry is listed when its attributes[1] is 2.
void CDlgMicsetObjectives::BuildList(int magnification, int type, int immersion, int lyra)
{
    const int filters[4] = {magnification, type, immersion, lyra};
    CGuiWindow list = GetDlgItem(IDC_OBJECTIVE_LIST);
    list.SendMessage(LB_RESETCONTENT);
    auto add = [&](int code, const Entry& e) {
        for (int a = 0; a < 4; ++a)
            if (filters[a] != -1 && filters[a] != e.attributes[a]) return;
        const std::string row = RowText(code, e);
        const auto index = list.SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.c_str()));
        // Rows and codes differ once entries are left out: if codes 3, 17 and 300 are listed, they
        // are rows 0, 1 and 2. The code kept with the row leads back to the entry.
        list.SendMessage(LB_SETITEMDATA, WPARAM(index), LPARAM(code));
    };
    for (int c = 0; c < kFirstCustomObjective; ++c) {
        const Entry e = SimEntry(c);
        // Codes below 300 without a product code are left out, while custom entries have only the
        // filters to pass.
        if (!e.product.empty()) add(c, e);
    }
    for (int i = 0; i < 10; ++i) add(kFirstCustomObjective + i, custom_[i]);
}

void CDlgMicsetObjectives::ShowAttributeBoxes(bool boxes)
{
    for (int a = 0; a < 4; ++a) {
        GetDlgItem(kAttributeBoxes[a]).ShowWindow(boxes ? SW_SHOW : SW_HIDE);
        GetDlgItem(kAttributeCombos[a]).ShowWindow(boxes ? SW_HIDE : SW_SHOW);
    }
}

void CDlgMicsetObjectives::SetWritable(bool writable)
{
    for (int id : kBoxes) {
        // The code and attribute boxes stay read-only even for a custom entry, whose attributes
        // are changed through the combos.
        const bool open = writable && (id == IDC_ELEMENT_PRODUCT || id == IDC_ELEMENT_NAME || id == IDC_OBJ_NA);
        GetDlgItem(id).SendMessage(EM_SETREADONLY, open ? FALSE : TRUE);
    }
}

void CDlgMicsetObjectives::ShowEntry(int row)
{
    CGuiWindow list = GetDlgItem(IDC_OBJECTIVE_LIST);
    if (row < 0 || row >= int(list.SendMessage(LB_GETCOUNT))) return;
    const auto code = int(list.SendMessage(LB_GETITEMDATA, WPARAM(row)));
    const bool custom = code >= kFirstCustomObjective;
    // Custom entries come from the working copy, so edits not yet saved are shown.
    const Entry e = custom ? custom_[code - kFirstCustomObjective] : SimEntry(code);
    char number[16];
    std::snprintf(number, sizeof number, "%03d", code);
    SetDlgItemText(IDC_ELEMENT_CODE, number);
    SetDlgItemText(IDC_ELEMENT_PRODUCT, e.product.c_str());
    SetDlgItemText(IDC_ELEMENT_NAME, e.name.c_str());
    for (int a = 0; a < 4; ++a) {
        SetDlgItemText(kAttributeBoxes[a], AttributeName(a, e.attributes[a]).c_str());
        // CB_SETCURSEL sends no CBN_SELCHANGE, so filling the combos does not start a commit.
        if (custom) GetDlgItem(kAttributeCombos[a]).SendMessage(CB_SETCURSEL, WPARAM(e.attributes[a]));
    }
    SetDlgItemText(IDC_OBJ_NA, e.na.c_str());
    ShowAttributeBoxes(!custom);
    SetWritable(custom);
}

int CDlgMicsetObjectives::SelectedCode() const
{
    CGuiWindow list = GetDlgItem(IDC_OBJECTIVE_LIST);
    const auto selected = list.SendMessage(LB_GETCURSEL);
    return selected < 0 ? -1 : int(list.SendMessage(LB_GETITEMDATA, WPARAM(selected)));
}

// Returns -1 when the code has no row, as when the current filters leave it out.
int CDlgMicsetObjectives::FindRow(int code) const
{
    CGuiWindow list = GetDlgItem(IDC_OBJECTIVE_LIST);
    const auto count = int(list.SendMessage(LB_GETCOUNT));
    for (int i = 0; i < count; ++i)
        if (int(list.SendMessage(LB_GETITEMDATA, WPARAM(i))) == code) return i;
    return -1;
}

int CDlgMicsetObjectives::GetCheckedPosition() const
{
    for (int p = 0; p < 6; ++p)
        if (IsDlgButtonChecked(kPositionButtons[p]) == BST_CHECKED) return p;
    return -1;
}

// The caption names the objective by its product code.
void CDlgMicsetObjectives::SetPositionCaption(int position, int code)
{
    // A code outside 0 to 309 leaves the old caption in place.
    std::string caption;
    if (code >= 0 && code < kFirstCustomObjective) caption = SimEntry(code).product;
    else if (code >= kFirstCustomObjective && code < kFirstCustomObjective + 10) caption = custom_[code - kFirstCustomObjective].product;
    else return;
    GetDlgItem(kPositionButtons[position]).SetWindowText(caption.c_str());
}

void CDlgMicsetObjectives::ShowMarker(int position, bool show)
{
    GetDlgItem(kObjectiveMarkers[position]).ShowWindow(show ? SW_SHOW : SW_HIDE);
}

// Makes a position current and brings its objective into view. If the filters hide that objective,
// the list selection and the boxes stay as they were, but the position is still checked.
void CDlgMicsetObjectives::SelectPosition(int position)
{
    const int32_t code = codes_[position];
    const int row = FindRow(code);
    if (row >= 0) {
        GetDlgItem(IDC_OBJECTIVE_LIST).SendMessage(LB_SETCURSEL, WPARAM(row));
        ShowEntry(row);
    }
    for (int p = 0; p < 6; ++p) CheckDlgButton(kPositionButtons[p], p == position ? BST_CHECKED : BST_UNCHECKED);
    if (code != Mounted(position)) ShowMarker(position, true);
}

// With a position checked, picking a row also assigns that objective to it in codes_; with none
// checked, the entry is just shown.
void CDlgMicsetObjectives::OnElementSelected()
{
    const int code = SelectedCode();
    if (code < 0) return;
    const int position = GetCheckedPosition();
    if (position >= 0) {
        if (codes_[position] != code) {
            ShowMarker(position, true);
            codes_[position] = code;
        }
        // Going back to the stored code clears the marker: with 12 stored, picking 40 shows it and
        // picking 12 hides it again.
        if (code == Mounted(position)) ShowMarker(position, false);
        SetPositionCaption(position, code);
    }
    ShowEntry(int(GetDlgItem(IDC_OBJECTIVE_LIST).SendMessage(LB_GETCURSEL)));
}

void CDlgMicsetObjectives::ApplyListFilter()
{
    // An empty code box means that no entry is shown. CheckEntryTexts and CommitEntry then stop
    // early, so the blanked boxes are not reported as wrong input.
    for (int id : kBoxes) SetDlgItemText(id, "");
    int filters[4];
    for (int a = 0; a < 4; ++a) filters[a] = int(GetDlgItem(kFilters[a]).SendMessage(CB_GETCURSEL)) - 1;
    BuildList(filters[0], filters[1], filters[2], filters[3]);
    SetWritable(false);
    ShowAttributeBoxes(true);
    if (GetDlgItem(IDC_OBJECTIVE_LIST).SendMessage(LB_GETCOUNT) == 0) return;
    const int position = GetCheckedPosition();
    if (position < 0) return;
    // Rebuilding the list lost the selection, so the checked position's objective is looked up
    // again.
    const int row = FindRow(codes_[position]);
    if (row < 0) return;
    GetDlgItem(IDC_OBJECTIVE_LIST).SendMessage(LB_SETCURSEL, WPARAM(row));
    ShowEntry(row);
}

// Returns 1 after a message for the first failing field, otherwise 0. It reads the boxes and not
// custom_, so text not yet committed is covered.
int CDlgMicsetObjectives::CheckEntryTexts()
{
    if (BoxText(IDC_ELEMENT_CODE, 4).empty()) return 0;
    // Eleven characters are read, one more than the longest name allowed, so that a name that is
    // too long is noticed and not cut to fit.
    const std::string product = BoxText(IDC_ELEMENT_PRODUCT, 11);
    const std::string name = BoxText(IDC_ELEMENT_NAME, 11);
    const std::string na = BoxText(IDC_OBJ_NA, 11);
    const char* message = nullptr;
    if (product.empty() || product.size() > kObjectiveNameChars)
        message = "Please input product code within 1-8 characters.";
    else if (!IsStorableText(product)) message = "Please input product code without commas or control characters.";
    else if (name.empty() || name.size() > 10) message = "Please input name within 1-10 characters.";
    else if (!IsStorableText(name)) message = "Please input name without commas or control characters.";
    else if (na.empty() || na.size() > kApertureChars || CCommonProcess::CheckNAText(na.c_str()) != 0)
        message = "Please input NA in *.** or *.**-*.** form within 1-9 characters.";
    if (!message) return 0;
    MessageBoxA(m_hWnd, message, kObjectivesCaption, MB_OK | MB_ICONERROR);
    return 1;
}

// A list box has no message to change a row's text, so the row is deleted and inserted again in
// the same place. Its item data and the selection go with the deleted row and must be set anew.
void CDlgMicsetObjectives::ReplaceSelectedRow(const std::string& text, int code)
{
    CGuiWindow list = GetDlgItem(IDC_OBJECTIVE_LIST);
    const auto row = list.SendMessage(LB_GETCURSEL);
    if (row < 0) return;
    list.SendMessage(LB_DELETESTRING, WPARAM(row));
    const auto index = list.SendMessage(LB_INSERTSTRING, WPARAM(row), reinterpret_cast<LPARAM>(text.c_str()));
    list.SendMessage(LB_SETITEMDATA, WPARAM(index), LPARAM(code));
    list.SendMessage(LB_SETCURSEL, WPARAM(index));
}

// Takes the boxes and combos into the selected custom entry, then refreshes its row and the
// checked position's caption. `source` indexes kBoxes and tells which box gets the focus when the
// check fails; custom_ then stays unchanged.
void CDlgMicsetObjectives::CommitEntry(int source)
{
    if (BoxText(IDC_ELEMENT_CODE, 4).empty()) return;
    if (CheckEntryTexts() == 1) {
        GetDlgItem(kBoxes[source]).SetFocus();
        return;
    }
    const int code = SelectedCode();
    // Also covers -1 for no selection. Codes below 300 have no working copy to change.
    if (code < kFirstCustomObjective) return;
    Entry e;
    e.product = BoxText(IDC_ELEMENT_PRODUCT, 10);
    e.name = BoxText(IDC_ELEMENT_NAME, 10);
    e.na = BoxText(IDC_OBJ_NA, 10);
    for (int a = 0; a < 4; ++a) {
        const auto index = int(GetDlgItem(kAttributeCombos[a]).SendMessage(CB_GETCURSEL));
        // A combo without a selection gives CB_ERR, which is negative and is taken as attribute 0.
        e.attributes[a] = index < 0 ? 0 : index;
    }
    custom_[code - kFirstCustomObjective] = e;
    ReplaceSelectedRow(RowText(code, e), code);
    const int position = GetCheckedPosition();
    if (position >= 0) SetPositionCaption(position, code);
}

// The message box and the SetFocus in CommitEntry can cause further EN_KILLFOCUS notifications.
// They arrive while a flag is set and are dropped, so a failed check does not start another.
void CDlgMicsetObjectives::RunCommit(int source)
{
    for (bool b : busy_)
        if (b) return;
    busy_[source] = true;
    CommitEntry(source);
    busy_[source] = false;
}

// Resets a custom entry to placeholders after a question. This changes the working copy, the row
// and the boxes; the state keeps the old entry until SaveSettings.
void CDlgMicsetObjectives::ClearEntry()
{
    const int code = SelectedCode();
    if (code < kFirstCustomObjective) {
        MessageBoxA(m_hWnd, "The data of code 0-299 cannot be changed.", kObjectivesCaption, MB_OK | MB_ICONERROR);
        return;
    }
    if (MessageBoxA(m_hWnd, "Do you want to clear the settings?", kObjectivesCaption, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    const Entry e{"--------", "----------", "0.00", {0, 0, 0, 0}};
    // Built here because RowText would show the names of attribute 0 where the cleared row has
    // dashes.
    std::string row(93, ' ');
    auto put = [&](size_t at, const std::string& text) {
        for (size_t i = 0; i < text.size() && at + i < row.size(); ++i) row[at + i] = text[i];
    };
    put(0, BoxText(IDC_ELEMENT_CODE, 3));
    put(8, e.product);
    put(22, e.name);
    for (int a = 0; a < 4; ++a) put(kAttributeOffsets[a], kClearedAttributes[a]);
    put(83, e.na);
    SetDlgItemText(IDC_ELEMENT_PRODUCT, e.product.c_str());
    SetDlgItemText(IDC_ELEMENT_NAME, e.name.c_str());
    for (int a = 0; a < 4; ++a) SetDlgItemText(kAttributeBoxes[a], kClearedAttributes[a]);
    SetDlgItemText(IDC_OBJ_NA, e.na.c_str());
    custom_[code - kFirstCustomObjective] = e;
    ReplaceSelectedRow(row, code);
    const int position = GetCheckedPosition();
    if (position >= 0) SetPositionCaption(position, codes_[position]);
}

LRESULT CDlgMicsetObjectives::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled)
{
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (id == IDOK || id == IDCANCEL) return 0;  // Enter and Esc do nothing
    if (code == LBN_SELCHANGE && id == IDC_OBJECTIVE_LIST) {
        OnElementSelected();
        return 0;
    }
    // LBN_SELCHANGE and CBN_SELCHANGE have the same value, so the control id has to tell list and
    // combos apart.
    if (code == CBN_SELCHANGE) {
        for (int filter : kFilters)
            if (id == filter) {
                ApplyListFilter();
                return 0;
            }
        for (int a = 0; a < 4; ++a)
            if (id == kAttributeCombos[a]) {
                // Sources 3 to 6 are the attributes' places in kBoxes: the type combo, a = 1,
                // commits as source 4.
                RunCommit(3 + a);
                return 0;
            }
    }
    if (code == EN_KILLFOCUS) {
        if (id == IDC_ELEMENT_PRODUCT) RunCommit(1);
        else if (id == IDC_ELEMENT_NAME) RunCommit(2);
        else if (id == IDC_OBJ_NA) RunCommit(7);
        return 0;
    }
    if (code == BN_CLICKED) {
        if (id == IDC_OBJ_SAVE) {
            SaveSettings();
            MessageBoxA(m_hWnd, "Objectives settings have been saved.", kObjectivesCaption, MB_OK | MB_ICONINFORMATION);
            return 0;
        }
        if (id == IDC_ELEMENT_CLEAR) {
            ClearEntry();
            return 0;
        }
        for (int p = 0; p < 6; ++p)
            if (kPositionButtons[p] == id) {
                SelectPosition(p);
                return 0;
            }
    }
    handled = FALSE;
    return 0;
}

void CDlgMicsetObjectives::SaveSettings()
{
    {
        // One locked block covers codes and entries, so no other holder of the lock sees new codes
        // beside old entries.
        std::lock_guard<std::mutex> hold(context_.lock);
        NosepieceBlock& n = context_.data.Nosepiece;
        for (int p = 0; p < 6; ++p) n.Mounted[p] = codes_[p];
        for (int i = 0; i < 10; ++i) {
            ObjectiveRecord& r = n.Objectives[kFirstCustomObjective + i];
            const Entry& e = custom_[i];
            r.Number = kFirstCustomObjective + i;
            qx::SetTextField(r.Name, e.product);
            qx::SetTextField(r.SecondName, e.name);
            qx::SetTextField(r.NA, e.na);
            r.Magnification = uint8_t(e.attributes[0]);
            r.Type = uint8_t(e.attributes[1]);
            r.Immersion = uint8_t(e.attributes[2]);
            r.LyraType = uint8_t(e.attributes[3]);
        }
    }
    for (int p = 0; p < 6; ++p) ShowMarker(p, false);
    // Called after the lock is released, so a worker that needs it is not held up by this thread.
    if (context_.engine) context_.engine->WakeWorkers();
}

// Returns 0 for unchanged, 1 for changed and 2 when the shown entry failed its check and the
// message has appeared. While a commit or another check is running it answers 0.
int CDlgMicsetObjectives::IsChanged()
{
    if (!Installed()) return 0;
    for (bool b : busy_)
        if (b) return 0;
    // The check may open a message box; with the flags set, the box that loses the focus to it
    // does not start a commit.
    for (bool& b : busy_) b = true;
    const int failed = CheckEntryTexts();
    for (bool& b : busy_) b = false;
    if (failed) return 2;
    for (int p = 0; p < 6; ++p)
        if (codes_[p] != Mounted(p)) return 1;
    for (int i = 0; i < 10; ++i) {
        const Entry s = SimEntry(kFirstCustomObjective + i);
        const Entry& w = custom_[i];
        if (s.product != w.product || s.name != w.name || s.na != w.na) return 1;
        for (int a = 0; a < 4; ++a)
            if (s.attributes[a] != w.attributes[a]) return 1;
    }
    return 0;
}

void CDlgMicsetObjectives::RefreshPage(int key)
{
    // Other keys leave the page and its unsaved edits as they are.
    switch (key) {
    case 0x01D0:
    case 0x01D2:
    case 0x01D3:
    case 0x01D5:
    case 0x03E0:
    case 0x11A0: LoadSettings(); break;
    default: break;
    }
}
