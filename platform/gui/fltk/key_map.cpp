/*
 * Maps one toolkit key code to a virtual-key code: letters, digits, keypad digits and F1 to F12 by
 * arithmetic on ranges, and the remaining keys through a switch, with 0 for whatever neither step
 * matches.
 */
#include "platform/gui/fltk/key_map.h"

#include <FL/Enumerations.H>

namespace kp::gui::drawn {

UINT VirtualKeyOf(int k)
{
    // Virtual-key codes for letters are the upper-case ASCII codes, so 'c' (0x63) gives 0x43; an
    // upper-case input matches nothing and gives 0.
    if (k >= 'a' && k <= 'z') return UINT(k - 'a' + 'A');
    if (k >= '0' && k <= '9') return UINT(k);
    if (k >= FL_KP + '0' && k <= FL_KP + '9') return VK_NUMPAD0 + UINT(k - FL_KP - '0');
    // FL_F + 1 is F1, hence the extra 1 taken off: FL_F + 5 gives VK_F1 + 4, which is F5.
    if (k >= FL_F + 1 && k <= FL_F + 12) return VK_F1 + UINT(k - FL_F - 1);
    switch (k) {
    case FL_BackSpace: return VK_BACK;
    case FL_Tab: return VK_TAB;
    case FL_Enter:
    case FL_KP_Enter: return VK_RETURN;
    case FL_Escape: return VK_ESCAPE;
    case FL_Shift_L: return VK_LSHIFT;
    case FL_Shift_R: return VK_RSHIFT;
    case FL_Control_L:
    case FL_Control_R: return VK_CONTROL;
    case FL_Caps_Lock: return VK_CAPITAL;
    case ' ': return VK_SPACE;
    case FL_Left: return VK_LEFT;
    case FL_Right: return VK_RIGHT;
    case FL_Up: return VK_UP;
    case FL_Down: return VK_DOWN;
    case FL_Home: return VK_HOME;
    case FL_End: return VK_END;
    case FL_Page_Up: return VK_PRIOR;
    case FL_Page_Down: return VK_NEXT;
    case FL_Delete: return VK_DELETE;
    case FL_Alt_L:
    case FL_Alt_R: return VK_MENU;
    case FL_KP + '+': return VK_ADD;
    case FL_KP + '-': return VK_SUBTRACT;
    case FL_KP + '.': return VK_DECIMAL;
    case '=': return VK_OEM_PLUS;
    case '-': return VK_OEM_MINUS;
    case '.': return VK_OEM_PERIOD;
    default: return 0;
    }
}

}  // namespace kp::gui::drawn
