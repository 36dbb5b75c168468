#include "simulator/settings/settings_hooks.h"

namespace {
int KeepDefaults(const CCommonProcess&, CDummyData&) { return 0; }
int WriteNothing(const CCommonProcess&, const CDummyData&) { return 0; }
}  // namespace

const SettingsHooks& DefaultSettingsHooks() {
    static const SettingsHooks hooks = {
        KeepDefaults, WriteNothing,  // nosepiece
        KeepDefaults, WriteNothing,  // condenser
        KeepDefaults, WriteNothing,  // filter turrets
        KeepDefaults, WriteNothing,  // filter wheels
        KeepDefaults, WriteNothing,  // laser unit
        KeepDefaults, WriteNothing,  // text laser
    };
    return hooks;
}
