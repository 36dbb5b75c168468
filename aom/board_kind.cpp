#include "aom/board_kind.h"

namespace fotelyn {

namespace {

// Kinds other than 241, 244 and 261 share the parameters of the last row.
constexpr BoardKind kBoardKinds[] = {
    {"PCI-6110E", 241, 2, -32768, 32767, 0.00030517578125, 2.5, -2, 1.0},
    {"PCI-6111E", 244, 2, -32768, 32767, 0.00030517578125, 2.5, -2, 1.0},
    {"PCI-6711", 261, 4, -2048, 2047, 0.001220703125, 2.5, -2, 1.0},
    {"PCI-6713", 263, 8, -2048, 2047, 0.0048828125, 5.0, -1, 5.0},
    {"Demo", 99, 8, -2048, 2047, 0.0048828125, 5.0, -1, 5.0},
};

}  // namespace

const BoardKind* FindBoardKind(const std::string& productType)
{
    for (const BoardKind& k : kBoardKinds) {
        if (productType == k.productType) return &k;
    }
    return nullptr;
}

}  // namespace fotelyn
