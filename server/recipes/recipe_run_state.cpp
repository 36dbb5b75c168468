/*
 * Provides one recursive lock around the recipe state; each enter needs a leave on the same
 * thread.
 */
#include "server/recipes/recipe_run_state.h"

#include <mutex>

namespace qxs {

namespace {
std::recursive_mutex& RecipeStateLock()
{
    // Never deleted, so it stays usable during static destruction.
    static std::recursive_mutex& lock = *new std::recursive_mutex;
    return lock;
}
}  // namespace

void EnterRecipeState() { RecipeStateLock().lock(); }
void LeaveRecipeState() { RecipeStateLock().unlock(); }

}  // namespace qxs
