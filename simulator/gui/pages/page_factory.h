// Makes the page objects of the main window and its tab hosts by page id; tests derive from the
// factory to place stand-ins.
#pragma once

#include <memory>

#include "simulator/gui/pages/simulator_page.h"

struct GuiContext;

class PageFactory {
public:
    virtual ~PageFactory() = default;
    // Null for an unknown page id.
    virtual std::unique_ptr<SimulatorPage> Make(int pageId, GuiContext& context);
};

// A page dialog whose template is chosen at run time, without contents of its own: the base of
// the tests' stand-ins. It absorbs Enter and Esc like every page.
class CDlgEmptyPage : public CGuiWindow, public CMessageMap, public SimulatorPage {
public:
    explicit CDlgEmptyPage(int dialogId) : dialogId_(dialogId) {}
    ~CDlgEmptyPage() override = default;

    HWND CreatePage(HWND parent) override;
    HWND PageWindow() const override { return m_hWnd; }
    int DialogId() const { return dialogId_; }

    BOOL ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId = 0) override;

private:
    int dialogId_;
};
