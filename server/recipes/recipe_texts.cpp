/*
 * Formats the recipe texts with fixed-width numbers.
 */
#include "server/recipes/recipe_texts.h"

#include <cstdio>

#include "server/device/status_texts.h"

namespace qxs {

std::string RecipeFreshZText(DWORD tick, LONG z)
{
    char text[64];
    // The sign counts towards the seven places: -1234 prints as "-001234".
    std::snprintf(text, sizeof text, "RECIPE FRESH ZDRIVE POSITION %010u %07d", unsigned(tick), int(z));
    return text;
}

std::string RecipeUpdateText(int code, DWORD tick, const BYTE* page)
{
    char head[48];
    // The mask keeps four digits for negative codes: -1 prints as "ffff".
    std::snprintf(head, sizeof head, "RECIPE UPDATE %04x %010u ", unsigned(code) & 0xFFFFu, unsigned(tick));
    return head + PageHex(page);
}

}  // namespace qxs
