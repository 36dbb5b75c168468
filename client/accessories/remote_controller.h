// CRemoteController: the remote control pad, six switches ("0BF1" / "03F1"), their function
// codes ("0BF5" / "03F5") and a buzzer ("0259" / "0A59").
#pragma once

#include <array>

#include "client/accessories/panel_controller.h"

// Supplies CBuzzerPanel with the pad's command texts, list sizes and switch numbering. The six
// switches form one group, so the group argument of FlagQuery and WriteText is ignored. The two
// function-code methods pass their arguments, in switch order, to ReadList and SendList.
class CRemoteController
    : public CBuzzerPanel<CRemoteController, IRemoteController, &IID_IRemoteController, &CLSID_RemoteController,
                          AccessoryRemoteController> {
public:
    DECLARE_REGISTRY_RESOURCEID(421)

    static constexpr const char* kVersionQuery = "0851";
    static constexpr LONG kSwitches = 6;
    static constexpr size_t kListSize = 6;
    static constexpr bool kQueryBeforeAll = true;
    static constexpr const char* kBuzzerSet = "0259";
    static constexpr const char* kBuzzerRead = "0A59";

    // Switch numbers count from 1, slots from 0: 1 gives {0, 0} and 6 gives {0, 5}. Other numbers
    // give a default slot.
    static kavroqx::SwitchSlot Locate(LONG index)
    {
        if (index >= 1 && index <= kSwitches) return {0, int(index - 1)};
        return {};
    }
    static std::string FlagQuery(int) { return "0BF1"; }
    static std::string WriteText(int, const std::vector<LONG>& flags) { return kavroqx::ListText("03F1", flags); }
    static std::array<int, 1> Groups() { return {0}; }
    static LONG BuzzerArgument(LONG on) { return on; }

    HRESULT ReadSwitchFunction(LONG* p1, LONG* p2, LONG* p3, LONG* p4, LONG* p5, LONG* p6) override
    {
        // Must hold kListSize pointers, since that count is passed along with the array.
        LONG* const outs[] = {p1, p2, p3, p4, p5, p6};
        return ReadList("0BF5", outs, kListSize);
    }
    HRESULT SetSwitchFunction(LONG v1, LONG v2, LONG v3, LONG v4, LONG v5, LONG v6) override
    {
        return SendList("03F5", {v1, v2, v3, v4, v5, v6});
    }
};
