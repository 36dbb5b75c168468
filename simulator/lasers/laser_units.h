// The engine's laser part: the text unit, the QM5R unit and the QM5R status page with its
// event. Guarded by the engine's lock like the rest of the engine.
#pragma once

#include "platform/base/types.h"
#include "simulator/lasers/laser_status_page.h"
#include "simulator/lasers/qm5r_unit.h"
#include "simulator/lasers/text_laser_unit.h"

class LaserUnits {
public:
    explicit LaserUnits(CCommandProcess& engine) : qm5r(engine, page) , text(engine) {}

    LaserStatusPage page;
    QM5RUnit qm5r;
    TextLaserUnit text;

    // The named event the server's laser thread waits on; set before the threads start.
    HANDLE event = nullptr;
};

// The laser worker threads; each returns when the engine's seams report that it stops.
// Rebuilds the page every DataTime ms (kept within 1 to 60000).
DWORD LaserStatusPageLoop(CCommandProcess& engine);
// Every DefaultTime ms queues a changed page and signals the event twice, 10 ms apart.
DWORD LaserEventGeneratorLoop(CCommandProcess& engine);
