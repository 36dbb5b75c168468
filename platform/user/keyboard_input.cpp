/*
 * Keeps each thread's key state, keyboard hooks and focus window, and one foreground window for
 * the process, in a table under a lock of its own. Message retrieval hands key messages to
 * PassKeyMessage, which updates the key state and runs the hooks; GetKeyState and TranslateMessage
 * then read that state. Hook procedures and focus messages run with no lock held, because they may
 * call back into these functions. The window code's Lock() is never taken while the input lock is
 * held, and that separation must stay to rule out a deadlock between the two.
 */
#include "platform/user/keyboard_input.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/process.h"
#include "platform/kernel/thread.h"
#include "platform/user/key_messages.h"
#include "platform/user/message_queue.h"
#include "platform/user/messages.h"
#include "platform/user/window.h"

namespace kp::user {

namespace {

// Held by shared_ptr, so a hook removed while its procedure runs stays valid until RunHook is done
// with it.
struct Hook {
    uintptr_t id;
    DWORD threadId;
    HOOKPROC proc;
};

struct ThreadInput {
    // Indexed by virtual key: bit 0x80 says the key is down, bit 0x01 is the toggle, kept here for
    // Caps Lock alone.
    BYTE keys[256] = {};
    std::vector<std::shared_ptr<Hook>> hooks;  // newest first
    HWND focus = nullptr;
    bool focusAnnounced = false;  // the focus window got its WM_SETFOCUS
};

struct InputState {
    std::mutex lock;
    std::unordered_map<DWORD, ThreadInput> threads;
    // Starts at 1 because 0 means "no hook" in t_running and NextHook, and would make a null
    // handle.
    uintptr_t nextHook = 1;
    // May outlive its window; GetForegroundWindow checks it on each read.
    HWND foreground = nullptr;
};

InputState& S()
{
    static InputState* s = new InputState;  // immortal
    return *s;
}

// The hook whose procedure the calling thread runs, so CallNextHookEx finds the next one even
// when a procedure passes no handle (the platform ignores it).
thread_local uintptr_t t_running = 0;

LRESULT RunHook(const Hook& hook, int code, WPARAM wParam, LPARAM lParam)
{
    // Hooks nest through CallNextHookEx: while hook 3 calls hook 2, t_running is 2, and it must be
    // 3 again afterwards so that hook 3 can still find its successor.
    uintptr_t outer = t_running;
    t_running = hook.id;
    LRESULT r = hook.proc(code, wParam, lParam);
    t_running = outer;
    return r;
}

bool IsKeyMessage(UINT message)
{
    return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
}

// The answer is a snapshot: the lock is released on return, and the window may end right after.
bool LiveLocal(HWND hwnd)
{
    std::lock_guard<std::mutex> lock(Lock());
    return FindLiveWindow(hwnd) != nullptr;
}

bool OwnedByCaller(HWND hwnd)
{
    std::lock_guard<std::mutex> lock(Lock());
    auto w = FindLiveWindow(hwnd);
    return w && w->owner->OnCurrentThread();
}

// Input lock held.
std::shared_ptr<Hook> NextHook(DWORD threadId, uintptr_t after)
{
    auto it = S().threads.find(threadId);
    if (it == S().threads.end()) return {};
    auto& hooks = it->second.hooks;
    // Hooks installed as 1, 2, 3 are listed 3, 2, 1: `after` 0 gives 3, 3 gives 2, and 1 gives
    // none. A hook that was removed while running is no longer found, so the chain ends there.
    if (after == 0) return hooks.empty() ? nullptr : hooks.front();
    for (size_t i = 0; i < hooks.size(); ++i)
        if (hooks[i]->id == after) return i + 1 < hooks.size() ? hooks[i + 1] : nullptr;
    return {};
}

void UpdateKeys(ThreadInput& input, const MSG& msg)
{
    BYTE vk = BYTE(msg.wParam);
    bool down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
    auto set = [&](BYTE key) {
        if (down) {
            // Flips only when the key goes from up to down, so auto-repeat does not toggle it.
            // From 0x00: down gives 0x81, a repeat keeps 0x81, up gives 0x01, the next down gives
            // 0x80.
            if (key == VK_CAPITAL && !(input.keys[key] & 0x80)) input.keys[key] ^= 0x01;
            input.keys[key] |= 0x80;
        } else {
            input.keys[key] &= BYTE(~0x80);
        }
    };
    set(vk);
    // The left and right keys also drive the general Shift entry, which is the one
    // TranslateMessage reads.
    if (vk == VK_LSHIFT || vk == VK_RSHIFT) set(VK_SHIFT);
}

HHOOK SetHook(int idHook, HOOKPROC proc, DWORD threadId)
{
    // Only keyboard hooks bound to one thread exist here; thread id 0, a hook for all threads, is
    // refused.
    if (idHook != WH_KEYBOARD || !proc || threadId == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!kern::FindThread(threadId)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(S().lock);
    auto hook = std::make_shared<Hook>(Hook{S().nextHook++, threadId, proc});
    auto& hooks = S().threads[threadId].hooks;
    hooks.insert(hooks.begin(), hook);
    return reinterpret_cast<HHOOK>(hook->id);
}

}  // namespace

bool PassKeyMessage(Queue& own, const MSG& msg, bool removed)
{
    if (!IsKeyMessage(msg.message)) return true;
    DWORD self = GetCurrentThreadId();
    std::shared_ptr<Hook> first;
    {
        std::lock_guard<std::mutex> lock(S().lock);
        ThreadInput& input = S().threads[self];
        // A message only peeked at will be seen again, so it must not change the state yet. The
        // update comes before the hooks, so a procedure that calls GetKeyState sees this key
        // applied.
        if (removed) UpdateKeys(input, msg);
        first = NextHook(self, 0);
    }
    if (!first) return true;
    // Runs only the newest hook; older ones run if it calls CallNextHookEx. That call takes the
    // input lock, so holding it here would deadlock.
    LRESULT r = RunHook(*first, removed ? HC_ACTION : HC_NOREMOVE, msg.wParam, msg.lParam);
    if (r == 0) return true;
    // A peeked message is still queued and would come back at the next peek, so a drop must erase
    // it. The queue may have changed while the hook ran, hence the search by content; finding
    // nothing is fine.
    if (!removed) {
        std::lock_guard<std::mutex> lock(Lock());
        auto& posted = own.posted;
        auto it = std::find_if(posted.begin(), posted.end(), [&](const PostedMessage& m) {
            return m.hwnd == msg.hwnd && m.message == msg.message && m.wParam == msg.wParam &&
                   m.lParam == msg.lParam && m.time == msg.time;
        });
        if (it != posted.end()) posted.erase(it);
    }
    return false;
}

HWND FocusOfThread(DWORD threadId)
{
    HWND focus = nullptr;
    {
        std::lock_guard<std::mutex> lock(S().lock);
        auto it = S().threads.find(threadId);
        if (it != S().threads.end()) focus = it->second.focus;
    }
    // The stored focus is not trusted: a window that has ended since counts as no focus.
    return focus && LiveLocal(focus) ? focus : nullptr;
}

bool PostedMessagesWaiting()
{
    std::shared_ptr<Queue> own = OwnQueue();
    std::lock_guard<std::mutex> lock(Lock());
    return !own->posted.empty();
}

}  // namespace kp::user

using namespace kp::user;

extern "C" HHOOK SetWindowsHookExA(int idHook, HOOKPROC proc, HINSTANCE, DWORD threadId)
{
    return SetHook(idHook, proc, threadId);
}

extern "C" HHOOK SetWindowsHookExW(int idHook, HOOKPROC proc, HINSTANCE, DWORD threadId)
{
    return SetHook(idHook, proc, threadId);
}

extern "C" BOOL UnhookWindowsHookEx(HHOOK hook)
{
    auto id = reinterpret_cast<uintptr_t>(hook);
    std::lock_guard<std::mutex> lock(S().lock);
    // Every thread's list is searched, so a hook can be removed from a thread other than its own.
    for (auto& [tid, input] : S().threads) {
        auto& hooks = input.hooks;
        auto it = std::find_if(hooks.begin(), hooks.end(), [id](const auto& h) { return h->id == id; });
        if (it != hooks.end()) {
            hooks.erase(it);
            return TRUE;
        }
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

extern "C" LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<Hook> next;
    {
        std::lock_guard<std::mutex> lock(S().lock);
        // Inside a hook procedure the handle is ignored. Outside one it names the starting point,
        // and a null handle starts at the newest hook. The 0 returned at the chain's end lets the
        // key message pass.
        next = NextHook(GetCurrentThreadId(), t_running ? t_running : reinterpret_cast<uintptr_t>(hook));
    }
    return next ? RunHook(*next, code, wParam, lParam) : 0;
}

extern "C" BOOL GetKeyboardState(BYTE* keyState)
{
    if (!keyState) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(S().lock);
    // The caller's buffer must hold 256 bytes. The state is that of the key messages this thread
    // has removed so far, not of the keys at this instant.
    std::memcpy(keyState, S().threads[GetCurrentThreadId()].keys, 256);
    return TRUE;
}

extern "C" SHORT GetKeyState(int virtualKey)
{
    if (virtualKey < 0 || virtualKey > 255) return 0;
    std::lock_guard<std::mutex> lock(S().lock);
    BYTE k = S().threads[GetCurrentThreadId()].keys[virtualKey];
    // A key that is down and toggled, 0x81, gives 0x8001, which is negative as a SHORT, so callers
    // can test for "down" with `< 0`.
    return SHORT((k & 0x80 ? 0x8000 : 0) | (k & 0x01));
}

extern "C" HWND GetFocus() { return FocusOfThread(GetCurrentThreadId()); }

extern "C" HWND SetFocus(HWND hwnd)
{
    // Null is allowed and clears the focus; otherwise the window must belong to the calling
    // thread.
    if (hwnd && !OwnedByCaller(hwnd)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    DWORD self = GetCurrentThreadId();
    HWND previous;
    bool announced;
    {
        std::lock_guard<std::mutex> lock(S().lock);
        ThreadInput& input = S().threads[self];
        previous = input.focus;
        announced = input.focusAnnounced;
        if (previous == hwnd) return previous;
        input.focus = hwnd;
        // Until WM_SETFOCUS is due, the new window counts as not told. If the kill-focus handler
        // moves the focus on, the nested call sees this and sends no WM_KILLFOCUS to a window that
        // never gained it.
        input.focusAnnounced = false;
    }
    if (previous && announced && LiveLocal(previous)) SendMessageA(previous, WM_KILLFOCUS, WPARAM(hwnd), 0);
    if (!hwnd) return previous;
    {
        std::lock_guard<std::mutex> lock(S().lock);
        ThreadInput& input = S().threads[self];
        if (input.focus != hwnd) return previous;  // the kill-focus handler moved it elsewhere
        // Set before the send, so that a WM_SETFOCUS handler that moves the focus away makes this
        // window get its WM_KILLFOCUS.
        input.focusAnnounced = true;
    }
    SendMessageA(hwnd, WM_SETFOCUS, WPARAM(previous), 0);
    return previous;
}

extern "C" HWND GetForegroundWindow()
{
    HWND fg;
    {
        std::lock_guard<std::mutex> lock(S().lock);
        fg = S().foreground;
    }
    return fg && LiveLocal(fg) ? fg : nullptr;
}

extern "C" BOOL SetForegroundWindow(HWND hwnd)
{
    // Unlike SetFocus, this accepts a live window of another thread; it sends no message and
    // leaves the focus alone.
    if (!LiveLocal(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(S().lock);
    S().foreground = hwnd;
    return TRUE;
}

// Reports success but joins nothing: each thread keeps its own key state and focus.
extern "C" BOOL AttachThreadInput(DWORD, DWORD, BOOL) { return TRUE; }

// The characters a translating message loop makes of key-downs: letters by Shift and Caps
// Lock, digits, Backspace, Enter, Esc, space and the plus, minus and period keys.
extern "C" BOOL TranslateMessage(const MSG* msg)
{
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
    UINT vk = UINT(msg->wParam);
    BYTE keys[256];
    GetKeyboardState(keys);
    UINT ch = 0;
    if (vk >= 'A' && vk <= 'Z') {
        // Shift and Caps Lock cancel each other: either alone gives 'A' (0x41), both or neither
        // give 'a' (0x61).
        bool upper = ((keys[VK_SHIFT] & 0x80) != 0) != ((keys[VK_CAPITAL] & 0x01) != 0);
        ch = upper ? vk : vk + 0x20;
    } else if (vk >= '0' && vk <= '9') {
        ch = vk;
    } else if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) {
        // Keypad codes lie 0x30 above the digits: keypad 5 is 0x65 and becomes 0x35, '5'.
        ch = vk - 0x30;
    } else if (vk == VK_BACK || vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_SPACE || vk == VK_TAB) {
        // For these keys the virtual key code equals the character code.
        ch = vk;
    } else if (vk == VK_ADD || vk == VK_OEM_PLUS) {
        ch = '+';
    } else if (vk == VK_SUBTRACT || vk == VK_OEM_MINUS) {
        ch = '-';
    } else if (vk == VK_DECIMAL || vk == VK_OEM_PERIOD) {
        ch = '.';
    }
    if (ch == 0) return FALSE;
    // The character is the next message the thread reads, as on the platform.
    std::shared_ptr<Queue> own = OwnQueue();
    std::lock_guard<std::mutex> lock(Lock());
    own->posted.push_front(PostedMessage{msg->hwnd, WM_CHAR, WPARAM(ch), msg->lParam, msg->time});
    return TRUE;
}
