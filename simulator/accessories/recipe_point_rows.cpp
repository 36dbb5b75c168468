/*
 * Looks up a stored pattern point by the slot in the request and passes its position, speed and
 * precision to the drive that owns the axis.
 */
#include "simulator/accessories/recipe_point_rows.h"

#include "simulator/accessories/drive_moves.h"
#include "simulator/accessories/lyra_piezo.h"
#include "simulator/accessories/xy_stage.h"
#include "simulator/accessories/z_drive.h"
#include "simulator/engine/packet_bytes.h"

namespace {

// Pattern axes: 0 Z, 1 piezo Z, 2 Lyra offset lens, 3 X, 4 Y.
template <int Axis>
int PointMove(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    const int slot = Get16(request);
    // The slot is checked against the table size first, so the lookup beside it stays inside the
    // array.
    if (slot >= kPatternPoints || e.Recipes().points[Axis][slot].defined != 1) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    const PatternPoint& p = e.Recipes().points[Axis][slot];
    const RecipePoint point{p.position, p.speed, p.precision};
    int result = 1;
    switch (Axis) {
    case 0: result = ZDriveRecipePointMove(e, point); break;
    case 1: result = PiezoRecipePointMove(e, point); break;
    case 2: result = LyraRecipePointMove(e, point); break;
    case 3: result = StageRecipePointMove(e, 0xAD, point); break;
    default: result = StageRecipePointMove(e, 0xAE, point); break;
    }
    // Whatever nonzero result a drive gives, the host sees the same out-of-range error as for an
    // undefined point.
    return result == 0 ? 0 : e.Fail(kErrOutOfRange, reply, length);
}

// The template number picks the pattern axis and does not follow unit order: AF uses axis 2, AD
// axis 3.
constexpr DispatchRow kRecipePointRows[] = {
    {Key(0x24, 0xAB), 0, PointMove<0>}, {Key(0x24, 0xAC), 0, PointMove<1>}, {Key(0x24, 0xAF), 0, PointMove<2>},
    {Key(0x24, 0xAD), 0, PointMove<3>}, {Key(0x24, 0xAE), 0, PointMove<4>},
};

}  // namespace

std::span<const DispatchRow> RecipePointRows() { return kRecipePointRows; }
