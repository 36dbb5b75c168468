/*
 * Passes a refresh key to the tab page now shown, and drops it for tabs outside the listed ids.
 */
#include "simulator/gui/tab_hosts.h"

void CDlgOperation::RefreshPage(int key)
{
    if (CurrentTabId() == 201 || CurrentTabId() == 202)
        if (SimulatorPage* page = CurrentTabPage()) page->RefreshPage(key);
}

void CDlgMicroscopeSetting::RefreshPage(int key)
{
    if (CurrentTabId() >= 401 && CurrentTabId() <= 408)
        if (SimulatorPage* page = CurrentTabPage()) page->RefreshPage(key);
}
