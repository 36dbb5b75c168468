// Page 102, "Status" (dialog 203): the simulated microscope's accessories, read only. Every box
// is filled at creation; a refresh key fills the groups it names.
#pragma once

#include <memory>

#include "simulator/gui/dialog_templates.h"
#include "simulator/gui/gui_context.h"
#include "simulator/gui/pages/simulator_page.h"

class CDlgStatus : public CDialogImpl<CDlgStatus>, public SimulatorPage {
public:
    enum { IDD = qxgui::kDlgStatus };

    explicit CDlgStatus(GuiContext& context) : context_(context) {}
    ~CDlgStatus() override = default;

    HWND CreatePage(HWND parent) override { return Create(parent); }
    HWND PageWindow() const override { return m_hWnd; }
    void RefreshPage(int key) override;
    void RefreshAll();
    // The group of the device code in the low byte.
    void RefreshGroup(int deviceCode);

    BEGIN_MSG_MAP(CDlgStatus)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    END_MSG_MAP()

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
    {
        RefreshAll();
        return TRUE;
    }
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled)
    {
        handled = LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL;  // Enter and Esc do nothing
        return 0;
    }

    std::unique_ptr<CDummyData> Snapshot() const;
    void FillGroup(int deviceCode, const CDummyData& state);

    GuiContext& context_;
};

// The display rules, by name; an empty optional text leaves the box as it was.
namespace status_text {
const char* Moving(int32_t value);
const char* Limit(int32_t value, int32_t min, int32_t max);
const char* Switch(int32_t value);
const char* OnOff(int32_t value);
const char* Permission(int32_t value);
const char* Mirror(int32_t value);
const char* Handle(int32_t value);
const char* Camera(int32_t exposure, int32_t maker);
}  // namespace status_text
