#include "simulator/recipes/recipe_step_table.h"

#include <array>

#include "simulator/accessories/recipe_point_rows.h"
#include "simulator/engine/accessory_rows.h"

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

struct StepRow {
    uint16_t key;
    CommandHandler handler;
};

// The accessory handlers are looked up once in the rows the dispatch table is built from.
const std::array<StepRow, 47>& StepTable() {
    static const auto* table = [] {
        auto* rows = new std::array<StepRow, 47>{};
        const auto lists = AllDispatchRowLists();
        for (size_t i = 0; i < std::size(kStepKeys); ++i) {
            (*rows)[i] = {kStepKeys[i], nullptr};
            for (auto list : lists) {
                for (const DispatchRow& row : list) {
                    if (row.key == kStepKeys[i]) {
                        (*rows)[i].handler = row.handler;
                    }
                }
            }
        }
        return rows;
    }();
    return *table;
}

}  // namespace

bool FindRecipeStep(uint16_t key, CommandHandler& handler) {
    for (const StepRow& row : StepTable()) {
        if (row.key == key) {
            handler = row.handler;
            return true;
        }
    }
    handler = nullptr;
    return false;
}
