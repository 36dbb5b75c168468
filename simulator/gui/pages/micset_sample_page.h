// Tab 410 of the Microscope Setting window, "Sample" (dialog 212): the rectangle of the stage range
// the simulated sample occupies, as four numbers and as a rectangle dragged over a picture of the
// stage range, and the current stage position. The four limit texts are the working values.
#pragma once

#include <cstdint>

#include "simulator/gui/dialog_templates.h"
#include "simulator/gui/gui_context.h"
#include "simulator/gui/pages/simulator_page.h"

class CDlgMicsetSample : public CDialogImpl<CDlgMicsetSample>, public SimulatorPage {
public:
    enum { IDD = qxgui::kDlgMicsetSample };

    explicit CDlgMicsetSample(GuiContext& context) : context_(context) {}
    ~CDlgMicsetSample() override = default;

    HWND CreatePage(HWND parent) override { return Create(parent); }
    HWND PageWindow() const override { return m_hWnd; }
    int IsChanged() override;
    // Stores nothing when the check fails (its message has then been shown).
    void SaveSettings() override;
    // False after the first failing field's message.
    bool CheckLimits();

    // Whole percent of `value` in [lo, hi], 0 to 100; a range without span is 0 %.
    static int32_t Percent(int32_t value, int32_t lo, int32_t hi);
    // The value at `percent` of [lo, hi].
    static int32_t ValueAt(int32_t percent, int32_t lo, int32_t hi);
    // Whole percent of a picture edge at `edge` of a frame from `start` of `size` pixels.
    static int32_t EdgePercent(LONG edge, LONG start, LONG size);

    BEGIN_MSG_MAP(CDlgMicsetSample)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
        MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
        MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
        MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
        MESSAGE_HANDLER(WM_CTLCOLORSTATIC, OnStaticColor)
    END_MSG_MAP()

private:
    struct Range {
        int32_t xPos, yPos, xMin, xMax, yMin, yMax;
    };

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled);
    LRESULT OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&);
    LRESULT OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL&);
    LRESULT OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnStaticColor(UINT, WPARAM, LPARAM lParam, BOOL&);
    void InitPage();
    void DrawDiagram();
    void UpdateFromRectangle();
    void OnLimitLeft(int index);
    bool CheckGuarded();
    Range StageRange() const;
    RECT ItemRect(int id) const;
    void PlaceItem(int id, const RECT& rect);
    int32_t LimitValue(int id) const;

    GuiContext& context_;
    bool dragging_ = false;
    POINT last_{};
    bool guards_[4] = {};
};
