/*
 * Holds the window and message number in objects that are never destroyed, so they remain usable
 * during process exit.
 */
#include "server/recipes/recipe_window.h"

namespace qxs {

std::atomic<HWND>& RecipeWindow()
{
    static std::atomic<HWND>& window = *new std::atomic<HWND>(nullptr);
    return window;
}

UINT& RecipeWindowMessage()
{
    static UINT& message = *new UINT(0);
    return message;
}

}  // namespace qxs
