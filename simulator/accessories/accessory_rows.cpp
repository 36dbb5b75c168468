/*
 * Gathers the dispatch rows of the accessory modules, together with the memory and recipe rows,
 * and registers them with a command engine list by list in the order given here.
 */
#include "simulator/accessories/accessory_rows.h"

#include "simulator/accessories/buzzers.h"
#include "simulator/accessories/element_database.h"
#include "simulator/accessories/firmware_buttons.h"
#include "simulator/accessories/lyra_piezo.h"
#include "simulator/accessories/mirror_light_path_rows.h"
#include "simulator/accessories/nosepiece_rows.h"
#include "simulator/accessories/recipe_point_rows.h"
#include "simulator/accessories/shutters_lamps.h"
#include "simulator/accessories/tirf_dsc.h"
#include "simulator/accessories/turret_rows.h"
#include "simulator/accessories/xy_stage.h"
#include "simulator/accessories/z_drive.h"
#include "simulator/engine/command_process.h"
#include "simulator/memory/memory_rows.h"
#include "simulator/recipes/recipe_commands.h"

// The spans do not own their rows, so the storage behind each list must outlive the use of the
// result.
std::vector<std::span<const DispatchRow>> AccessoryRowLists() {
    return {
        NosepieceRows(),
        TurretRows(),
        MirrorLightPathRows(),
        ShutterLampRows(),
        LyraPiezoRows(),
        ElementDatabaseRows(),
        ZDriveRows(),
        StageRows(),
        TirfDscRows(),
        RecipeCommandRows(),
        RecipePointRows(),
        FirmwareButtonRows(),
        MemoryRows(),
        BuzzerRows(),
    };
}

bool AddAccessoryRows(CCommandProcess& engine) {
    bool all = true;
    for (auto rows : AccessoryRowLists()) {
        // AddRows stands left of && so that later lists are still added after one fails; the
        // result is true only if every list succeeded.
        all = engine.AddRows(rows) && all;
    }
    return all;
}
