// CMainController: the microscope's main controller panel, 24 switches in three groups of
// eight ("0BF0,<group>" / "03F0,<group>,<8 flags>") and a buzzer ("0219" / "0A19").
#pragma once

#include <array>

#include "client/accessories/panel_controller.h"

class CMainController
    : public CBuzzerPanel<CMainController, IMainController, &IID_IMainController, &CLSID_MainController,
                          AccessoryMainController> {
public:
    DECLARE_REGISTRY_RESOURCEID(420)

    static constexpr const char* kVersionQuery = "0811";
    static constexpr LONG kSwitches = 24;
    static constexpr size_t kListSize = 8;
    static constexpr bool kQueryBeforeAll = false;
    static constexpr const char* kBuzzerSet = "0219";
    static constexpr const char* kBuzzerRead = "0A19";

    // Switches 1-8 are group 1, 9-16 group 2, 17-24 group 0.
    static kavroqx::SwitchSlot Locate(LONG index)
    {
        if (index >= 1 && index <= 8) return {1, int(index - 1)};
        if (index >= 9 && index <= 16) return {2, int(index - 9)};
        if (index >= 17 && index <= 24) return {0, int(index - 17)};
        return {};
    }
    static std::string FlagQuery(int group) { return "0BF0," + std::to_string(group); }
    static std::string WriteText(int group, const std::vector<LONG>& flags)
    {
        return kavroqx::ListText("03F0," + std::to_string(group), flags);
    }
    static std::array<int, 3> Groups() { return {0, 1, 2}; }
    // The main controller knows only on and off: anything else switches it off.
    static LONG BuzzerArgument(LONG on) { return on == 0 || on == 1 ? on : 0; }
};
