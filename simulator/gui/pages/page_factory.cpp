/*
 * Turns a page id into a newly built page object, and gives the empty page its window and message
 * handling. Make only constructs; a page's window comes from a separate CreatePage call. For the
 * empty page, that call hands the object and two plain functions to the dialog helper. One passes
 * messages on to ProcessWindowMessage, the other clears the stored handle.
 */
#include "simulator/gui/pages/page_factory.h"

#include "simulator/gui/dialog_templates.h"
#include "simulator/gui/laser_main.h"
#include "simulator/gui/pages/laser_setting_page.h"
#include "simulator/gui/pages/button_pages.h"
#include "simulator/gui/pages/connection_page.h"
#include "simulator/gui/pages/dmyset_list_pages.h"
#include "simulator/gui/pages/dmyset_system_page.h"
#include "simulator/gui/pages/element_list_page.h"
#include "simulator/gui/pages/micset_connections_page.h"
#include "simulator/gui/pages/micset_observation_page.h"
#include "simulator/gui/pages/micset_sample_page.h"
#include "simulator/gui/pages/objectives_page.h"
#include "simulator/gui/pages/opt_ergo_remote_page.h"
#include "simulator/gui/pages/opt_function_page.h"
#include "simulator/gui/pages/status_page.h"
#include "simulator/gui/tab_hosts.h"

// The caller owns the returned object. Pages such as CDlgOptFunction hold the context by
// reference, so it must outlive them.
std::unique_ptr<SimulatorPage> PageFactory::Make(int pageId, GuiContext& context)
{
    switch (pageId) {
    case 101: return std::make_unique<CDlgConnection>(context);
    case 102: return std::make_unique<CDlgStatus>(context);
    case 103: return std::make_unique<CDlgOperation>(context);
    case 104: return std::make_unique<CDlgMicroscopeSetting>(context);
    case 105: return std::make_unique<CDlgDummySetting>(context);
    case 106: return std::make_unique<CDlgLaserSetting>(context);
    case 107: return std::make_unique<CDlg4LaserMain>(context, false);
    case 201: return std::make_unique<CDlgOptFunction>(context);
    case 202: return std::make_unique<CDlgOptErgoRemote>(context);
    case 301: return std::make_unique<CDlgDmysetSystem>(context);
    case 302: return std::make_unique<CDlgDmysetVersion>(context);
    case 303: return std::make_unique<CDlgDmysetResponseTime>(context);
    case 304: return std::make_unique<CDlgDmysetError>(context);
    case 305: return std::make_unique<CDlgDmysetErrorCode>(context);
    case 401: return std::make_unique<CDlgMicsetObjectives>(context);
    case 402: return std::make_unique<CDlgMicsetFilterBlock>(context);
    case 403: return std::make_unique<CDlgMicsetBAFilter>(context);
    case 404: return std::make_unique<CDlgMicsetEXFilter>(context);
    case 405: return std::make_unique<CDlgMicsetCondenser>(context);
    case 406: return std::make_unique<CDlgMicsetConnections>(context);
    case 407: return std::make_unique<CDlgMicsetRemoteButton>(context);
    case 408: return std::make_unique<CDlgMicsetErgoButton>(context);
    case 409: return std::make_unique<CDlgMicsetObservation>(context);
    case 410: return std::make_unique<CDlgMicsetSample>(context);
    default: return nullptr;
    }
}

namespace {

BOOL EmptyPageMessage(void* self, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    auto* page = static_cast<CDlgEmptyPage*>(self);
    // WM_INITDIALOG arrives before the creating call returns, so the handle is stored from the
    // first message. WM_NCDESTROY is left out so that a dying window is not stored again.
    if (page->m_hWnd == nullptr && message != WM_NCDESTROY) page->m_hWnd = hwnd;
    return page->ProcessWindowMessage(hwnd, message, wParam, lParam, result, 0);
}

// After this PageWindow() returns null.
void EmptyPageFinal(void* self, HWND) { static_cast<CDlgEmptyPage*>(self)->m_hWnd = nullptr; }

}  // namespace

HWND CDlgEmptyPage::CreatePage(HWND parent)
{
    // The helper receives a raw pointer to this object, so the page must live as long as its
    // window.
    m_hWnd = kp::gui::CreateDialogFor(dialogId_, parent, 0, this, EmptyPageMessage, EmptyPageFinal);
    return m_hWnd;
}

BOOL CDlgEmptyPage::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT& result, DWORD)
{
    if (message == WM_INITDIALOG) {
        // TRUE lets the system give the focus to the default control.
        result = TRUE;
        return TRUE;
    }
    // The dialog manager turns Enter into IDOK and Esc into IDCANCEL; the notification code in the
    // high word is ignored.
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        result = 0;
        return TRUE;
    }
    // FALSE marks the message as not handled here.
    return FALSE;
}
