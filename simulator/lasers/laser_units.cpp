/*
 * Hands new laser units to the engine, returning a reference taken before the move.
 */
#include "simulator/lasers/laser_units.h"

#include <memory>

LaserUnits& AttachLaserUnits(CCommandProcess& engine) {
    auto units = std::make_unique<LaserUnits>(engine);
    LaserUnits& attached = *units;
    engine.AttachLasers(std::move(units));
    return attached;
}
