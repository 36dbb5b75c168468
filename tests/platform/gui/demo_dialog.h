// The small demo dialog of the kit's tests and the thread that runs it.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/base/process.h"
#include "platform/gui/gui.h"
#include "platform/kernel/kernel.h"
#include "platform/user/message_box.h"

namespace kp::testing {

// Gives tests a dialog with a mix of controls and a thread that owns its window. Constructing a
// DemoThread registers the template, starts the thread and waits until the dialog has been
// created. From then on the thread's loop dispatches messages to the dialog's handlers, which
// append command, notify and scroll messages to a mutex-guarded list. The test thread reads copies
// of that list while the loop keeps running. Stopping ends the loop, and the window is destroyed
// on the thread that made it.
enum : int {
    IDC_GO = 1001,
    IDC_OFF = 1002,
    IDC_A1 = 1011,
    IDC_A2 = 1012,
    IDC_A3 = 1013,
    IDC_B1 = 1021,
    IDC_B2 = 1022,
    IDC_EDIT1 = 1031,
    IDC_EDIT2 = 1032,
    IDC_LIST = 1041,
    IDC_COMBO = 1042,
    IDC_TRACK = 1051,
    IDC_TAB = 1061,
    IDC_LABEL = 1071,
    IDC_FRAME = 1072,
    IDC_HIDDEN = 1073,
};

using kp::gui::Kind;

// WS_GROUP opens a group that lasts until the next WS_GROUP, so A1 to A3 form one radio group and
// B1 and B2 another; the flag on the first edit closes the second. The last field names styles to
// take away, which is how the final label starts hidden.
inline constexpr kp::gui::ControlTemplate kDemoControls[] = {
    {IDC_GO, Kind::PushButton, "Go", 7, 7, 50, 14},
    {IDC_OFF, Kind::PushButton, "Off", 62, 7, 50, 14, WS_DISABLED},
    {IDC_FRAME, Kind::GroupBox, "Radios", 7, 26, 120, 58},
    {IDC_A1, Kind::AutoRadioButton, "A1", 12, 38, 35, 10, WS_GROUP},
    {IDC_A2, Kind::AutoRadioButton, "A2", 12, 50, 35, 10},
    {IDC_A3, Kind::AutoRadioButton, "A3", 12, 62, 35, 10},
    {IDC_B1, Kind::AutoRadioButton, "B1", 70, 38, 35, 10, WS_GROUP},
    {IDC_B2, Kind::AutoRadioButton, "B2", 70, 50, 35, 10},
    {IDC_EDIT1, Kind::Edit, "", 135, 7, 60, 14, WS_GROUP},
    {IDC_EDIT2, Kind::Edit, "", 135, 26, 60, 14},
    {IDC_LIST, Kind::ListBox, "", 7, 90, 80, 50},
    {IDC_COMBO, Kind::ComboBox, "", 95, 90, 80, 14},
    {IDC_TRACK, Kind::TrackBar, "", 95, 110, 100, 16},
    {IDC_TAB, Kind::TabControl, "Tab1", 7, 146, 190, 40},
    {IDC_LABEL, Kind::Static, "Label", 205, 7, 45, 10},
    {IDC_HIDDEN, Kind::Static, "Hidden", 205, 60, 45, 10, 0, WS_VISIBLE},
};

// The id must equal CDlgDemo::IDD. WS_VISIBLE is left out, so the window stays hidden until
// ShowWindow.
inline constexpr kp::gui::DialogTemplate kDemoDialog{
    7101, "Kit Demo", 260, 200, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, kDemoControls};

struct Notice {
    UINT message;  // WM_COMMAND, WM_NOTIFY or WM_HSCROLL
    int id;        // control id (IDOK/IDCANCEL for those commands)
    UINT code;     // notification or scroll code
    int value;     // the scroll position
    DWORD threadId;
};

class CDlgDemo : public CDialogImpl<CDlgDemo> {
public:
    enum { IDD = 7101 };

    // The user range runs from 0x400 to 0x7FF inclusive.
    BEGIN_MSG_MAP(CDlgDemo)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
        MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
        MESSAGE_HANDLER(WM_HSCROLL, OnScroll)
        MESSAGE_HANDLER(WM_LBUTTONDOWN, OnMouse)
        MESSAGE_HANDLER(WM_CTLCOLORSTATIC, OnStaticColor)
        MESSAGE_RANGE_HANDLER(WM_USER, WM_USER + 0x3FF, OnUser)
    END_MSG_MAP()

    std::vector<Notice> Notices()
    {
        // The copy is made before the lock is released, so the caller can walk it while new
        // notices arrive.
        std::lock_guard<std::mutex> lock(m_);
        return notices_;
    }
    // Scroll entries are left out because their codes overlap the notification codes: TB_LINEUP
    // and BN_CLICKED are both 0.
    size_t Count(int id, UINT code)
    {
        size_t n = 0;
        for (const Notice& x : Notices())
            if (x.id == id && x.code == code && x.message != WM_HSCROLL) ++n;
        return n;
    }
    // Runs inside the EN_KILLFOCUS handler of edit 1: true shows a box and gives the focus back.
    std::atomic<bool> refuseEdit1{false};
    // Runs for WM_USER-range messages on the window thread.
    std::function<void(UINT, WPARAM)> onUser;
    std::atomic<int> mouseDowns{0};
    std::atomic<int> userMessages{0};

private:
    void Record(UINT message, int id, UINT code, int value = 0)
    {
        std::lock_guard<std::mutex> lock(m_);
        notices_.push_back(Notice{message, id, code, value, GetCurrentThreadId()});
    }
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
    {
        TCITEMA item{TCIF_TEXT, 0, 0, const_cast<char*>("First"), 0, 0, 0};
        SendDlgItemMessage(IDC_TAB, TCM_INSERTITEMA, 0, LPARAM(&item));
        item.pszText = const_cast<char*>("Second");
        SendDlgItemMessage(IDC_TAB, TCM_INSERTITEMA, 1, LPARAM(&item));
        // TRUE lets the dialog manager put the focus on the first tab stop.
        return TRUE;
    }
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL&)
    {
        int id = LOWORD(wParam);
        UINT code = HIWORD(wParam);
        Record(WM_COMMAND, id, code);
        // The exchange clears the flag before the box opens, so a further focus loss caused by the
        // box or by SetFocus does not open a second one.
        if (id == IDC_EDIT1 && code == EN_KILLFOCUS && refuseEdit1.exchange(false)) {
            MessageBoxA(m_hWnd, "Edit 1 is wrong.", "Kit Demo", MB_OK | MB_ICONERROR);
            GetDlgItem(IDC_EDIT1).SetFocus();
        }
        return 0;
    }
    LRESULT OnNotify(UINT, WPARAM, LPARAM lParam, BOOL&)
    {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        Record(WM_NOTIFY, int(header->idFrom), header->code);
        return 0;
    }
    LRESULT OnScroll(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
    {
        // The message carries the control's handle, not its id. The high word is read as signed:
        // 0x00150005 gives code 5 and value 21, while a high word of 0xFFFF gives -1.
        Record(WM_HSCROLL, ::GetDlgCtrlID(reinterpret_cast<HWND>(lParam)), LOWORD(wParam), SHORT(HIWORD(wParam)));
        return 0;
    }
    LRESULT OnMouse(UINT, WPARAM, LPARAM, BOOL&)
    {
        ++mouseDowns;
        return 0;
    }
    // The label is painted white.
    LRESULT OnStaticColor(UINT, WPARAM, LPARAM lParam, BOOL&)
    {
        return reinterpret_cast<HWND>(lParam) == ::GetDlgItem(m_hWnd, IDC_LABEL)
                   ? reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH))
                   : 0;
    }
    LRESULT OnUser(UINT message, WPARAM wParam, LPARAM, BOOL&)
    {
        ++userMessages;
        // Read without a lock, so assign onUser before posting the message that needs it.
        if (onUser) onUser(message, wParam);
        return 0;
    }

    std::mutex m_;
    std::vector<Notice> notices_;
};

// A layer thread that creates the demo dialog (with `parent`), shows it and runs a translating
// message loop until WM_QUIT, then destroys the dialog if it still exists.
class DemoThread {
public:
    explicit DemoThread(HWND parent = nullptr, bool show = true) : parent_(parent), show_(show)
    {
        kp::gui::RegisterDialogTemplate(kDemoDialog);
        ready_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        thread_ = CreateThread(nullptr, 0, Main, this, 0, &tid_);
        // The wait can time out and creation can fail, so callers check Hwnd() for null.
        WaitForSingleObject(ready_, 10000);
    }
    ~DemoThread()
    {
        // The thread uses this object's members, so it must end before they go. Calling Stop
        // earlier as well is harmless: the ended thread's handle stays signalled.
        Stop();
        CloseHandle(thread_);
        CloseHandle(ready_);
    }
    // Ends the loop once every message posted before has been read, and joins the thread.
    void Stop()
    {
        PostThreadMessageA(tid_, WM_QUIT, 0, 0);
        WaitForSingleObject(thread_, 10000);
    }
    DemoThread(const DemoThread&) = delete;
    DemoThread& operator=(const DemoThread&) = delete;

    HWND Hwnd() const { return hwnd_; }
    DWORD Tid() const { return tid_; }
    CDlgDemo dialog;

private:
    static DWORD Main(void* p)
    {
        auto* self = static_cast<DemoThread*>(p);
        self->hwnd_ = self->dialog.Create(self->parent_);
        if (self->hwnd_ && self->show_) self->dialog.ShowWindow(SW_SHOWNORMAL);
        // Set even when creation failed, so the constructor need not sit out its timeout.
        SetEvent(self->ready_);
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        // A window can only be destroyed by the thread that created it.
        if (self->dialog.m_hWnd) self->dialog.DestroyWindow();
        return 0;
    }

    HWND parent_;
    bool show_;
    HANDLE ready_ = nullptr;
    HANDLE thread_ = nullptr;
    DWORD tid_ = 0;
    // Written once before ready_ is set and not cleared when the window is destroyed.
    HWND hwnd_ = nullptr;
};

}  // namespace kp::testing
