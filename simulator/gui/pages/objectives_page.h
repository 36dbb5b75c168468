// Tab 401 of the Microscope Setting window, "DB Objectives" (dialog 207): the objectives at the
// six nosepiece positions and the objective list, narrowed by four attribute filters, whose ten
// custom entries carry product code, name, four attributes and the numerical aperture.
#pragma once

#include <string>

#include "simulator/gui/dialog_templates.h"
#include "simulator/gui/gui_context.h"
#include "simulator/gui/pages/simulator_page.h"

class CDlgMicsetObjectives : public CDialogImpl<CDlgMicsetObjectives>, public SimulatorPage {
public:
    enum { IDD = qxgui::kDlgMicsetObjectives };

    explicit CDlgMicsetObjectives(GuiContext& context) : context_(context) {}
    ~CDlgMicsetObjectives() override = default;

    HWND CreatePage(HWND parent) override { return Create(parent); }
    HWND PageWindow() const override { return m_hWnd; }
    int IsChanged() override;
    void SaveSettings() override;
    void RefreshPage(int key) override;

    void LoadSettings();
    // -1 for "All".
    void BuildList(int magnification, int type, int immersion, int lyra);
    void ShowEntry(int row);
    void SelectPosition(int position);
    void OnElementSelected();
    void ApplyListFilter();
    int CheckEntryTexts();
    void CommitEntry(int source);
    void ClearEntry();

    BEGIN_MSG_MAP(CDlgMicsetObjectives)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    END_MSG_MAP()

private:
    struct Entry {
        std::string product, name, na;
        int attributes[4];  // magnification, type, immersion, Lyra
    };
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled);
    bool Installed();
    Entry SimEntry(int code);
    int32_t Mounted(int position);
    std::string AttributeName(int attribute, int index);
    std::string RowText(int code, const Entry& e);
    int SelectedCode() const;
    int FindRow(int code) const;
    int GetCheckedPosition() const;
    void SetPositionCaption(int position, int code);
    void ShowAttributeBoxes(bool boxes);
    void SetWritable(bool writable);
    void ShowMarker(int position, bool show);
    std::string BoxText(int id, int maxCount) const;
    void ReplaceSelectedRow(const std::string& text, int code);
    void RunCommit(int source);

    GuiContext& context_;
    bool busy_[8] = {};
    int32_t codes_[6] = {};
    Entry custom_[10];
};
