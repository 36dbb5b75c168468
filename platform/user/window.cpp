/*
 * Keeps the window records of this process, runs their procedures and provides the default text
 * handling. A record is created in the calling thread's queue and found by handle while it and its
 * thread are alive. The lock guards records, queues and texts, but is released before a procedure
 * runs, since procedures call back into these functions. The text functions go through
 * SendMessage, so the window's own procedure sees the request first and may pass it to
 * DefWindowProc, which reads or writes the stored text.
 */
#include "platform/user/window.h"

#include <algorithm>
#include <cstring>

#include "platform/base/debug.h"
#include "platform/base/errors.h"
#include "platform/base/escaped_exception.h"
#include "platform/base/process.h"
#include "platform/base/text.h"
#include "platform/user/message_queue.h"
#include "platform/user/messages.h"
#include "platform/user/remote_send.h"
#include "platform/user/windows.h"

namespace kp::user {

namespace {

// The window whose procedure is innermost on this thread, null outside of one; CallWindow sets and
// restores it.
thread_local const Window* t_calling = nullptr;

// Also finds a window whose thread is ending, which FindLiveWindow refuses; DestroyWindow depends
// on that. The caller holds the lock.
std::shared_ptr<Window> FindAnyWindow(HWND hwnd)
{
    if (!hwnd) return {};
    return Windows().Find(HandleValue(hwnd));
}

}  // namespace

// Does not lock by itself: the caller must hold the lock, as CreateWindowFor already does when it
// checks the parent.
std::shared_ptr<Window> FindLiveWindow(HWND hwnd)
{
    auto w = FindAnyWindow(hwnd);
    if (!w || !w->alive || !w->owner->Alive()) return {};
    return w;
}

LRESULT CallWindow(const Window& window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Calls nest on one thread: if the procedure of window 1 sends to window 2, the inner call
    // must put window 1 back when it returns, also after an exception.
    const Window* outer = t_calling;
    t_calling = &window;
    LRESULT r = 0;
    try {
        if (window.proc) r = window.proc(window.Hwnd(), message, wParam, lParam);
    } catch (...) {
        // One faulty handler fails its own message; the thread's message loop goes on.
        debug::Printf("kavro: the window procedure of window 0x%X threw %s on message 0x%04X; the message "
                      "answers 0\n",
                      unsigned(HandleValue(window.Hwnd())), DescribeCurrentException().c_str(), message);
        r = 0;
    }
    t_calling = outer;
    return r;
}

// Returns false if the window was already destroyed. Clearing `alive` under the lock lets just one
// of several competing callers go on, so the two destroy messages are sent once.
bool DestroyWindowRecord(const std::shared_ptr<Window>& window)
{
    std::vector<std::shared_ptr<SentMessage>> failed;
    {
        std::lock_guard<std::mutex> lock(Lock());
        if (!window->alive) return false;
        window->alive = false;
        Windows().Free(window->handle);
        Queue& q = *window->owner;
        auto& mine = q.windows;
        mine.erase(std::remove(mine.begin(), mine.end(), window), mine.end());
        HWND hwnd = window->Hwnd();
        auto& posted = q.posted;
        // Posted messages for the window go too, so the owner's loop does not hand out messages
        // for a dead handle.
        posted.erase(std::remove_if(posted.begin(), posted.end(), [hwnd](const PostedMessage& m) { return m.hwnd == hwnd; }),
                     posted.end());
        failed = q.RemoveSent([&window](const SentMessage& sm) { return sm.window == window; });
        // Senders waiting in SendLocal see kFailed and return Gone instead of waiting for a
        // procedure call that will not come.
        for (auto& sm : failed) sm->Complete(SentMessage::kFailed, 0);
    }
    AnswerSent(failed);
    // The window is already dead to lookups here: during these two messages IsWindow does not find
    // the record and the default text handling answers 0. The procedure is called directly, on the
    // thread that destroys the window, and the caller's shared pointer keeps the record alive.
    CallWindow(*window, WM_DESTROY, 0, 0);
    CallWindow(*window, WM_NCDESTROY, 0, 0);
    return true;
}

HWND CreateWindowFor(Charset charset, WNDPROC proc, void* instance, HWND parent, const WCHAR* name)
{
    std::shared_ptr<Queue> owner = OwnQueue();
    auto w = std::make_shared<Window>();
    w->owner = owner;
    w->charset = charset;
    w->proc = proc;
    w->instance = instance;
    if (name) w->text = name;
    // Held from the parent check to the end, so other threads cannot find the record before its
    // handle is set and it is listed with its owner.
    std::lock_guard<std::mutex> lock(Lock());
    if (parent && !FindLiveWindow(parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    uint32_t handle = Windows().Allocate(w);
    if (handle == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    w->handle = handle;
    owner->windows.push_back(w);
    return w->Hwnd();
}

void* CurrentWindowInstance() { return t_calling ? t_calling->instance : nullptr; }

}  // namespace kp::user

using namespace kp::user;

namespace {

// DefWindowProc's text handling; the text is kept as UTF-16 for both kinds of window.
LRESULT DefaultText(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, Charset charset)
{
    std::lock_guard<std::mutex> lock(Lock());
    auto w = FindLiveWindow(hwnd);
    if (!w) return 0;
    switch (message) {
    case WM_SETTEXT:
        if (!lParam) w->text.clear();
        else if (charset == Charset::Ansi) w->text = kp::text::ToUtf16(reinterpret_cast<const char*>(lParam));
        else w->text = reinterpret_cast<const char16_t*>(lParam);
        return TRUE;
    case WM_GETTEXT: {
        if (wParam == 0 || !lParam) return 0;
        if (charset == Charset::Ansi) {
            auto* dst = reinterpret_cast<char*>(lParam);
            kp::text::CopyTruncated(dst, wParam, kp::text::ToUtf8(w->text));
            return LRESULT(std::strlen(dst));
        }
        auto* dst = reinterpret_cast<char16_t*>(lParam);
        // wParam counts the terminator: "hello" with wParam 4 gives n = 3 and "hel". The next line
        // drops a high surrogate left alone at the cut.
        size_t n = std::min<size_t>(w->text.size(), wParam - 1);
        if (n > 0 && n < w->text.size() && w->text[n - 1] >= 0xD800 && w->text[n - 1] <= 0xDBFF) --n;
        std::memcpy(dst, w->text.data(), n * sizeof(char16_t));
        dst[n] = 0;
        return LRESULT(n);
    }
    case WM_GETTEXTLENGTH:
        // Counted in the caller's units without the terminator: one é is 1 for a wide caller but 2
        // bytes of UTF-8 for a narrow one.
        return charset == Charset::Ansi ? LRESULT(kp::text::ToUtf8(w->text).size()) : LRESULT(w->text.size());
    default:
        return 0;
    }
}

}  // namespace

// The lock is released before other processes are asked. A foreign window counts only if its
// process has an open connection with this one.
extern "C" BOOL IsWindow(HWND hwnd)
{
    {
        std::lock_guard<std::mutex> lock(Lock());
        if (FindLiveWindow(hwnd)) return TRUE;
    }
    ForeignWindow foreign;
    return FindForeignWindow(hwnd, foreign) ? TRUE : FALSE;
}

extern "C" BOOL DestroyWindow(HWND hwnd)
{
    std::shared_ptr<Window> w;
    {
        // A window of a thread that is ending may still be destroyed while that thread's end
        // destroys another (a parent destroying its child pages), so they go in the right order.
        std::lock_guard<std::mutex> lock(Lock());
        w = FindAnyWindow(hwnd);
    }
    // Only windows of this process can be destroyed: a foreign handle fails here like an unknown
    // one, as does a second destroy.
    if (!w || !DestroyWindowRecord(w)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

// On failure `processId` is left unwritten and 0 is returned.
extern "C" DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId)
{
    {
        std::lock_guard<std::mutex> lock(Lock());
        if (auto w = FindLiveWindow(hwnd)) {
            if (processId) *processId = GetCurrentProcessId();
            return w->owner->ThreadId();
        }
    }
    ForeignWindow foreign;
    if (!FindForeignWindow(hwnd, foreign)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (processId) *processId = DWORD(foreign.owner.pid);
    return foreign.owner.threadId;
}

// The charset says how to read lParam, so a procedure should pass its messages to the variant that
// matches its window's charset.
extern "C" LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefaultText(hwnd, message, wParam, lParam, Charset::Ansi);
}

extern "C" LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefaultText(hwnd, message, wParam, lParam, Charset::Wide);
}

// The result is the procedure's answer, so a procedure that handles WM_SETTEXT and answers 0 makes
// this FALSE. With the default handling a null text clears the title.
extern "C" BOOL SetWindowTextA(HWND hwnd, const char* text)
{
    return SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

extern "C" BOOL SetWindowTextW(HWND hwnd, const WCHAR* text)
{
    return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

extern "C" int GetWindowTextA(HWND hwnd, char* text, int maxCount)
{
    if (!text || maxCount <= 0) return 0;
    // Emptied first, so the caller has a valid string even when the send fails and nothing is
    // copied back.
    text[0] = 0;
    return int(SendMessageA(hwnd, WM_GETTEXT, WPARAM(maxCount), reinterpret_cast<LPARAM>(text)));
}

extern "C" int GetWindowTextW(HWND hwnd, WCHAR* text, int maxCount)
{
    // A negative count must stop here, since as a WPARAM it would become a huge buffer size.
    if (!text || maxCount <= 0) return 0;
    text[0] = 0;
    return int(SendMessageW(hwnd, WM_GETTEXT, WPARAM(maxCount), reinterpret_cast<LPARAM>(text)));
}
