/*
 * Checks a command key against a fixed list of allowed recipe steps and looks up the handler for a
 * listed key; the list alone decides the result, so a step without a handler still counts as one.
 */
#include "simulator/recipes/recipe_step_table.h"

#include <iterator>

#include "simulator/engine/command_process.h"

namespace {

constexpr uint16_t kStepKeys[] = {
    0x20AB, 0x20AF, 0x20A3, 0x20A4, 0x20A5, 0x20A6, 0x20AD, 0x20AE, 0x20BA,
    0x21AB, 0x21AC, 0x21AF, 0x21B0, 0x21A3, 0x21A4, 0x21A5, 0x21A6, 0x21AD, 0x21AE, 0x21B1, 0x21B2, 0x21B3, 0x21B4,
    0x21BA,
    0x22AB, 0x22AC, 0x22AF, 0x22A3, 0x22A4, 0x22A5, 0x22A6, 0x22AD, 0x22AE, 0x22BA,
    0x24AB, 0x24AC, 0x24AF, 0x24AD, 0x24AE,
    0x2AC0, 0x2AC1, 0x2AC2, 0x2AC3, 0x2AC4, 0x2ACA, 0x2ACE, 0x2ACF,
};
static_assert(std::size(kStepKeys) == 47);

}  // namespace

bool IsRecipeStepKey(uint16_t key) {
    for (uint16_t step : kStepKeys) {
        if (step == key) {
            return true;
        }
    }
    return false;
}

bool FindRecipeStep(const CCommandProcess& engine, uint16_t key, CommandHandler& handler) {
    const bool step = IsRecipeStepKey(key);
    // An unlisted key sets handler to null too, so no earlier value is left in it.
    handler = step ? engine.FindHandler(key) : nullptr;
    return step;
}
