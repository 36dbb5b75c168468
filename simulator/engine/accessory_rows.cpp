/*
 * Gathers the engine's own rows and those of nine accessory modules into one vector of spans. The
 * spans only view the rows, so the arrays behind them must outlive the result and any table that
 * keeps referring to them.
 */
#include "simulator/engine/accessory_rows.h"

#include "simulator/accessories/mirror_light_path_rows.h"
#include "simulator/accessories/nosepiece_rows.h"
#include "simulator/accessories/turret_rows.h"

#include "simulator/accessories/element_database.h"
#include "simulator/accessories/lyra_piezo.h"
#include "simulator/accessories/shutters_lamps.h"
#include "simulator/accessories/tirf_dsc.h"
#include "simulator/accessories/xy_stage.h"
#include "simulator/accessories/z_drive.h"

std::vector<std::span<const DispatchRow>> AllDispatchRowLists() {
    return {
        OwnDispatchRows(),
        NosepieceRows(),
        TurretRows(),
        MirrorLightPathRows(),
        ShutterLampRows(),
        LyraPiezoRows(),
        ElementDatabaseRows(),
        ZDriveRows(),
        StageRows(),
        TirfDscRows(),
    };
}
