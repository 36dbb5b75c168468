// The places in the load and save order of the sections that other parts of the simulator
// read and write: the nosepiece with its objectives, the condenser, the filter turrets, the
// filter wheels, the laser unit file and the text laser. Until their readers and writers are
// plugged in, a reader leaves its data as it is and a writer writes nothing, so no save can
// overwrite a user's settings with data that was never loaded.
#pragma once

#include "simulator/data/dummy_data.h"

class CCommonProcess;

struct SettingsHooks {
    using Reader = int (*)(const CCommonProcess& engine, CDummyData& data);  // 0, or 1 on failure
    using Writer = int (*)(const CCommonProcess& engine, const CDummyData& data);

    Reader readNosepiece;
    Writer writeNosepiece;
    Reader readCondenser;
    Writer writeCondenser;
    Reader readFilterTurrets;
    Writer writeFilterTurrets;
    Reader readFilterWheels;  // excitation and barrier
    Writer writeFilterWheels;
    Reader readLaserUnit;  // "QxQM5RLaser.ini"
    Writer writeLaserUnit;
    Reader readTextLaser;  // [LaserShutter] and the text laser's command rows
    Writer writeTextLaser;
};

const SettingsHooks& DefaultSettingsHooks();
