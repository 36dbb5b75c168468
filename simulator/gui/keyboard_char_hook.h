// The keyboard character hook of the two top-level windows: for a host whose message loop does
// not translate key presses, it posts WM_CHAR for the key-downs of digits, letters, Backspace,
// plus, minus and period to the focus window while its own window is in front.
#pragma once

#include "platform/gui/gui.h"

enum class HookOwner { MainWindow = 0, LaserWindow = 1 };

// The character a key-down of `virtualKey` gives with the thread's keyboard state `keys`
// (256 entries), 0 for none.
UINT CharacterForKey(UINT virtualKey, const BYTE* keys);

// Installs the owner's hook for the calling thread; false when it could not be installed. A
// hook already kept for the owner stays.
bool InstallCharHook(HookOwner owner);
// Unhooks the owner's hook when one is kept.
void RemoveCharHook(HookOwner owner);
bool CharHookInstalled(HookOwner owner);
// The window whose being in front lets the owner's hook post.
void SetCharHookWindow(HookOwner owner, HWND window);
