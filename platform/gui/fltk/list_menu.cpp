/*
 * Builds the toolkit's menu array for a list's rows, setting the font first because the glyph
 * replacement depends on it.
 */
#include "platform/gui/fltk/list_menu.h"

#include <FL/fl_draw.H>

#include "platform/gui/fltk/control_painter.h"
#include "platform/gui/fltk/drawable_text.h"

namespace kp::gui::drawn {

ListMenu MakeListMenu(const std::vector<std::string>& rows)
{
    ListMenu menu;
    UseTextFont();
    const Fl_Font font = fl_font();
    const Fl_Fontsize size = fl_size();
    for (const std::string& row : rows) menu.texts.push_back(DrawableText(row));
    menu.items.resize(rows.size() + 1);
    for (size_t i = 0; i < rows.size(); ++i) {
        Fl_Menu_Item& item = menu.items[i];
        item = Fl_Menu_Item{};
        // Every text is in place before a pointer is taken, since a growing vector would move the
        // strings. Moving the menu keeps these pointers; a copy's would still point into the
        // source.
        item.text = menu.texts[i].c_str();
        item.labelfont_ = font;
        item.labelsize_ = size;
    }
    menu.items.back() = Fl_Menu_Item{};
    return menu;
}

}  // namespace kp::gui::drawn
