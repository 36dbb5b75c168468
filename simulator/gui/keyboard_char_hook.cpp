/*
 * Turns key-downs into posted WM_CHAR messages through a thread keyboard hook. Each owner has a
 * slot with its hook handle and its window; the hook procedure checks the window against the
 * foreground one, finds the focus window, asks CharacterForKey for the character and passes the
 * event on in every case. An installed hook posts nothing until SetCharHookWindow has given its
 * slot a window.
 */
#include "simulator/gui/keyboard_char_hook.h"

#include <atomic>

#include "platform/base/process.h"
#include "platform/module/library_loader.h"

namespace {

struct HookSlot {
    std::atomic<HHOOK> hook{nullptr};
    std::atomic<HWND> window{nullptr};
};

HookSlot g_slots[2];

bool InTable(UINT vk)
{
    return vk == VK_BACK || (vk >= 0x30 && vk <= 0x5A) || (vk >= 0x60 && vk <= 0x69) || vk == VK_ADD ||
           vk == VK_SUBTRACT || vk == VK_DECIMAL || vk == VK_OEM_PLUS || vk == VK_OEM_MINUS || vk == VK_OEM_PERIOD;
}

// A hook procedure gets no user pointer, so each owner has its own instance with the slot index as
// template argument.
template <int Owner>
LRESULT CharHookProc(int code, WPARAM wParam, LPARAM lParam)
{
    HookSlot& slot = g_slots[Owner];
    const UINT vk = UINT(wParam);
    // Bit 31 of lParam is set on a release; without this test a key would post again when let go.
    const bool released = (DWORD(lParam) & 0x80000000u) != 0;
    HWND front = GetForegroundWindow();
    if (!released && InTable(vk) && front != nullptr && front == slot.window.load()) {
        const DWORD frontThread = GetWindowThreadProcessId(front, nullptr);
        const DWORD self = GetCurrentThreadId();
        // GetFocus sees only the calling thread's input state, so the two threads are joined just
        // while it is read.
        AttachThreadInput(frontThread, self, TRUE);
        HWND focus = GetFocus();
        AttachThreadInput(frontThread, self, FALSE);
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        const UINT character = CharacterForKey(vk, keys);
        if (character != 0 && focus != nullptr) PostMessageA(focus, WM_CHAR, WPARAM(character), lParam);
    }
    return CallNextHookEx(slot.hook.load(), code, wParam, lParam);
}

constexpr HOOKPROC kProcs[2] = {CharHookProc<0>, CharHookProc<1>};

}  // namespace

UINT CharacterForKey(UINT vk, const BYTE* keys)
{
    if (vk == VK_BACK) return 0x08;
    if (vk >= 0x30 && vk <= 0x39) return vk;
    if (vk >= 0x41 && vk <= 0x5A) {
        const bool shift = (keys[VK_SHIFT] & 0x80) != 0;
        const bool caps = keys[VK_CAPITAL] != 0;
        // Shift and Caps Lock cancel out: with neither or both, 0x41 gives 0x61; with just one it
        // stays 0x41.
        return shift == caps ? vk + 0x20 : vk;
    }
    if (vk >= 0x60 && vk <= 0x69) return vk - 0x30;
    if (vk == VK_ADD || vk == VK_OEM_PLUS) return 0x2B;
    if (vk == VK_SUBTRACT || vk == VK_OEM_MINUS) return 0x2D;
    if (vk == VK_DECIMAL || vk == VK_OEM_PERIOD) return 0x2E;
    return 0;
}

bool InstallCharHook(HookOwner owner)
{
    HookSlot& slot = g_slots[int(owner)];
    if (slot.hook.load() != nullptr) return true;
    HHOOK hook = SetWindowsHookExA(WH_KEYBOARD, kProcs[int(owner)], GetModuleHandleA(nullptr), GetCurrentThreadId());
    slot.hook.store(hook);
    return hook != nullptr;
}

void RemoveCharHook(HookOwner owner)
{
    HookSlot& slot = g_slots[int(owner)];
    // The exchange empties the slot in one step, so a second call finds null and does not unhook
    // again.
    if (HHOOK hook = slot.hook.exchange(nullptr)) UnhookWindowsHookEx(hook);
}

bool CharHookInstalled(HookOwner owner) { return g_slots[int(owner)].hook.load() != nullptr; }

void SetCharHookWindow(HookOwner owner, HWND window) { g_slots[int(owner)].window.store(window); }
