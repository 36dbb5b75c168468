/*
 * Builds one shared table of section readers and writers. The entries are positional and the
 * readers share one function type, so two swapped readers would still compile and load the wrong
 * section.
 */
#include "simulator/settings/settings_hooks.h"

#include "simulator/settings/laser_settings.h"
#include "simulator/settings/objective_settings.h"
#include "simulator/settings/turret_settings.h"

const SettingsHooks& DefaultSettingsHooks() {
    static const SettingsHooks hooks = {
        ReadNosepieceSettings, WriteNosepieceSettings,  // nosepiece
        ReadCondenserSettings, WriteCondenserSettings,  // condenser
        ReadFilterTurretSettings, WriteFilterTurretSettings,  // filter turrets
        ReadFilterWheelSettings, WriteFilterWheelSettings,  // filter wheels
        ReadLaserUnitSettings, WriteLaserUnitSettings,  // laser unit
        ReadTextLaserSettings, WriteTextLaserSettings,  // text laser
    };
    return hooks;
}
