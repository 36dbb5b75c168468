// Tab 409 of the Microscope Setting window, "Observation" (dialog 221): the four observation
// modes' profile names and which accessories each mode includes. The page edits a working copy
// taken at creation; "Save" writes it into the state.
#pragma once

#include "simulator/gui/dialog_templates.h"
#include "simulator/gui/gui_context.h"
#include "simulator/gui/pages/simulator_page.h"

class CDlgMicsetObservation : public CDialogImpl<CDlgMicsetObservation>, public SimulatorPage {
public:
    enum { IDD = qxgui::kDlgMicsetObservation };

    explicit CDlgMicsetObservation(GuiContext& context) : context_(context) {}
    ~CDlgMicsetObservation() override = default;

    HWND CreatePage(HWND parent) override { return Create(parent); }
    HWND PageWindow() const override { return m_hWnd; }
    int IsChanged() override;
    void SaveSettings() override;
    // False after its message when the name field is not a usable profile name.
    bool CheckProfileName();

    BEGIN_MSG_MAP(CDlgMicsetObservation)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    END_MSG_MAP()

private:
    struct Mode {
        std::string name;
        int32_t focus;
        int32_t flags[kObservationPairs];
        bool operator==(const Mode&) const = default;
    };

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled);
    void InitPage();
    void SelectMode(int index);
    void ShowMode(int index);
    void ToggleFlag(int id);
    void OnProfileNameKillFocus();
    int SelectedMode() const;
    void ShowMarker(int index, bool show);
    static Mode Stored(const ObservationPreset& preset);

    GuiContext& context_;
    Mode working_[4] = {};
};
