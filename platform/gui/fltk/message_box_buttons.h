// What a message box of a given style offers: its buttons, the one that starts as the default
// with the focus, and what Escape answers.
#pragma once

#include <vector>

#include "platform/user/message_box.h"

namespace kp::gui::drawn {

struct BoxButton {
    const char* text;
    int id;
    char mnemonic;  // the letter that chooses it (lower case), or 0
};

inline std::vector<BoxButton> BoxButtons(UINT type)
{
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{"OK", IDOK, 0}, {"Cancel", IDCANCEL, 0}};
    case MB_ABORTRETRYIGNORE: return {{"Abort", IDABORT, 'a'}, {"Retry", IDRETRY, 'r'}, {"Ignore", IDIGNORE, 'i'}};
    case MB_YESNOCANCEL: return {{"Yes", IDYES, 'y'}, {"No", IDNO, 'n'}, {"Cancel", IDCANCEL, 0}};
    case MB_YESNO: return {{"Yes", IDYES, 'y'}, {"No", IDNO, 'n'}};
    case MB_RETRYCANCEL: return {{"Retry", IDRETRY, 'r'}, {"Cancel", IDCANCEL, 0}};
    default: return {{"OK", IDOK, 0}};
    }
}

// The button the style's default-button flag names; the first when it names none there is.
inline int DefaultBoxButton(UINT type)
{
    const int named = int((type & MB_DEFMASK) >> 8);
    return named < int(BoxButtons(type).size()) ? named : 0;
}

// Escape answers a box that has Cancel (with Cancel) or only OK (with OK); on any other box
// it does nothing (0), since the box gives no way out without a choice.
inline int EscapeAnswer(UINT type)
{
    const std::vector<BoxButton> buttons = BoxButtons(type);
    for (const BoxButton& b : buttons)
        if (b.id == IDCANCEL) return IDCANCEL;
    return buttons.size() == 1 && buttons[0].id == IDOK ? IDOK : 0;
}

}  // namespace kp::gui::drawn
