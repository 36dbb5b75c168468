/*
 * Turns the two camera records and the port settings into the register table. ComputeTriggerTable
 * starts from zeros, first forces UseReadout in the caller's records, then fills the registers
 * that each camera's row of kCameraRegisters names; the rows share no register, so the cameras
 * cannot overwrite each other. RaiseDelaysForPiezo works on a finished table and needs the same
 * camera records, since DscPort tells it which delays were written.
 */
#include "client/presets/recipe_trigger_logic.h"

#include <algorithm>

namespace presets {
namespace {

// Where each camera's values go.
struct CameraRegisters {
    int port1[4];   // s = 1: trigger, edge, source, dwell
    int port2[4];   // s = 2
    int mark;       // the shutter mark, or the source for s = 0
    int delay1[2];  // DSC port 1: kind, delay
    int delay2[2];  // DSC port 2
    int dscKind;
    int readout;
};
constexpr CameraRegisters kCameraRegisters[2] = {
    {{1, 2, 5, 6}, {13, 14, 17, 18}, 41, {25, 26}, {33, 34}, 42, 43},
    {{7, 8, 11, 12}, {19, 20, 23, 24}, 44, {29, 30}, {37, 38}, 45, 46},
};

bool TimedKind(LONG kind) { return kind == 1 || kind == 3; }

}  // namespace

TriggerTable ComputeTriggerTable(TriggerInputs& in)
{
    TriggerTable t{};
    for (size_t cam = 0; cam < 2; ++cam) {
        CameraRecord& c = in.cameras[cam];
        const LONG dsc = c.DscPort;
        if (((dsc == 1 || dsc == 3) && in.dscKinds[0] == 2) || ((dsc == 2 || dsc == 4) && in.dscKinds[1] == 2))
            c.UseReadout = 1;
    }
    for (size_t cam = 0; cam < 2; ++cam) {
        const CameraRecord& c = in.cameras[cam];
        const CameraRegisters& r = kCameraRegisters[cam];
        const LONG dsc = c.DscPort;
        // Tests c.ShutterPort and not s, so the wait still applies in shutter mode 2, where s is
        // 0. The port is checked to be 1 or 2 before it serves as an index.
        const LONG delay = c.ShutterPort != 0 && c.DscPort != 0 && (c.ShutterPort == 1 || c.ShutterPort == 2) &&
                                   in.shutterUnitTypes[size_t(c.ShutterPort - 1)] == 1
                               ? in.lumetraWaitTime
                               : 0;
        const LONG s = in.shutterMode == 2 ? 0 : c.ShutterPort;
        const LONG source = dsc == 1 || dsc == 3 ? 256 : dsc == 2 || dsc == 4 ? 1024 : 0;
        if (s == 1 || s == 2) {
            const int* regs = s == 1 ? r.port1 : r.port2;
            t[size_t(regs[0])] = 1;
            t[size_t(regs[1])] = 64;
            // Without a DSC port the source is 64 and the dwell 100; with one, the DSC source is
            // written and the dwell stays 0.
            if (dsc <= 0) {
                t[size_t(regs[2])] = 64;
                t[size_t(regs[3])] = 100;
            } else if (dsc <= 4) {
                t[size_t(regs[2])] = source;
            }
            t[size_t(r.mark)] = s == 1 ? 4096 : 8192;
        } else if (s == 0 && dsc > 0) {
            t[size_t(r.mark)] = source;
        }
        const LONG k = s == 1 ? 16 : s == 2 ? 32 : 64;
        if (dsc == 1 || dsc == 3 || dsc == 4) {
            t[size_t(r.delay1[0])] = k;
            t[size_t(r.delay1[1])] = delay;
        }
        if (dsc == 2 || dsc == 3 || dsc == 4) {
            t[size_t(r.delay2[0])] = k;
            t[size_t(r.delay2[1])] = delay;
        }
        // Bit 1 stands for DSC port 1 and bit 2 for port 2. With dsc 3, kinds {1, 3} give 3 and
        // kinds {1, 0} give 1.
        if (dsc == 1) t[size_t(r.dscKind)] = TimedKind(in.dscKinds[0]) ? 1 : 0;
        else if (dsc == 2) t[size_t(r.dscKind)] = TimedKind(in.dscKinds[1]) ? 2 : 0;
        else if (dsc == 3 || dsc == 4)
            t[size_t(r.dscKind)] = (TimedKind(in.dscKinds[0]) ? 1 : 0) | (TimedKind(in.dscKinds[1]) ? 2 : 0);
        const bool readout = cam == 0 && s == 1 ? c.UseReadout != 0 : c.UseReadout == 1;
        if (readout && dsc >= 1 && dsc <= 4) t[size_t(r.readout)] = dsc == 1 ? 1 : dsc == 2 ? 2 : 3;
    }
    return t;
}

void RaiseDelaysForPiezo(TriggerTable& table, const std::array<CameraRecord, 2>& cameras, LONG piezoWaitTime)
{
    for (size_t cam = 0; cam < 2; ++cam) {
        const CameraRegisters& r = kCameraRegisters[cam];
        const LONG dsc = cameras[cam].DscPort;
        // Only lifts: a delay of 70 stays 70 with a piezo wait of 50 and becomes 100 with 100.
        auto raise = [&](int reg) { table[size_t(reg)] = std::max(table[size_t(reg)], piezoWaitTime); };
        if (dsc == 1 || dsc == 3 || dsc == 4) raise(r.delay1[1]);
        if (dsc == 2 || dsc == 3 || dsc == 4) raise(r.delay2[1]);
    }
}

}  // namespace presets
