// What every page of the simulator's windows offers its owner (the main window or a tab host).
#pragma once

#include "platform/gui/gui.h"
#include "platform/user/message_box.h"

class SimulatorPage {
public:
    virtual ~SimulatorPage() = default;

    // Creates the page's dialog as a child of `parent`, not yet visible; null on failure.
    virtual HWND CreatePage(HWND parent) = 0;
    virtual HWND PageWindow() const = 0;
    // 0 unchanged, 1 changed, 2 the page refuses to be left (its check failed and it said so).
    virtual int IsChanged() { return 0; }
    virtual void SaveSettings() {}
    // A refresh key (command code << 8 | device code); keys a page does not show are ignored.
    virtual void RefreshPage(int key) { (void)key; }
};
