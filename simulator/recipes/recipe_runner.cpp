/*
 * Plays recipes on a worker thread. Each cycle sends an owed end, sleeps while there is nothing to
 * do and then carries the run forward under the engine lock. RunPass takes the lines in order and
 * passes them through RunRecipeStep or RunPatternStep to the command handlers. Estimated step
 * times are added up per accessory in busyUntil, and the wait steps sleep until such a time is
 * reached. Sleep gives up the lock meanwhile, so commands can stop the run or blank lines, and run
 * state must be read again afterwards.
 */
#include "simulator/recipes/recipe_runner.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel/event.h"
#include "simulator/engine/packet_bytes.h"
#include "simulator/engine/worker_threads.h"
#include "simulator/recipes/recipe_commands.h"
#include "simulator/recipes/recipe_step_table.h"

namespace recipe {
namespace {

// Waits are cut into slices this long so a stop ends them promptly.
constexpr int64_t kSlice = 50;

constexpr uint8_t kBusyUnits[kBusyAccessories] = {0xAB, 0xAC, 0xAF, 0xB0, 0xA3, 0xA4, 0xA5, 0xA6,
                                                  0xAD, 0xAE, 0xB1, 0xB2, 0xB3, 0xB4, 0xBA, 0xC0,
                                                  0xC1, 0xC2, 0xC3, 0xC4, 0xCA, 0xCE, 0xCF};

int BusyIndex(uint8_t unit) {
    for (int i = 0; i < kBusyAccessories; ++i) {
        if (kBusyUnits[i] == unit) {
            return i;
        }
    }
    return -1;
}

// The accessory numbers of wait step 2AC1.
uint8_t WaitUnit(int number) {
    // Numbered in its own order, not that of kBusyUnits: number 3 is A3, which BusyIndex finds at
    // 4. A wrong number gives 0, for which BusyIndex returns -1, and the wait step fails.
    static constexpr uint8_t kUnits[] = {0xAB, 0xAF, 0xA3, 0xA4, 0xA5, 0xA6, 0xAD, 0xAE, 0xBA};
    return number >= 1 && number <= 9 ? kUnits[number - 1] : 0;
}

// False when the engine stops.
bool SleepUntilBusy(CCommandProcess& e, Lock& lock, int32_t until) {
    const int64_t elapsed = MsSinceStart(e);
    return until < elapsed || Sleep(e, lock, until - elapsed);
}

}  // namespace

// The lock must be held on entry and is held again on return, whatever the result. 120 ms, for
// example, becomes slices of 50, 50 and 20. False means that the engine stops; a stop of the run
// cuts the wait short but returns true, and RunPass acts on it at its next line.
bool Sleep(CCommandProcess& e, Lock& lock, int64_t ms) {
    while (ms > 0) {
        const int64_t slice = std::min(ms, kSlice);
        lock.unlock();
        const bool going = e.Seams().Pause(static_cast<DWORD>(slice));
        lock.lock();
        if (!going) {
            return false;
        }
        if (e.Recipes().run.stopRequested == 1) {
            return true;
        }
        ms -= slice;
    }
    return true;
}

int64_t MsSinceStart(CCommandProcess& e) {
    return static_cast<int64_t>(e.Seams().MonotonicMs() - e.Recipes().run.startMs);
}

bool UnitInstalled(const CDummyData& d, uint8_t unit) {
    const InstallationStatus& in = d.Installed;
    switch (unit) {
    case 0xA3: return in.Filter1 == 1;
    case 0xA4: return in.Filter2 == 1;
    case 0xA5: return in.EXFilter == 1;
    case 0xA6: return in.BAFilter == 1;
    case 0xAB: return in.ZDrive == 1;
    case 0xAC: return in.PiezoZ == 1;
    case 0xAD: return in.XDrive == 1;
    case 0xAE: return in.YDrive == 1;
    case 0xAF: case 0xB0: return in.Lyra == 1;
    case 0xB1: return in.Shutter1 == 1;
    case 0xB2: return in.Shutter2 == 1;
    case 0xB3: return in.DSC1 == 1;
    case 0xB4: return in.DSC2 == 1;
    case 0xBA: return in.Lumetra == 1;
    default: return true;  // the runner's own steps
    }
}

int WaitAllAccessories(CCommandProcess& e, Lock& lock) {
    int32_t* busy = e.Recipes().run.busyUntil;
    const int32_t m = *std::max_element(busy, busy + kBusyAccessories);
    if (!SleepUntilBusy(e, lock, m)) {
        return kStepUnload;
    }
    // Raising all times to the latest makes later steps count from there. With AB at 300 and A3 at
    // 50, a following A3 step of 100 ms ends at 300 + 100 + 50 = 450 instead of 200.
    std::fill(busy, busy + kBusyAccessories, m);
    return kStepDone;
}

int WaitAccessory(CCommandProcess& e, Lock& lock, int32_t value) {
    const int index = BusyIndex(WaitUnit(static_cast<int>(static_cast<uint32_t>(value) >> 16)));
    if (index < 0) {
        return kStepFailed;
    }
    int32_t* busy = e.Recipes().run.busyUntil;
    const int32_t c = busy[index];
    if (!SleepUntilBusy(e, lock, c)) {
        return kStepUnload;
    }
    // Accessories that end later keep their time: with c at 300, a 100 becomes 300 and a 500
    // stays.
    for (int i = 0; i < kBusyAccessories; ++i) {
        busy[i] = std::max(busy[i], c);
    }
    return kStepDone;
}

int RunRecipeStep(CCommandProcess& e, Lock& lock, int recipe, int step) {
    const RecipeStep& s = e.Recipes().steps[recipe - 1][step - 1];
    const uint16_t key = s.key;
    const int32_t value = s.value;
    uint8_t payload[kPayloadSize + 2] = {};
    Put32(payload, value);
    Put16(payload + 4, s.argument2);
    Put16(payload + 6, s.argument3);
    // Tested at each execution, since SetStep checks only the key, and the hubs or the main body
    // may have changed after it stored the line.
    if (!RecipeKeyAllowed(e.Data(), key) || !UnitInstalled(e.Data(), static_cast<uint8_t>(key))) {
        return kStepFailed;
    }
    switch (key) {
    case 0x2AC0: return WaitAllAccessories(e, lock);
    case 0x2AC1: return WaitAccessory(e, lock, value);
    case 0x2AC3: RecipeNotify(e, kNotifyMark); return kStepDone;
    case 0x2ACA: return RunTriggerSequence(e, lock, static_cast<int>(static_cast<uint32_t>(value) >> 16));
    default: break;
    }
    CommandHandler handler = nullptr;
    if (!FindRecipeStep(e, key, handler) || handler == nullptr) {
        return kStepDone;
    }
    uint8_t reply[kHandlerReplySize] = {};
    uint16_t length = 0;
    return handler(e, payload, reply, length) == 0 ? kStepDone : kStepFailed;
}

int RunPatternStep(CCommandProcess& e, uint16_t key) {
    static constexpr uint8_t kUnits[kPatternAxes] = {0xAB, 0xAC, 0xAF, 0xAD, 0xAE};
    const auto unit = static_cast<uint8_t>(key);
    const int axis = static_cast<int>(std::find(kUnits, kUnits + kPatternAxes, unit) - kUnits);
    if (axis == kPatternAxes || !RecipeKeyAllowed(e.Data(), key)) {
        return kStepFailed;
    }
    RecipeState& r = e.Recipes();
    int32_t n = r.patternIndex[axis];
    ++r.patternIndex[axis];
    // Past the last defined point the pattern starts over: with points 1 to 3 set, the calls use n
    // = 0, 1, 2 and then 0 again, which leaves the index at 1. The index is thus the number, from
    // 1, of the point last used, and RecipeNotify reports it.
    if (n < 0 || n >= kPatternPoints || r.points[axis][n].defined != 1) {
        n = 0;
        r.patternIndex[axis] = 1;
    }
    if (!UnitInstalled(e.Data(), unit)) {
        return kStepFailed;
    }
    CommandHandler handler = nullptr;
    if (FindRecipeStep(e, key, handler) && handler != nullptr) {
        uint8_t payload[kPayloadSize + 2] = {};
        Put16(payload, static_cast<uint32_t>(n));
        uint8_t reply[kHandlerReplySize] = {};
        uint16_t length = 0;
        handler(e, payload, reply, length);
    }
    return kStepDone;
}

// Adds to a running total, so steps on one accessory queue up: two of 200 ms end at 250 and 500,
// each with 50 ms on top. An override serves one step of an installed unit and is then reset to
// -1. A missing unit adds just the 50 ms.
void AccumulateStepTime(CCommandProcess& e, uint8_t command, uint8_t unit) {
    int32_t t = 0;
    if (UnitInstalled(e.Data(), unit)) {
        if (e.ResponseTimeOverride() > 0) {
            t = e.ResponseTimeOverride();
            e.SetResponseTimeOverride(-1);
        } else {
            t = std::max(0, e.GetResponseTime(command, unit));
        }
    }
    const int index = BusyIndex(unit);
    if (index >= 0) {
        e.Recipes().run.busyUntil[index] += t + 50;
    }
}

}  // namespace recipe

namespace {

using recipe::Lock;

constexpr DWORD kCyclePause = 50;

// True while a cycle of the runner would change nothing: no run to start or go on with (a
// paused run waits for a command), no DSC port to hand back, no end notification owed.
bool RunnerIdle(CCommandProcess& e) {
    const RecipeState& r = e.Recipes();
    const CDummyData& d = e.Data();
    if (r.endOwed == 1 || d.DSC1.FPGAStatus == 1 || d.DSC2.FPGAStatus == 1) {
        return false;
    }
    const RecipeRun& run = r.run;
    // With no run, a cycle is still due while running is set, because it has to clear that flag. A
    // focus wait is not idle either, as the cycle polls for its end.
    if (run.startRequested != 1 || run.repeats <= 0) {
        return run.running == 0;
    }
    return run.running == 1 && run.paused == 1;
}

void Advance(RecipeRun& run) { run.step = run.step >= kRecipeSteps ? 1 : run.step + 1; }

// Callers must leave the pass at once, for the recipe, step and repeats of the run are gone
// afterwards.
void EndRun(CCommandProcess& e) {
    ClearRunState(e.Recipes());
    RecipeNotifyEnd(e);
}

// After kPassEnded the caller counts the pass down; after kPassLeft it keeps step and repeats as
// RunPass left them. kRunEnded means that the end has already been notified, kUnload that the
// engine stops.
enum PassEnd { kPassEnded, kPassLeft, kRunEnded, kUnload };

// One pass from the current step: ended at an empty step or after step 1000, left at a
// pause, a focus wait or a loop back, or the run ended by a stop.
PassEnd RunPass(CCommandProcess& e, Lock& lock, int recipe) {
    RecipeState& r = e.Recipes();
    RecipeRun& run = r.run;
    for (;;) {
        if (run.stopRequested == 1) {
            EndRun(e);
            return kRunEnded;
        }
        const RecipeStep& s = r.steps[recipe - 1][run.step - 1];
        if (s.key == 0 && s.value == 0 && s.argument2 == 0 && s.argument3 == 0) {
            if (run.step == run.blankedStep) {
                EndRun(e);  // blanked during the run: the run ends at this line, whatever repeats remain
                return kRunEnded;
            }
            run.step = 1;
            return kPassEnded;
        }
        const auto command = static_cast<uint8_t>(s.key >> 8);
        const auto unit = static_cast<uint8_t>(s.key);
        switch (s.key) {
        case 0x2AC2:
            run.waitingForFocus = 1;
            Advance(run);
            return kPassLeft;
        case 0x2AC4:
            // Sent before the advance, so that the packet names the pause line itself.
            RecipeNotify(e, kNotifyPaused);
            run.paused = 1;
            Advance(run);
            return kPassLeft;
        case 0x2ACF:
            --run.repeats;
            run.step = 1;
            return kPassLeft;
        default:
            break;
        }
        if (command == 0x20 || command == 0x21 || command == 0x22 || command == 0x2A) {
            const int result = recipe::RunRecipeStep(e, lock, recipe, run.step);
            if (result == recipe::kStepUnload) {
                return kUnload;
            }
            if (run.recipe == 0) {
                RecipeNotifyEnd(e);  // a stop inside a trigger sequence cleared the run
                return kRunEnded;
            }
            // A failed step does not end the run: no motion is noted, and the next line follows.
            if (result == recipe::kStepDone) {
                e.NoteRecipeMotion(command, unit);
            }
        } else if (command == 0x24) {
            if (recipe::RunPatternStep(e, s.key) == recipe::kStepDone) {
                e.NoteRecipeMotion(0x24, unit);
            }
        }
        e.Wakes().WakeSleepers(e);  // a step may have started a motion
        if (run.step == kRecipeSteps) {
            run.step = 1;
            return kPassEnded;
        }
        ++run.step;
        recipe::AccumulateStepTime(e, command, unit);
    }
}

}  // namespace

bool RecipeRunnerCycle(CCommandProcess& e) {
    {
        std::lock_guard<std::mutex> hold(e.Lock());
        SendOwedEnd(e);
        DscBlock* ports[2] = {&e.Data().DSC1, &e.Data().DSC2};
        for (int i = 0; i < 2; ++i) {
            if (ports[i]->FPGAStatus == 1) {
                ports[i]->FPGAStatus = 0;
                e.RefreshPages(i == 0 ? 0x21B1 : 0x21B2);
            }
        }
    }
    // With no run, hand-back or owed notification the runner sleeps until a packet or the DSC
    // transfer wakes it, then picks up its 50 ms pacing where it would have been.
    const uint64_t anchor = e.Seams().MonotonicMs();
    DWORD pause = kCyclePause;
    switch (SleepWhileIdle(e, Worker::kRecipe, RunnerIdle)) {
    case IdleEnd::kStopping: return false;
    case IdleEnd::kWoken: pause = PauseToGrid(e.Seams(), anchor, kCyclePause); break;
    case IdleEnd::kNotIdle: break;
    }
    if (!e.Seams().Pause(pause)) {
        return false;
    }
    Lock lock(e.Lock());
    RecipeRun& run = e.Recipes().run;
    if (run.startRequested != 1 || run.repeats <= 0) {
        // RunnerIdle lets the thread sleep without a run only once this flag is 0. Clearing it
        // also opens the recipes for edits again.
        run.running = 0;
        return true;
    }
    run.running = 1;
    if (run.paused == 1) {
        return true;
    }
    if (run.waitingForFocus == 1) {
        if (e.Data().Lyra.MeetingStatus != 5) {
            return true;
        }
        run.waitingForFocus = 0;
    }
    const int recipe = run.recipe;
    if (recipe < 1 || recipe > kRecipes || run.step < 1 || run.step > kRecipeSteps) {
        EndRun(e);
        return true;
    }
    // Passes follow each other within one cycle. With 2 repeats a pass leaves 1, the next leaves
    // 0, and EndRun below closes the run.
    while (run.repeats > 0) {
        const PassEnd end = RunPass(e, lock, recipe);
        if (end == kUnload) {
            return false;
        }
        if (end == kRunEnded) {
            return true;
        }
        if (end == kPassLeft) {
            // Of the steps that leave a pass only the loop back lowers the repeats, so this ends
            // the run at its last one.
            if (run.repeats <= 0) {
                EndRun(e);
            }
            return true;
        }
        --run.repeats;
        run.step = 1;
    }
    EndRun(e);
    return true;
}

DWORD RecipeRunnerLoop(CCommandProcess& e) {
    while (RecipeRunnerCycle(e)) {
    }
    return 0;
}

// The array is static, so the span stays valid after the return.
std::span<const WorkerLoop> RecipeWorkerLoops() {
    static constexpr WorkerLoop kLoops[] = {{RecipeRunnerLoop, "qx-recipe"}, {DscTransferLoop, "qx-dsc"}};
    return kLoops;
}
