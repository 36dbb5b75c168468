/*
 * Translates between a number and the check marks of two radio buttons, with the dialog as the
 * only store.
 */
#include "simulator/gui/pages/radio_pair.h"

void SetRadioPair(HWND dialog, int32_t value, int first, int second)
{
    if (value != 0 && value != 1) return;
    CheckDlgButton(dialog, first, value == 1 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, second, value == 1 ? BST_UNCHECKED : BST_CHECKED);
}

int32_t GetRadioPair(HWND dialog, int first, int second)
{
    // Both checked and neither checked also read as 0, so writing that result back checks the
    // second button.
    return IsDlgButtonChecked(dialog, first) == BST_CHECKED && IsDlgButtonChecked(dialog, second) != BST_CHECKED ? 1 : 0;
}

int32_t GetRadioPair3(HWND dialog, int first, int second)
{
    const bool a = IsDlgButtonChecked(dialog, first) == BST_CHECKED;
    const bool b = IsDlgButtonChecked(dialog, second) == BST_CHECKED;
    return a && !b ? 1 : b && !a ? 2 : 0;
}
