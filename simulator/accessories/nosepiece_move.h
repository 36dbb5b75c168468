// Whether the nosepiece may turn to a position, and the Z refocus a turn calls for.
#pragma once

#include <cstdint>

#include "simulator/data/dummy_data.h"

// 1: refused (rotation stop with Z at or above its mark), nothing changed. 0: the nosepiece
// stands at `position`; when the turn passed an escape position, or the Z memory of the
// position is to be used, a refocus is queued for the motion timer.
int PrepareNosepieceMove(CDummyData& data, int32_t position);
