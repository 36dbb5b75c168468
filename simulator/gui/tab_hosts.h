// The three tab hosts of the main window: Operation (page 103), Microscope Setting (104) and
// Dummy Setting (105). Tab pages are made on first selection and kept, hidden, until the host
// is destroyed.
#pragma once

#include <memory>
#include <vector>

#include "simulator/gui/dialog_templates.h"
#include "simulator/gui/gui_context.h"
#include "simulator/gui/pages/page_factory.h"
#include "simulator/gui/pages/simulator_page.h"

struct TabSpec {
    int pageId;
    const char* caption;
};

// Shared by the hosts; `T` names its dialog (IDD), its tab control (kTabControl), its tabs
// (kTabs) and whether leaving a tab asks the page first (kAsksOnLeave).
template <class T>
class CTabHost : public CDialogImpl<T>, public SimulatorPage {
public:
    explicit CTabHost(GuiContext& context) : context_(context), slots_(std::size(T::kTabs)) {}
    ~CTabHost() override = default;

    HWND CreatePage(HWND parent) override { return this->Create(parent); }
    HWND PageWindow() const override { return this->m_hWnd; }
    int IsChanged() override
    {
        SimulatorPage* page = CurrentTabPage();
        return page ? page->IsChanged() : 0;
    }
    void SaveSettings() override
    {
        if (SimulatorPage* page = CurrentTabPage()) page->SaveSettings();
    }

    int CurrentTabId() const { return currentTab_; }
    SimulatorPage* CurrentTabPage() const
    {
        const int index = IndexOf(currentTab_);
        return index < 0 ? nullptr : slots_[size_t(index)].get();
    }

    // Shows the tab page at `index` (the tab control already shows it selected).
    void SelectTab(int index)
    {
        if (index < 0 || index >= int(slots_.size())) return;
        const int wanted = T::kTabs[index].pageId;
        if (selecting_) {
            // A person's box of the tab being left is still open: the first change goes on.
            this->SendDlgItemMessage(T::kTabControl, TCM_SETCURSEL, WPARAM(lastIndex_), 0);
            return;
        }
        if (wanted != currentTab_) {
            selecting_ = true;
            if (T::kAsksOnLeave) {
                if (!LeaveTab()) {
                    selecting_ = false;
                    this->SendDlgItemMessage(T::kTabControl, TCM_SETCURSEL, WPARAM(lastIndex_), 0);
                    return;
                }
            } else if (SimulatorPage* page = CurrentTabPage()) {
                ::ShowWindow(page->PageWindow(), SW_HIDE);
            }
            std::unique_ptr<SimulatorPage>& slot = slots_[size_t(index)];
            if (!slot) {
                slot = context_.pages.Make(wanted, context_);
                if (slot && slot->CreatePage(this->m_hWnd)) {
                    RECT tab{};
                    ::GetWindowRect(::GetDlgItem(this->m_hWnd, T::kTabControl), &tab);
                    this->ScreenToClient(&tab);
                    ::SetWindowPos(slot->PageWindow(), nullptr, tab.left + 3, tab.top + 24, 0, 0,
                                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                }
            }
            if (slot && slot->PageWindow()) ::ShowWindow(slot->PageWindow(), SW_SHOW);
            currentTab_ = wanted;
            selecting_ = false;
        }
        lastIndex_ = index;
    }

    BEGIN_MSG_MAP(CTabHost)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        NOTIFY_HANDLER(T::kTabControl, TCN_SELCHANGE, OnSelChange)
        COMMAND_ID_HANDLER(IDOK, OnAbsorb)
        COMMAND_ID_HANDLER(IDCANCEL, OnAbsorb)
    END_MSG_MAP()

protected:
    // Leaving the current tab: false keeps it (its check failed).
    bool LeaveTab()
    {
        SimulatorPage* page = CurrentTabPage();
        if (!page) return true;
        const int answer = page->IsChanged();
        if (answer == 2 && currentTab_ != 409 && currentTab_ != 410) return false;
        if (answer == 1 &&
            MessageBoxA(this->m_hWnd, "Settings have changed.\nDo you want to save the changes?", "Qx Dummy",
                        MB_YESNO | MB_ICONQUESTION) == IDYES)
            page->SaveSettings();
        ::ShowWindow(page->PageWindow(), SW_HIDE);
        return true;
    }

    GuiContext& context_;

private:
    int IndexOf(int pageId) const
    {
        for (size_t i = 0; i < std::size(T::kTabs); ++i)
            if (T::kTabs[i].pageId == pageId) return int(i);
        return -1;
    }
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
    {
        int i = 0;
        for (const TabSpec& tab : T::kTabs) {
            TCITEMA item{TCIF_TEXT, 0, 0, const_cast<char*>(tab.caption), 0, 0, 0};
            this->SendDlgItemMessage(T::kTabControl, TCM_INSERTITEMA, WPARAM(i++), LPARAM(&item));
        }
        currentTab_ = 0;
        this->SendDlgItemMessage(T::kTabControl, TCM_SETCURSEL, 0, 0);
        const LRESULT selected = this->SendDlgItemMessage(T::kTabControl, TCM_GETCURSEL, 0, 0);
        SelectTab(selected < 0 ? 0 : int(selected));
        lastIndex_ = int(selected < 0 ? 0 : selected);
        return TRUE;
    }
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled)
    {
        for (std::unique_ptr<SimulatorPage>& slot : slots_) {
            if (slot && slot->PageWindow()) ::DestroyWindow(slot->PageWindow());
            slot.reset();
        }
        currentTab_ = 0;
        handled = FALSE;
        return 0;
    }
    LRESULT OnSelChange(int, NMHDR*, BOOL&)
    {
        const LRESULT selected = this->SendDlgItemMessage(T::kTabControl, TCM_GETCURSEL, 0, 0);
        SelectTab(int(selected));
        return 0;
    }
    LRESULT OnAbsorb(WORD, WORD, HWND, BOOL&) { return 0; }

    std::vector<std::unique_ptr<SimulatorPage>> slots_;
    int currentTab_ = 0;
    int lastIndex_ = 0;
    bool selecting_ = false;
};

// Page 103: "Function" and "Ergo&Remote"; no question when a tab is left.
class CDlgOperation : public CTabHost<CDlgOperation> {
public:
    enum { IDD = qxgui::kDlgOperation };
    static constexpr int kTabControl = qxgui::IDC_OPERATION_TAB;
    static constexpr TabSpec kTabs[] = {{201, "Function"}, {202, "Ergo&Remote"}};
    static constexpr bool kAsksOnLeave = false;
    using CTabHost::CTabHost;

    // To the Function or Ergo&Remote page, whichever is current.
    void RefreshPage(int key) override;
};

// Page 104: the ten microscope setting tabs.
class CDlgMicroscopeSetting : public CTabHost<CDlgMicroscopeSetting> {
public:
    enum { IDD = qxgui::kDlgMicroscopeSetting };
    static constexpr int kTabControl = qxgui::IDC_SETTING_TAB;
    static constexpr TabSpec kTabs[] = {
        {401, "DB Objectives"}, {402, "DB Filter"},     {403, "DB BA Filter"}, {404, "DB EX Filter"},
        {405, "DB Condenser"},  {406, "Connction"},     {407, "Remote Button"}, {408, "Ergo Button"},
        {409, "Observation"},   {410, "Sample"},
    };
    static constexpr bool kAsksOnLeave = true;
    using CTabHost::CTabHost;

    // To the current tab page when it is one of 401 to 408, whatever the key's row names.
    void RefreshPage(int key) override;
};

// Page 105: the five simulator setting tabs; refreshes reach none of them.
class CDlgDummySetting : public CTabHost<CDlgDummySetting> {
public:
    enum { IDD = qxgui::kDlgDummySetting };
    static constexpr int kTabControl = qxgui::IDC_SETTING_TAB;
    static constexpr TabSpec kTabs[] = {
        {301, "System"}, {302, "Version"}, {303, "Response Time"}, {304, "Error"}, {305, "Error Code"},
    };
    static constexpr bool kAsksOnLeave = true;
    using CTabHost::CTabHost;

    void RefreshPage(int key) override { (void)key; }
};
