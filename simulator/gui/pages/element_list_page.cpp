/*
 * Runs the four element pages (filter block, condenser, BA filter, EX filter) with one class,
 * CElementListPage, which takes its control ids, text widths and data accessors from a Kind.
 * LoadSettings copies the mounted codes into codes_ and entries 300 to 309 into custom_; selecting
 * and editing change those copies, while entries below 300 are read from the shared data.
 * SaveSettings writes the copies back under context_.lock, and IsChanged compares them with it.
 * busyProduct_ and busyName_ keep the focus changes caused by a message box from starting another
 * check.
 */
#include "simulator/gui/pages/element_list_page.h"

#include <cstdio>

#include "simulator/engine/command_process.h"
#include "simulator/settings/text_field.h"

namespace {

using namespace qxgui;

constexpr const char* kElementListCaption = "Qx Dummy";
constexpr const char* kFixedMessage = "The data of code 0-299 cannot be changed.";
constexpr const char* kClearQuestion = "Do you want to clear the settings?";
constexpr const char* kProductMessage = "Please input product code within 1-10 characters.";
constexpr const char* kProductCharsMessage = "Please input product code without commas or control characters.";
constexpr const char* kNameCharsMessage = "Please input name without commas or control characters.";
// Codes below this are fixed entries. The ten codes from here on can be edited and sit in
// custom_[code - 300], so code 304 is custom_[4].
constexpr int kFirstCustomElement = 300;

BOOL ElementPageMessage(void* self, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    auto* page = static_cast<CElementListPage*>(self);
    // Messages such as WM_INITDIALOG can arrive before CreatePage has its return value, and their
    // handlers need m_hWnd. WM_NCDESTROY is left out so that a window's last message does not
    // attach it again.
    if (page->m_hWnd == nullptr && message != WM_NCDESTROY) page->m_hWnd = hwnd;
    return page->ProcessWindowMessage(hwnd, message, wParam, lParam, result, 0);
}

// Drops the handle once the window is gone, so a later CreatePage can attach a new one.
void ElementPageFinal(void* self, HWND) { static_cast<CElementListPage*>(self)->m_hWnd = nullptr; }

template <class Record>
std::string RecordText(const Record& field)
{
    return qx::TextOf(field);
}

// The index is the position, not the id order: 1070 stands sixth. A position's button and marker
// must have the same index in both lists.
const std::vector<int> kEightButtons = {1175, 1068, 1069, 1071, 1072, 1070, 1073, 1074};
const std::vector<int> kEightMarkers = {218, 219, 220, 221, 222, 223, 224, 225};

}  // namespace

// An empty text passes; the length is tested by CheckEntryTexts. The loop variable is unsigned so
// that bytes from 0x80 up are accepted: as negative chars they would fall below 0x20.
bool IsStorableText(const std::string& text)
{
    for (unsigned char c : text)
        if (c == ',' || c < 0x20 || c == 0x7F) return false;
    return true;
}

// Twelve positions cover two turrets: 0 to 5 belong to Filter1 and 6 to 11 to Filter2. This is the
// one kind that turns the ANALY check on.
CDlgMicsetFilterBlock::CDlgMicsetFilterBlock(GuiContext& context)
    : CElementListPage(
          context,
          Kind{kDlgMicsetFilterBlock,
               IDC_FILTER_BLOCK_LIST,
               {1175, 1068, 1069, 1071, 1072, 1070, 1073, 1074, 242, 1075, 1076, 1077},
               {218, 219, 220, 221, 222, 223, 224, 225, 243, 244, 245, 246},
               true,
               kElementCodeChars,
               33,
               27,
               true,
               {0x01D0, 0x01D2, 0x01D3, 0x01D5, 0x03E4, 0x11A3, 0x11A4},
               "Filter Block settings have been saved.",
               "-----",
               [](const CDummyData& d, int p) { return (p < 6 ? d.Installed.Filter1 : d.Installed.Filter2) == 1; },
               [](CDummyData& d, int p) -> int32_t& {
                   // Position 7, for example, is Filter2.Mounted[1].
                   return p < 6 ? d.FilterTurrets.Filter1.Mounted[p] : d.FilterTurrets.Filter2.Mounted[p - 6];
               },
               [](const CDummyData& d, int c) {
                   // The names cross over here: the record's Name is the entry's product code, and
                   // the record's Code is the entry's name. The setter below has to cross them
                   // back the same way.
                   const ElementRecord& r = d.FilterTurrets.FilterBlocks[c];
                   return Entry{RecordText(r.Name), RecordText(r.Code)};
               },
               [](CDummyData& d, int c, const Entry& e) {
                   ElementRecord& r = d.FilterTurrets.FilterBlocks[c];
                   r.Number = c;
                   qx::SetTextField(r.Name, e.product);
                   qx::SetTextField(r.Code, e.name);
               }})
{
}

// Five positions that share one installed flag, so they are enabled or disabled together. Name and
// Code cross over to product and name as in the filter block.
CDlgMicsetCondenser::CDlgMicsetCondenser(GuiContext& context)
    : CElementListPage(context,
                       Kind{kDlgMicsetCondenser,
                            IDC_CONDENSER_LIST,
                            {1175, 1068, 1069, 1071, 1072},
                            {218, 219, 220, 221, 222},
                            true,
                            kElementCodeChars,
                            33,
                            27,
                            false,
                            {0x01D0, 0x01D2, 0x01D3, 0x01D5, 0x03E2, 0x11A2},
                            "Condenser settings have been saved.",
                            "-----",
                            [](const CDummyData& d, int) { return d.Installed.Condenser == 1; },
                            [](CDummyData& d, int p) -> int32_t& { return d.Condenser.Mounted[p]; },
                            [](const CDummyData& d, int c) {
                                const ElementRecord& r = d.Condenser.Records[c];
                                return Entry{RecordText(r.Name), RecordText(r.Code)};
                            },
                            [](CDummyData& d, int c, const Entry& e) {
                                ElementRecord& r = d.Condenser.Records[c];
                                r.Number = c;
                                qx::SetTextField(r.Name, e.product);
                                qx::SetTextField(r.Code, e.name);
                            }})
{
}

// Has no product code. The entry's product stays empty when loaded, edited or cleared, so the
// product comparison in IsChanged never reports a change here.
CDlgMicsetBAFilter::CDlgMicsetBAFilter(GuiContext& context)
    : CElementListPage(context,
                       Kind{kDlgMicsetBAFilter,
                            IDC_BA_FILTER_LIST,
                            kEightButtons,
                            kEightMarkers,
                            false,
                            kFilterNameChars,
                            22,
                            12,
                            false,
                            {0x01D0, 0x01D2, 0x01D3, 0x01D5, 0x03E8, 0x11A6},
                            "BA Filter settings have been saved.",
                            "---------",
                            [](const CDummyData& d, int) { return d.Installed.BAFilter == 1; },
                            [](CDummyData& d, int p) -> int32_t& { return d.BAFilter.Mounted[p]; },
                            [](const CDummyData& d, int c) { return Entry{"", RecordText(d.BAFilter.Records[c].Name)}; },
                            [](CDummyData& d, int c, const Entry& e) {
                                d.BAFilter.Records[c].Number = c;
                                qx::SetTextField(d.BAFilter.Records[c].Name, e.name);
                            }})
{
}

// Works like the BA filter page, with the same buttons and widths, on the EXFilter data.
CDlgMicsetEXFilter::CDlgMicsetEXFilter(GuiContext& context)
    : CElementListPage(context,
                       Kind{kDlgMicsetEXFilter,
                            IDC_EX_FILTER_LIST,
                            kEightButtons,
                            kEightMarkers,
                            false,
                            kFilterNameChars,
                            22,
                            12,
                            false,
                            {0x01D0, 0x01D2, 0x01D3, 0x01D5, 0x03E6, 0x11A5},
                            "EX Filter settings have been saved.",
                            "---------",
                            [](const CDummyData& d, int) { return d.Installed.EXFilter == 1; },
                            [](CDummyData& d, int p) -> int32_t& { return d.EXFilter.Mounted[p]; },
                            [](const CDummyData& d, int c) { return Entry{"", RecordText(d.EXFilter.Records[c].Name)}; },
                            [](CDummyData& d, int c, const Entry& e) {
                                d.EXFilter.Records[c].Number = c;
                                qx::SetTextField(d.EXFilter.Records[c].Name, e.name);
                            }})
{
}

// codes_ is sized from kind_ because the parameter has been moved from by then; this needs kind_
// to be declared before codes_. The codes start at zero.
CElementListPage::CElementListPage(GuiContext& context, Kind kind)
    : context_(context), kind_(std::move(kind)), codes_(kind_.buttons.size())
{
}

HWND CElementListPage::CreatePage(HWND parent)
{
    m_hWnd = kp::gui::CreateDialogFor(kind_.dialogId, parent, 0, this, ElementPageMessage, ElementPageFinal);
    return m_hWnd;
}

// TRUE means the message was dealt with, FALSE leaves it to the default handling.
BOOL CElementListPage::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT& result, DWORD)
{
    result = 0;
    if (message == WM_INITDIALOG) {
        busyProduct_ = busyName_ = false;
        LoadSettings();
        result = TRUE;
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (id == IDOK || id == IDCANCEL) return TRUE;  // Enter and Esc do nothing
    if (code == LBN_SELCHANGE && id == kind_.listId) {
        OnElementSelected();
        return TRUE;
    }
    if (code == EN_KILLFOCUS && id == IDC_ELEMENT_PRODUCT && kind_.productCode) {
        // An invalid name brings up a message box, which can take the focus from the product box.
        // busyName_ keeps that focus loss from starting a second check.
        if (!busyName_) {
            busyProduct_ = true;
            CommitEntry(1);
            busyProduct_ = false;
        }
        return TRUE;
    }
    if (code == EN_KILLFOCUS && id == IDC_ELEMENT_NAME) {
        // With a product box, the name waits for a product check in progress. Without one there is
        // no partner box, so the name guards against itself and is checked for editable entries
        // only.
        const bool allowed = kind_.productCode ? !busyProduct_ : !busyName_ && SelectedCode() >= kFirstCustomElement;
        if (allowed) {
            busyName_ = true;
            CommitEntry(2);
            busyName_ = false;
        }
        return TRUE;
    }
    if (code != BN_CLICKED) return FALSE;
    if (id == IDC_ELEMENT_SAVE) {
        SaveSettings();
        MessageBoxA(m_hWnd, kind_.savedMessage, kElementListCaption, MB_OK | MB_ICONINFORMATION);
        return TRUE;
    }
    if (id == IDC_ELEMENT_CLEAR) {
        ClearEntry();
        return TRUE;
    }
    // The index of the clicked button in the kind's list is the position; an id that is not in the
    // list stays unhandled.
    for (int p = 0; p < Positions(); ++p)
        if (kind_.buttons[size_t(p)] == id) {
            SelectPosition(p);
            return TRUE;
        }
    return FALSE;
}

// Takes context_.lock itself, as SimEntry and Mounted do. std::mutex is not recursive, so none of
// the three may be called while the lock is held.
bool CElementListPage::RowInstalled(int position)
{
    std::lock_guard<std::mutex> hold(context_.lock);
    return kind_.installed(context_.data, position);
}

bool CElementListPage::AnyInstalled()
{
    for (int p = 0; p < Positions(); ++p)
        if (RowInstalled(p)) return true;
    return false;
}

CElementListPage::Entry CElementListPage::SimEntry(int code)
{
    std::lock_guard<std::mutex> hold(context_.lock);
    return kind_.entry(context_.data, code);
}

// Returns a copy. The accessor gives a reference into the shared data, which must not be used
// after the lock is released.
int32_t CElementListPage::Mounted(int position)
{
    std::lock_guard<std::mutex> hold(context_.lock);
    return kind_.mounted(context_.data, position);
}

// Returns at most maxCount characters; the extra byte in the buffer is for the terminator, and the
// resize drops what was not filled.
std::string CElementListPage::BoxText(int id, int maxCount) const
{
    std::string text(size_t(maxCount) + 1, '\0');
    const UINT n = GetDlgItemText(id, text.data(), maxCount + 1);
    text.resize(n);
    return text;
}

// Builds a row of fixed length: code 7 becomes 007 in column 0, a product code takes columns 12 to
// 21, and the name starts at the kind's offset.
std::string CElementListPage::RowText(int code, const Entry& e) const
{
    std::string row(kind_.rowLength, ' ');
    auto put = [&](size_t at, const std::string& text) {
        // Stops at the end of the row, so a long text is cut and the row never grows.
        for (size_t i = 0; i < text.size() && at + i < row.size(); ++i) row[at + i] = text[i];
    };
    char number[16];
    std::snprintf(number, sizeof number, code < kFirstCustomElement ? "%03d" : "%d", code);
    put(0, number);
    if (kind_.productCode) put(12, e.product.substr(0, 10));
    put(kind_.nameOffset, e.name.substr(0, kind_.nameMax));
    return row;
}

void CElementListPage::LoadSettings()
{
    std::vector<int> boxes = {IDC_ELEMENT_CODE, IDC_ELEMENT_NAME, kind_.listId};
    if (kind_.productCode) boxes.push_back(IDC_ELEMENT_PRODUCT);
    if (context_.font) {
        for (int id : kind_.buttons) GetDlgItem(id).SetFont(context_.font, TRUE);
        for (int id : boxes) GetDlgItem(id).SetFont(context_.font, TRUE);
    }
    for (int p = 0; p < Positions(); ++p)
        if (!RowInstalled(p)) GetDlgItem(kind_.buttons[size_t(p)]).EnableWindow(FALSE);
    // With nothing installed the whole page is disabled and nothing is loaded; IsChanged then
    // answers 0.
    if (!AnyInstalled()) {
        boxes.push_back(IDC_ELEMENT_SAVE);
        boxes.push_back(IDC_ELEMENT_CLEAR);
        for (int id : boxes) GetDlgItem(id).EnableWindow(FALSE);
        return;
    }
    // Must come before BuildList, which takes the editable rows from custom_.
    for (int i = 0; i < 10; ++i) custom_[i] = SimEntry(kFirstCustomElement + i);
    BuildList();
    GetDlgItem(kind_.listId).SendMessage(LB_SETCURSEL, 0);
    ShowEntry(0);
    for (int p = 0; p < Positions(); ++p) {
        // A position that is not installed keeps its old code in codes_, and SaveSettings leaves
        // it out.
        if (!RowInstalled(p)) continue;
        codes_[size_t(p)] = Mounted(p);
        SetPositionCaption(p, codes_[size_t(p)]);
    }
}

// Each row carries its code as item data because row and code can differ: if code 1 is empty and
// skipped, row 1 holds a later code.
void CElementListPage::BuildList()
{
    CGuiWindow list = GetDlgItem(kind_.listId);
    list.SendMessage(LB_RESETCONTENT);
    auto add = [&](int code, const Entry& e) {
        const std::string row = RowText(code, e);
        const auto index = list.SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.c_str()));
        list.SendMessage(LB_SETITEMDATA, WPARAM(index), LPARAM(code));
    };
    // Copied under one lock, so the list messages below are sent without holding it.
    std::vector<Entry> fixed(kFirstCustomElement);
    {
        std::lock_guard<std::mutex> hold(context_.lock);
        for (int c = 0; c < kFirstCustomElement; ++c) fixed[size_t(c)] = kind_.entry(context_.data, c);
    }
    for (int c = 0; c < kFirstCustomElement; ++c) {
        const Entry& e = fixed[size_t(c)];
        // Fixed entries with a missing text are left out, while the ten editable ones are listed
        // even when empty so that they can be filled in.
        if (!e.name.empty() && (!kind_.productCode || !e.product.empty())) add(c, e);
    }
    for (int i = 0; i < 10; ++i) add(kFirstCustomElement + i, custom_[i]);
}

// Takes a list row, not a code, and does nothing when the row is out of range.
void CElementListPage::ShowEntry(int row)
{
    CGuiWindow list = GetDlgItem(kind_.listId);
    if (row < 0 || row >= int(list.SendMessage(LB_GETCOUNT))) return;
    const auto code = int(list.SendMessage(LB_GETITEMDATA, WPARAM(row)));
    // Editable entries come from custom_, so changes not saved yet are shown.
    const Entry e = code >= kFirstCustomElement ? custom_[code - kFirstCustomElement] : SimEntry(code);
    char number[16];
    std::snprintf(number, sizeof number, code < kFirstCustomElement ? "%03d" : "%d", code);
    SetDlgItemText(IDC_ELEMENT_CODE, number);
    if (kind_.productCode) SetDlgItemText(IDC_ELEMENT_PRODUCT, e.product.c_str());
    SetDlgItemText(IDC_ELEMENT_NAME, e.name.c_str());
}

// Returns -1 when no row is selected. Callers that test for code 300 or above thereby treat this
// like a fixed entry.
int CElementListPage::SelectedCode() const
{
    CGuiWindow list = GetDlgItem(kind_.listId);
    const auto selected = list.SendMessage(LB_GETCURSEL);
    return selected < 0 ? -1 : int(list.SendMessage(LB_GETITEMDATA, WPARAM(selected)));
}

// Returns -1 for a code without a row, such as a fixed entry that BuildList skipped.
int CElementListPage::FindRow(int code) const
{
    CGuiWindow list = GetDlgItem(kind_.listId);
    const auto count = int(list.SendMessage(LB_GETCOUNT));
    for (int i = 0; i < count; ++i)
        if (int(list.SendMessage(LB_GETITEMDATA, WPARAM(i))) == code) return i;
    return -1;
}

// Returns -1 while no position button is checked; the list can then be browsed without assigning a
// code.
int CElementListPage::GetCheckedPosition() const
{
    for (int p = 0; p < Positions(); ++p)
        if (IsDlgButtonChecked(kind_.buttons[size_t(p)]) == BST_CHECKED) return p;
    return -1;
}

void CElementListPage::SetWritable(bool writable)
{
    // EM_SETREADONLY takes TRUE to block typing, hence the reversed value.
    if (kind_.productCode) GetDlgItem(IDC_ELEMENT_PRODUCT).SendMessage(EM_SETREADONLY, writable ? FALSE : TRUE);
    GetDlgItem(IDC_ELEMENT_NAME).SendMessage(EM_SETREADONLY, writable ? FALSE : TRUE);
}

void CElementListPage::ShowMarker(int position, bool show)
{
    GetDlgItem(kind_.markers[size_t(position)]).ShowWindow(show ? SW_SHOW : SW_HIDE);
}

// Makes a position current: its code is selected in the list and its button is the one left
// checked. A code without a row leaves the list and the edit boxes as they were.
void CElementListPage::SelectPosition(int position)
{
    const int32_t code = codes_[size_t(position)];
    const int row = FindRow(code);
    if (row >= 0) {
        GetDlgItem(kind_.listId).SendMessage(LB_SETCURSEL, WPARAM(row));
        ShowEntry(row);
    }
    for (int p = 0; p < Positions(); ++p)
        CheckDlgButton(kind_.buttons[size_t(p)], p == position ? BST_CHECKED : BST_UNCHECKED);
    // This shows the marker but does not hide it; hiding is left to OnElementSelected and
    // SaveSettings.
    if (code != Mounted(position)) ShowMarker(position, true);
    SetWritable(code >= kFirstCustomElement);
}

void CElementListPage::OnElementSelected()
{
    const int code = SelectedCode();
    if (code < 0) return;
    const int position = GetCheckedPosition();
    // Tested before codes_ changes, so a refused choice needs just the list selection put back.
    if (kind_.analyzer && position >= 0 && position < 6 && CheckAnalyzerConflict(position)) {
        MessageBoxA(m_hWnd, "Two Filter1 pockets cannot corresponde to ANALY at the same time.", kElementListCaption,
                    MB_OK | MB_ICONERROR);
        // If the old code has no row, FindRow gives -1 and LB_SETCURSEL clears the selection.
        const int back = FindRow(codes_[size_t(position)]);
        GetDlgItem(kind_.listId).SendMessage(LB_SETCURSEL, WPARAM(back));
        return;
    }
    if (position >= 0) {
        // With code 5 mounted, choosing 300 shows the marker. Choosing 5 again stores 5, and the
        // next test hides the marker because the mounted code is back.
        if (codes_[size_t(position)] != code) {
            ShowMarker(position, true);
            codes_[size_t(position)] = code;
        }
        if (code == Mounted(position)) ShowMarker(position, false);
        SetPositionCaption(position, code);
    }
    ShowEntry(int(GetDlgItem(kind_.listId).SendMessage(LB_GETCURSEL)));
    SetWritable(code >= kFirstCustomElement);
}

// True when the selected entry is ANALY, one of the first six positions already has ANALY, and it
// is not the checked one. A position whose button already reads ANALY may take ANALY again.
bool CElementListPage::CheckAnalyzerConflict(int position)
{
    // The range test keeps SimEntry from being asked for a code outside 0 to 309.
    auto isAnaly = [&](int code) { return code >= 0 && code < 310 && SimEntry(code).name == "ANALY"; };
    bool anyAnaly = false;
    // Reads six codes, so a kind that turns this check on needs at least six positions; the
    // condenser has five and leaves it off.
    for (int p = 0; p < 6; ++p) anyAnaly = anyAnaly || isAnaly(codes_[size_t(p)]);
    if (!anyAnaly || !isAnaly(SelectedCode())) return false;
    char caption[16] = {};
    ::GetWindowTextA(GetDlgItem(kind_.buttons[size_t(position)]), caption, sizeof caption);
    return std::string(caption) != "ANALY";
}

// Takes the name from the shared data for fixed codes and from custom_ for 300 to 309. For other
// codes the caption stays as it is.
void CElementListPage::SetPositionCaption(int position, int code)
{
    std::string caption;
    if (code >= 0 && code < kFirstCustomElement) caption = SimEntry(code).name;
    else if (code >= kFirstCustomElement && code < kFirstCustomElement + 10) caption = custom_[code - kFirstCustomElement].name;
    else return;
    GetDlgItem(kind_.buttons[size_t(position)]).SetWindowText(caption.c_str());
}

// Besides the lengths, a comma or a control character is refused: the lists are stored as
// comma-separated records, so such a text would shift every later field at the next load.
int CElementListPage::CheckEntryTexts()
{
    const char* message = nullptr;
    if (kind_.productCode) {
        // Reads one character beyond the limit of 10, so that a text of 11 is refused and not
        // silently cut.
        const std::string product = BoxText(IDC_ELEMENT_PRODUCT, 11);
        if (product.empty() || product.size() > 10) message = kProductMessage;
        else if (!IsStorableText(product)) message = kProductCharsMessage;
    }
    // The name is tested after the product has passed, so one call shows at most one message.
    if (!message) {
        const std::string name = BoxText(IDC_ELEMENT_NAME, int(kind_.nameMax) + 1);
        if (name.empty() || name.size() > kind_.nameMax)
            message = kind_.nameMax == kElementCodeChars ? "Please input name within 1-5 characters."
                                                         : "Please input name within 1-9 characters.";
        else if (!IsStorableText(name)) message = kNameCharsMessage;
    }
    if (!message) return 0;
    MessageBoxA(m_hWnd, message, kElementListCaption, MB_OK | MB_ICONERROR);
    return 1;
}

// A list box has no message to change a row's text, so the row is deleted and inserted again at
// the same index. Item data and selection are lost with the old row and have to be set anew.
void CElementListPage::ReplaceSelectedRow(const std::string& text, int code)
{
    CGuiWindow list = GetDlgItem(kind_.listId);
    const auto row = list.SendMessage(LB_GETCURSEL);
    if (row < 0) return;
    list.SendMessage(LB_DELETESTRING, WPARAM(row));
    const auto index = list.SendMessage(LB_INSERTSTRING, WPARAM(row), reinterpret_cast<LPARAM>(text.c_str()));
    list.SendMessage(LB_SETITEMDATA, WPARAM(index), LPARAM(code));
    list.SendMessage(LB_SETCURSEL, WPARAM(index));
}

// Takes the edit boxes into custom_, the list row and the checked button's caption; the shared
// data stays unchanged until SaveSettings. source is 1 when the product box was left and 2 for the
// name box, and decides where the focus returns after a failure.
void CElementListPage::CommitEntry(int source)
{
    if (CheckEntryTexts() == 1) {
        GetDlgItem(source == 1 ? IDC_ELEMENT_PRODUCT : IDC_ELEMENT_NAME).SetFocus();
        return;
    }
    const int code = SelectedCode();
    // Ends here for a fixed entry and also for -1, which keeps the index into custom_ from going
    // negative.
    if (code < kFirstCustomElement) return;
    Entry e;
    if (kind_.productCode) e.product = BoxText(IDC_ELEMENT_PRODUCT, 10);
    e.name = BoxText(IDC_ELEMENT_NAME, int(kind_.nameMax));
    custom_[code - kFirstCustomElement] = e;
    ReplaceSelectedRow(RowText(code, e), code);
    const int position = GetCheckedPosition();
    if (position >= 0) SetPositionCaption(position, code);
}

void CElementListPage::ClearEntry()
{
    const int code = SelectedCode();
    // No selection gives -1 and is answered with the same message as a fixed entry.
    if (code < kFirstCustomElement) {
        MessageBoxA(m_hWnd, kFixedMessage, kElementListCaption, MB_OK | MB_ICONERROR);
        return;
    }
    if (MessageBoxA(m_hWnd, kClearQuestion, kElementListCaption, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    // The dashes keep the texts non-empty and within their limits, so a cleared entry still passes
    // CheckEntryTexts.
    Entry e{kind_.productCode ? "----------" : "", kind_.clearedName};
    if (kind_.productCode) SetDlgItemText(IDC_ELEMENT_PRODUCT, e.product.c_str());
    SetDlgItemText(IDC_ELEMENT_NAME, e.name.c_str());
    custom_[code - kFirstCustomElement] = e;
    ReplaceSelectedRow(RowText(code, e), code);
    const int position = GetCheckedPosition();
    if (position >= 0) SetPositionCaption(position, code);
}

// Only installed turret rows are stored: a row not installed was never loaded, so its zeros
// would overwrite the codes mounted there.
void CElementListPage::SaveSettings()
{
    {
        std::lock_guard<std::mutex> hold(context_.lock);
        CDummyData& d = context_.data;
        // Calls the kind's accessors directly, because RowInstalled and Mounted would lock the
        // mutex a second time.
        for (int p = 0; p < Positions(); ++p)
            if (kind_.installed(d, p)) kind_.mounted(d, p) = codes_[size_t(p)];
        for (int i = 0; i < 10; ++i) kind_.setEntry(d, kFirstCustomElement + i, custom_[i]);
    }
    // The mounted codes now equal codes_ for the installed positions, so no marker has a
    // difference left to show.
    for (int p = 0; p < Positions(); ++p) ShowMarker(p, false);
    if (context_.engine) context_.engine->WakeWorkers();
}

// Returns 0 for unchanged, 1 for changed and 2 when the typed texts failed the check and the
// message has been shown. While a commit is showing its own message it answers 0.
int CElementListPage::IsChanged()
{
    if (!AnyInstalled() || busyProduct_ || busyName_) return 0;
    // Both flags are set because the message box can take the focus from either edit box.
    busyProduct_ = busyName_ = true;
    const int failed = CheckEntryTexts();
    busyProduct_ = busyName_ = false;
    if (failed) return 2;
    for (int p = 0; p < Positions(); ++p)
        if (RowInstalled(p) && codes_[size_t(p)] != Mounted(p)) return 1;
    for (int i = 0; i < 10; ++i) {
        const Entry e = SimEntry(kFirstCustomElement + i);
        if (e.product != custom_[i].product || e.name != custom_[i].name) return 1;
    }
    return 0;
}

// A key from the kind's list reloads the page, which replaces unsaved codes and entries with the
// shared values; other keys do nothing.
void CElementListPage::RefreshPage(int key)
{
    for (int k : kind_.refreshKeys)
        if (k == key) {
            LoadSettings();
            return;
        }
}
