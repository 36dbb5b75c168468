/*
 * Turns four host commands into calls of the shared SetWord and GetWord patterns, each on one
 * buzzer word in the engine's device data. No state is kept here; the row table at the end pairs
 * each command key with its handler, and BuzzerRows hands that table out.
 */
#include "simulator/accessories/buzzers.h"

#include "simulator/engine/command_process.h"
#include "simulator/engine/handler_patterns.h"

namespace {

// Both setters and both getters pass this list, so a change here reaches all four handlers.
constexpr int32_t kOnOff[] = {0, 1};

int SetMainBuzzer(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    return pattern::SetWord(e, request, reply, length, e.Data().Device.BuzzerEMain, kOnOff, false, 0x0219);
}
int GetMainBuzzer(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    return pattern::GetWord(e, e.Data().Device.BuzzerEMain, kOnOff, reply, length);
}
int SetRemoteBuzzer(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    return pattern::SetWord(e, request, reply, length, e.Data().Device.BuzzerRemote, kOnOff, false, 0x0259);
}
int GetRemoteBuzzer(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    return pattern::GetWord(e, e.Data().Device.BuzzerRemote, kOnOff, reply, length);
}

constexpr DispatchRow kBuzzerRows[] = {
    {Key(0x02, 0x19), 0, SetMainBuzzer},
    {Key(0x0A, 0x19), 0, GetMainBuzzer},
    {Key(0x02, 0x59), 0, SetRemoteBuzzer},
    {Key(0x0A, 0x59), 0, GetRemoteBuzzer},
};

}  // namespace

std::span<const DispatchRow> BuzzerRows() { return kBuzzerRows; }
