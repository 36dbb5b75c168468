/*
 * Process-wide recipe window, its message number and the recipe-state lock. All are allocated once
 * and never freed, so they outlive static destruction. The lock is recursive; each
 * EnterRecipeState needs a LeaveRecipeState on the same thread.
 */
#include "server/device/recipe_core_state.h"

#include <mutex>

namespace qxs {

namespace {
std::recursive_mutex& RecipeStateLock()
{
    static std::recursive_mutex& lock = *new std::recursive_mutex;
    return lock;
}
}  // namespace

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

void EnterRecipeState() { RecipeStateLock().lock(); }
void LeaveRecipeState() { RecipeStateLock().unlock(); }

}  // namespace qxs
