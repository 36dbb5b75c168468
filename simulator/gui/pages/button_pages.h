// Tabs 407 "Remote Button" (dialog 219) and 408 "Ergo Button" (dialog 220) of the Microscope
// Setting window: which function each controller button has and whether its switch is
// disabled. The user picks a button, then a function; "Save" stores the working assignment.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "simulator/gui/dialog_templates.h"
#include "simulator/gui/gui_context.h"
#include "simulator/gui/pages/button_function_tables.h"
#include "simulator/gui/pages/simulator_page.h"

class CButtonPage : public CGuiWindow, public CMessageMap, public SimulatorPage {
public:
    ~CButtonPage() override = default;

    HWND CreatePage(HWND parent) override;
    HWND PageWindow() const override { return m_hWnd; }
    int IsChanged() override;
    void SaveSettings() override;
    void RefreshPage(int key) override;

    void FillPage();
    void FillLists();
    void FillFunctionList();
    void ShowButtonCaption(int slot, int id);
    void SelectSlot(int slot);
    int GetSelectedSlot() const;
    void OnDefault();
    void OnSave();
    // A function chosen in list 1046.
    void OnFunctionSelected();
    // A pair chosen in list 217 (ergo page only).
    void OnRotaryFunctionSelected();

    BOOL ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId = 0) override;

protected:
    struct Config {
        int dialogId;
        std::vector<int> buttons;  // per slot; the ergo page's rotary pair share one
        std::vector<int> markers;
        int firstRecord;  // the state record of slot 0
        bool ergo;
        const char* savedMessage;
        int refreshKeys[2];
    };
    CButtonPage(GuiContext& context, Config config);

private:
    int Slots() const { return int(config_.buttons.size()); }
    bool Present();
    bool IsRotary(int slot) const { return config_.ergo && slot >= 5; }
    std::span<const ButtonFunction> Table() const { return config_.ergo ? ErgoButtonTable() : RemoteButtonTable(); }
    // "%s(%d)" of a function, with the observation mode's name for the mode functions.
    std::string ItemText(const ButtonFunction& f) const;
    std::string ProfileName(int mode) const;
    void ShowMarker(int slot, bool show);
    ButtonRecord Record(int slot) const;

    GuiContext& context_;
    Config config_;
    std::vector<int32_t> ids_;
    std::vector<int32_t> flags_;
};

class CDlgMicsetErgoButton : public CButtonPage {
public:
    explicit CDlgMicsetErgoButton(GuiContext& context);
};

class CDlgMicsetRemoteButton : public CButtonPage {
public:
    explicit CDlgMicsetRemoteButton(GuiContext& context);
};
