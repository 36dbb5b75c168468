// The engine's laser part: the text unit, the QM5R unit and the QM5R status page with its
// event. Guarded by the engine's lock like the rest of the engine. Whoever builds the engine
// attaches them and starts their loops with the engine's.
#pragma once

#include <cstdint>
#include <span>

#include "platform/base/types.h"
#include "simulator/engine/laser_port.h"
#include "simulator/engine/worker_threads.h"
#include "simulator/lasers/laser_status_page.h"
#include "simulator/lasers/qm5r_unit.h"
#include "simulator/lasers/text_laser_unit.h"

class LaserUnits final : public LaserPort {
public:
    explicit LaserUnits(CCommandProcess& engine) : qm5r(engine, page), text(engine) {}

    int RouteText(const uint8_t* packet) override { return text.Route(packet); }
    int RouteQM5R(const uint8_t* packet) override { return qm5r.Route(packet); }
    int ReadDueText(uint8_t* packet, bool& anyUsed) override { return text.ReadDue(packet, anyUsed); }
    int ReadDueQM5R(uint8_t* packet, bool& anyUsed) override { return qm5r.ReadDue(packet, anyUsed); }
    void ReadQM5RPage(uint8_t* packet) override { page.Read(packet); }

    LaserStatusPage page;
    QM5RUnit qm5r;
    TextLaserUnit text;

    // The named event the server's laser thread waits on; set before the threads start.
    HANDLE event = nullptr;
};

// Builds the engine's laser units and hands them to it; once per engine, before its threads
// start.
LaserUnits& AttachLaserUnits(CCommandProcess& engine);
// The units attached to the engine: LaserUnits is the only laser port there is.
inline LaserUnits& LaserUnitsOf(CCommandProcess& engine) { return static_cast<LaserUnits&>(engine.Lasers()); }

// The laser worker threads; each returns when the engine's seams report that it stops.
// Rebuilds the page every DataTime ms (kept within 1 to 60000).
DWORD LaserStatusPageLoop(CCommandProcess& engine);
// Every DefaultTime ms queues a changed page and signals the event twice, 10 ms apart.
DWORD LaserEventGeneratorLoop(CCommandProcess& engine);
// Both, for whoever starts the engine's threads.
std::span<const WorkerLoop> LaserWorkerLoops();
