// Tabs 402 to 405 of the Microscope Setting window, the optical-element lists: "DB Filter"
// (`CDlgMicsetFilterBlock`), "DB BA Filter" (`CDlgMicsetBAFilter`), "DB EX Filter"
// (`CDlgMicsetEXFilter`) and "DB Condenser" (`CDlgMicsetCondenser`). Each shows the elements
// mounted at its turret positions and the element list, whose ten custom entries (codes 300 to
// 309) can be edited; the page edits a working copy that "Save" stores.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "simulator/gui/dialog_templates.h"
#include "simulator/gui/gui_context.h"
#include "simulator/gui/pages/simulator_page.h"

class CElementListPage : public CGuiWindow, public CMessageMap, public SimulatorPage {
public:
    ~CElementListPage() override = default;

    HWND CreatePage(HWND parent) override;
    HWND PageWindow() const override { return m_hWnd; }
    int IsChanged() override;
    void SaveSettings() override;
    void RefreshPage(int key) override;

    void LoadSettings();
    void BuildList();
    void ShowEntry(int row);
    int GetCheckedPosition() const;
    void SelectPosition(int position);
    void OnElementSelected();
    bool CheckAnalyzerConflict(int position);
    void SetPositionCaption(int position, int code);
    // 1 after a message about the texts, else 0.
    int CheckEntryTexts();
    void CommitEntry(int source);
    void ClearEntry();

    BOOL ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId = 0) override;

protected:
    struct Entry {
        std::string product;  // empty on pages without product codes
        std::string name;
    };
    struct Kind {
        int dialogId;
        int listId;
        std::vector<int> buttons;  // position buttons, position 1 first
        std::vector<int> markers;
        bool productCode;
        size_t nameMax;
        size_t rowLength;
        size_t nameOffset;
        bool analyzer;
        std::vector<int> refreshKeys;
        const char* savedMessage;
        const char* clearedName;
        // Whether the turret row of a position is installed.
        std::function<bool(const CDummyData&, int position)> installed;
        std::function<int32_t&(CDummyData&, int position)> mounted;
        std::function<Entry(const CDummyData&, int code)> entry;
        std::function<void(CDummyData&, int code, const Entry&)> setEntry;
    };
    CElementListPage(GuiContext& context, Kind kind);

private:
    int Positions() const { return int(kind_.buttons.size()); }
    bool AnyInstalled();
    bool RowInstalled(int position);
    Entry SimEntry(int code);
    int32_t Mounted(int position);
    std::string RowText(int code, const Entry& e) const;
    void ReplaceSelectedRow(const std::string& text, int code);
    int SelectedCode() const;
    int FindRow(int code) const;
    void SetWritable(bool writable);
    void ShowMarker(int position, bool show);
    std::string BoxText(int id, int maxCount) const;

    GuiContext& context_;
    Kind kind_;
    bool busyProduct_ = false;
    bool busyName_ = false;
    std::vector<int32_t> codes_;
    Entry custom_[10];
};

class CDlgMicsetFilterBlock : public CElementListPage {
public:
    explicit CDlgMicsetFilterBlock(GuiContext& context);
};

class CDlgMicsetBAFilter : public CElementListPage {
public:
    explicit CDlgMicsetBAFilter(GuiContext& context);
};

class CDlgMicsetEXFilter : public CElementListPage {
public:
    explicit CDlgMicsetEXFilter(GuiContext& context);
};

class CDlgMicsetCondenser : public CElementListPage {
public:
    explicit CDlgMicsetCondenser(GuiContext& context);
};

// A text that the element lists can store: no comma (the lists are comma-separated records)
// and no control character.
bool IsStorableText(const std::string& text);
