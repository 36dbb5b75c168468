#include "simulator/engine/accessory_rows.h"

std::vector<std::span<const DispatchRow>> AllDispatchRowLists() {
    return {
        OwnDispatchRows(),
    };
}
