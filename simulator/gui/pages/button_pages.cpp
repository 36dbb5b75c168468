/*
 * Runs both controller button pages on one class, with a Config supplying control ids, first
 * record and texts. FillPage copies the shared button records into ids_ and flags_. List choices
 * then change only ids_, with markers showing where it departs from the records, and SaveSettings
 * writes both vectors back under the context lock and wakes the engine's workers. A slot number is
 * the common index into buttons, markers, ids_, flags_ and, offset by firstRecord, the shared
 * records. Slots 5 to 8 of the ergo page are two rotary controls, each a pair of slots on one
 * button.
 */
#include "simulator/gui/pages/button_pages.h"

#include <cstdio>
#include <cstring>

#include "simulator/engine/command_process.h"

namespace {

using namespace qxgui;

constexpr const char* kButtonPageCaption = "Qx Dummy";

BOOL ButtonPageMessage(void* self, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    auto* page = static_cast<CButtonPage*>(self);
    // The dialog's first messages, WM_INITDIALOG among them, arrive before CreateDialogFor has
    // returned, so the handle is taken from the message; FillPage needs it to reach its controls.
    if (page->m_hWnd == nullptr && message != WM_NCDESTROY) page->m_hWnd = hwnd;
    return page->ProcessWindowMessage(hwnd, message, wParam, lParam, result, 0);
}

void ButtonPageFinal(void* self, HWND) { static_cast<CButtonPage*>(self)->m_hWnd = nullptr; }

std::string RotaryText(const RotaryFunction& r)
{
    // The text doubles as the search key in SelectSlot, so list rows and searches must both be
    // built here. snprintf cuts it at 63 characters.
    char text[64];
    std::snprintf(text, sizeof text, "%s(%d,%d)", r.name, r.first, r.second);
    return text;
}

}  // namespace

// Nine slots on seven buttons: slots 5 and 6 share control 1067, slots 7 and 8 share 1068, and the
// doubled ids keep buttons and markers in step with the records. The slots use records 6 to 14,
// just after the remote page's 0 to 5.
CDlgMicsetErgoButton::CDlgMicsetErgoButton(GuiContext& context)
    : CButtonPage(context, Config{kDlgMicsetErgoButton,
                                  {232, 1063, 233, 234, 235, 1067, 1067, 1068, 1068},
                                  {218, 219, 220, 221, 222, 236, 236, 237, 237},
                                  6,
                                  true,
                                  "Ergo buttons settings have been saved.",
                                  {0x03F2, 0x03F6}})
{
}

CDlgMicsetRemoteButton::CDlgMicsetRemoteButton(GuiContext& context)
    : CButtonPage(context, Config{kDlgMicsetRemoteButton,
                                  {1175, 1068, 1069, 1071, 1072, 1070},
                                  {218, 219, 220, 221, 222, 223},
                                  0,
                                  false,
                                  "Remote buttons settings have been saved.",
                                  {0x03F1, 0x03F5}})
{
}

// The parameter is moved from, so the vectors take their size from config_; that works because
// config_ is declared before ids_ and flags_ and is therefore initialised first.
CButtonPage::CButtonPage(GuiContext& context, Config config)
    : context_(context), config_(std::move(config)), ids_(config_.buttons.size()), flags_(config_.buttons.size())
{
}

HWND CButtonPage::CreatePage(HWND parent)
{
    m_hWnd = kp::gui::CreateDialogFor(config_.dialogId, parent, 0, this, ButtonPageMessage, ButtonPageFinal);
    return m_hWnd;
}

BOOL CButtonPage::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT& result, DWORD)
{
    result = 0;
    if (message == WM_INITDIALOG) {
        FillPage();
        result = TRUE;
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (id == IDOK || id == IDCANCEL) return TRUE;  // Enter and Esc do nothing
    if (code == LBN_SELCHANGE) {
        if (id == IDC_BUTTON_ITEM_LIST) FillFunctionList();
        else if (id == IDC_BUTTON_FUNCTION_LIST) OnFunctionSelected();
        else if (id == IDC_ROTARY_FUNCTION_LIST && config_.ergo) OnRotaryFunctionSelected();
        return TRUE;
    }
    if (code != BN_CLICKED) return FALSE;
    if (id == IDC_BUTTON_SAVE) {
        OnSave();
        return TRUE;
    }
    if (id == IDC_BUTTON_DEFAULT) {
        OnDefault();
        return TRUE;
    }
    // The first slot on the control wins: 1067 belongs to slots 5 and 6 and selects 5, so the
    // second slot of a rotary pair is never selected.
    for (int slot = 0; slot < Slots(); ++slot)
        if (config_.buttons[size_t(slot)] == id) {
            SelectSlot(slot);
            return TRUE;
        }
    return FALSE;
}

ButtonRecord CButtonPage::Record(int slot) const
{
    // The record is copied out under the lock. The mutex is not recursive, so no caller may hold
    // it already.
    std::lock_guard<std::mutex> hold(context_.lock);
    return context_.data.Buttons[config_.firstRecord + slot];
}

bool CButtonPage::Present()
{
    std::lock_guard<std::mutex> hold(context_.lock);
    return (config_.ergo ? context_.data.Device.Ergo : context_.data.Device.Remote) == 1;
}

std::string CButtonPage::ProfileName(int mode) const
{
    std::lock_guard<std::mutex> hold(context_.lock);
    // The mode counts from 1, and strnlen bounds the read when the name fills its array without a
    // terminator.
    const char* name = context_.data.Observation.Presets[mode - 1].Name;
    return std::string(name, strnlen(name, sizeof context_.data.Observation.Presets[0].Name));
}

std::string CButtonPage::ItemText(const ButtonFunction& f) const
{
    // On the remote page ids 91 to 94 stand for observation presets 1 to 4 and take the preset's
    // current name: id 92 reads Presets[1].
    const std::string name = !config_.ergo && f.id >= 91 && f.id <= 94 ? ProfileName(f.id - 90) : f.name;
    return name + "(" + std::to_string(f.id) + ")";
}

void CButtonPage::ShowMarker(int slot, bool show)
{
    GetDlgItem(config_.markers[size_t(slot)]).ShowWindow(show ? SW_SHOW : SW_HIDE);
}

void CButtonPage::FillPage()
{
    std::vector<int> controls(config_.buttons);
    for (int id : {IDC_BUTTON_ITEM_LIST, IDC_BUTTON_FUNCTION_LIST}) controls.push_back(id);
    if (config_.ergo) controls.push_back(IDC_ROTARY_FUNCTION_LIST);
    if (context_.font)
        for (int id : controls) GetDlgItem(id).SetFont(context_.font, TRUE);
    // Without the controller the page is disabled before any record is read, which leaves ids_ and
    // flags_ as they were.
    if (!Present()) {
        controls.push_back(IDC_BUTTON_SAVE);
        controls.push_back(IDC_BUTTON_DEFAULT);
        for (int id : controls) GetDlgItem(id).EnableWindow(FALSE);
        return;
    }
    FillLists();
    GetDlgItem(IDC_BUTTON_ITEM_LIST).SendMessage(LB_SETCURSEL, 0);
    if (config_.ergo) GetDlgItem(IDC_ROTARY_FUNCTION_LIST).SendMessage(LB_SETCURSEL, 0);
    FillFunctionList();
    for (int slot = 0; slot < Slots(); ++slot) {
        const ButtonRecord r = Record(slot);
        flags_[size_t(slot)] = r.Item;
        if (IsRotary(slot) && (slot == 6 || slot == 8)) {
            // The slot before has enabled the shared button from its own flag alone; now it stays
            // enabled only if neither direction has flag 1. The second id comes from the first
            // one's table row, not from this slot's record, so the two match whenever a row is
            // found.
            const bool enabled = flags_[size_t(slot)] != 1 && flags_[size_t(slot - 1)] != 1;
            GetDlgItem(config_.buttons[size_t(slot)]).EnableWindow(enabled ? TRUE : FALSE);
            if (const RotaryFunction* row = FindRotary(Record(slot - 1).Function)) ids_[size_t(slot)] = row->second;
        } else {
            GetDlgItem(config_.buttons[size_t(slot)]).EnableWindow(r.Item != 1 ? TRUE : FALSE);
            ids_[size_t(slot)] = r.Function;
            ShowButtonCaption(slot, r.Function);
        }
    }
}

void CButtonPage::FillLists()
{
    CGuiWindow items = GetDlgItem(IDC_BUTTON_ITEM_LIST);
    items.SendMessage(LB_RESETCONTENT);
    std::string last;
    for (const ButtonFunction& f : Table()) {
        // A new group is detected by comparing with the row before, so the rows of a group must be
        // adjacent in the table or its name is listed twice.
        if (f.group == last) continue;
        last = f.group;
        items.SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.group.c_str()));
    }
    if (!config_.ergo) return;
    CGuiWindow rotary = GetDlgItem(IDC_ROTARY_FUNCTION_LIST);
    rotary.SendMessage(LB_RESETCONTENT);
    for (const RotaryFunction& r : ErgoRotaryTable()) {
        const auto index = rotary.SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(RotaryText(r).c_str()));
        rotary.SendMessage(LB_SETITEMDATA, WPARAM(index), LPARAM(r.first));
    }
}

void CButtonPage::FillFunctionList()
{
    CGuiWindow items = GetDlgItem(IDC_BUTTON_ITEM_LIST);
    CGuiWindow functions = GetDlgItem(IDC_BUTTON_FUNCTION_LIST);
    functions.SendMessage(LB_RESETCONTENT);
    const auto selected = items.SendMessage(LB_GETCURSEL);
    if (selected < 0) return;
    char group[64] = {};
    // LB_GETTEXT takes no buffer size, so a name longer than 63 characters is refused, leaving the
    // function list empty.
    if (items.SendMessage(LB_GETTEXTLEN, WPARAM(selected)) >= LRESULT(sizeof group)) return;
    items.SendMessage(LB_GETTEXT, WPARAM(selected), reinterpret_cast<LPARAM>(group));
    for (const ButtonFunction& f : Table()) {
        if (f.group != group) continue;
        const auto index = functions.SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ItemText(f).c_str()));
        functions.SendMessage(LB_SETITEMDATA, WPARAM(index), LPARAM(f.id));
    }
    functions.SendMessage(LB_SETCURSEL, 0);
}

void CButtonPage::ShowButtonCaption(int slot, int id)
{
    std::string caption;
    if (IsRotary(slot)) {
        // Slots 6 and 8 share the button of the slot before, which alone sets the caption.
        if (slot == 6 || slot == 8) return;
        const RotaryFunction* r = FindRotary(id);
        if (!r) return;
        caption = std::string(r->line1) + "\n" + r->line2;
    } else {
        const ButtonFunction* f = FindFunction(Table(), id);
        if (!f) return;
        caption = !config_.ergo && id >= 91 && id <= 94 ? ProfileName(id - 90) : f->line1 + "\n" + f->line2;
    }
    GetDlgItem(config_.buttons[size_t(slot)]).SetWindowText(caption.c_str());
}

void CButtonPage::SelectSlot(int slot)
{
    const int32_t id = ids_[size_t(slot)];
    if (IsRotary(slot)) {
        if (const RotaryFunction* r = FindRotary(id)) {
            CGuiWindow rotary = GetDlgItem(IDC_ROTARY_FUNCTION_LIST);
            const auto index = rotary.SendMessage(LB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(RotaryText(*r).c_str()));
            if (index >= 0) rotary.SendMessage(LB_SETCURSEL, WPARAM(index));
        }
    } else if (const ButtonFunction* f = FindFunction(Table(), id)) {
        CGuiWindow items = GetDlgItem(IDC_BUTTON_ITEM_LIST);
        const auto group = items.SendMessage(LB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(f->group.c_str()));
        if (group >= 0) items.SendMessage(LB_SETCURSEL, WPARAM(group));
        // The function list holds one group at a time, so it is refilled for the newly selected
        // group before the function is searched for.
        FillFunctionList();
        CGuiWindow functions = GetDlgItem(IDC_BUTTON_FUNCTION_LIST);
        const auto index =
            functions.SendMessage(LB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(ItemText(*f).c_str()));
        if (index >= 0) functions.SendMessage(LB_SETCURSEL, WPARAM(index));
    }
    const int button = config_.buttons[size_t(slot)];
    CheckDlgButton(button, BST_CHECKED);
    if (id != Record(slot).Function) ShowMarker(slot, true);
    for (int other : config_.buttons)
        if (other != button) CheckDlgButton(other, BST_UNCHECKED);
}

int CButtonPage::GetSelectedSlot() const
{
    for (int slot = 0; slot < Slots(); ++slot)
        if (IsDlgButtonChecked(config_.buttons[size_t(slot)]) == BST_CHECKED) return slot;
    return -1;
}

// On the ergo page a rotary button's slot takes only pairs of the rotary list: a single
// function there would leave its counter-direction slot unpaired.
void CButtonPage::OnFunctionSelected()
{
    CGuiWindow functions = GetDlgItem(IDC_BUTTON_FUNCTION_LIST);
    const auto selected = functions.SendMessage(LB_GETCURSEL);
    const int slot = GetSelectedSlot();
    if (selected < 0 || slot < 0 || IsRotary(slot)) return;
    const auto id = int32_t(functions.SendMessage(LB_GETITEMDATA, WPARAM(selected)));
    // A new choice shows the marker, and the comparison with the record below hides it again: with
    // 10 stored, choosing 12 shows it and going back to 10 clears it.
    if (ids_[size_t(slot)] != id) {
        ShowMarker(slot, true);
        ids_[size_t(slot)] = id;
    }
    if (id == Record(slot).Function) ShowMarker(slot, false);
    ShowButtonCaption(slot, id);
}

void CButtonPage::OnRotaryFunctionSelected()
{
    CGuiWindow rotary = GetDlgItem(IDC_ROTARY_FUNCTION_LIST);
    const auto selected = rotary.SendMessage(LB_GETCURSEL);
    const int slot = GetSelectedSlot();
    if (selected < 0 || (slot != 5 && slot != 7)) return;
    const auto id = int32_t(rotary.SendMessage(LB_GETITEMDATA, WPARAM(selected)));
    if (ids_[size_t(slot)] != id) {
        ShowMarker(slot, true);
        ids_[size_t(slot)] = id;
        // Choosing a pair for slot 5 also puts its second id in slot 6, and for slot 7 in slot 8,
        // so the halves are saved together.
        if (const RotaryFunction* r = FindRotary(id)) ids_[size_t(slot + 1)] = r->second;
    }
    if (id == Record(slot).Function) ShowMarker(slot, false);
    ShowButtonCaption(slot, id);
}

// Loads the factory values into the working copy only; the records change on Save. The marker
// compares functions alone, while IsChanged also sees a differing flag.
void CButtonPage::OnDefault()
{
    for (int slot = 0; slot < Slots(); ++slot) {
        const ButtonRecord r = Record(slot);
        flags_[size_t(slot)] = r.FactoryItem;
        GetDlgItem(config_.buttons[size_t(slot)]).EnableWindow(r.FactoryItem != 1 ? TRUE : FALSE);
        ids_[size_t(slot)] = r.FactoryFunction;
        ShowButtonCaption(slot, r.FactoryFunction);
        ShowMarker(slot, r.FactoryFunction != r.Function);
    }
}

void CButtonPage::SaveSettings()
{
    {
        // One lock covers all slots, so other code that takes it sees either the old assignment or
        // the new one whole. It is released before the windows are touched.
        std::lock_guard<std::mutex> hold(context_.lock);
        for (int slot = 0; slot < Slots(); ++slot) {
            ButtonRecord& r = context_.data.Buttons[config_.firstRecord + slot];
            r.Function = ids_[size_t(slot)];
            r.Item = flags_[size_t(slot)];
        }
    }
    for (int slot = 0; slot < Slots(); ++slot) ShowMarker(slot, false);
    if (context_.engine) context_.engine->WakeWorkers();
}

void CButtonPage::OnSave()
{
    SaveSettings();
    MessageBoxA(m_hWnd, config_.savedMessage, kButtonPageCaption, MB_OK | MB_ICONINFORMATION);
}

int CButtonPage::IsChanged()
{
    // With no controller FillPage loads nothing, so a comparison could report edits the user never
    // made.
    if (!Present()) return 0;
    for (int slot = 0; slot < Slots(); ++slot) {
        const ButtonRecord r = Record(slot);
        if (r.Function != ids_[size_t(slot)] || r.Item != flags_[size_t(slot)]) return 1;
    }
    return 0;
}

void CButtonPage::RefreshPage(int key)
{
    // With the controller present, refilling reloads ids_ and flags_ from the records, so picks
    // not yet saved are dropped.
    if (key == config_.refreshKeys[0] || key == config_.refreshKeys[1]) FillPage();
}
