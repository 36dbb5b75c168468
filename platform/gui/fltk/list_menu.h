// The rows of a drop-down list's dropped list as the toolkit's menu, in the dialogs' font and
// with the glyphs that font draws.
#pragma once

#include <FL/Fl_Menu_Item.H>

#include <string>
#include <vector>

namespace kp::gui::drawn {

struct ListMenu {
    std::vector<std::string> texts;
    std::vector<Fl_Menu_Item> items;  // one per row and an empty end; each points into `texts`
};

// Needs the display open (the font is measured).
ListMenu MakeListMenu(const std::vector<std::string>& rows);

}  // namespace kp::gui::drawn
