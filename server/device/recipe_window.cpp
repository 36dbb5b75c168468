/*
 * Process-wide window handle and message number, created on first use and never freed.
 */
#include "server/device/recipe_window.h"

namespace qxs {

HWND& RecipeWindow()
{
    static HWND& window = *new HWND(nullptr);
    return window;
}

UINT& RecipeWindowMessage()
{
    static UINT& message = *new UINT(0);
    return message;
}

}  // namespace qxs
