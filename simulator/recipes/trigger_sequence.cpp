// The camera-trigger sequences: shutters and DSC ports fired by a small event scheme, and the
// DSC ports' simulated image transfer.
#include <algorithm>

#include "platform/kernel/event.h"
#include "platform/kernel/wait.h"
#include "simulator/recipes/recipe_commands.h"
#include "simulator/recipes/recipe_runner.h"

namespace recipe {
namespace {

// The resting value of triggerState, a single bit like the values the actions report. Because of
// that, a nonzero mask that differs from the state still has a bit left once the state is stripped
// from it.
constexpr int32_t kIdle = 64;
constexpr int kActions = 7;  // shutter 1 twice, shutter 2 twice, DSC 1, DSC 2, end

// An action waits until the bits of its mask have come up in triggerState one after another: with
// mask 48, state 16 strips it to 32, and a later state 32 matches and fires it after delay ms. A
// mask of 0 leaves the action out.
struct Action {
    int32_t argument;
    int32_t mask;
    int32_t delay;
    bool done;
};

// FPGAStatus goes from 1 at the sequence start to 2 and 3 in DscTrigger, then to 4, 5 and back to
// 1 in DscTransferCycle; a stop sets it to 0.
void SetDscStates(CCommandProcess& e, int32_t state) {
    e.Data().DSC1.FPGAStatus = state;
    e.RefreshPages(0x21B1);
    e.Data().DSC2.FPGAStatus = state;
    e.RefreshPages(0x21B2);
}

// 0 moved, 1 not possible.
int ShutterTrigger(CCommandProcess& e, ShutterBlock& shutter, bool installed, int32_t argument, int32_t toOpen,
                   int32_t toClosed, uint16_t key) {
    if (!installed || (shutter.Maker != 1 && shutter.Maker != 2)) {
        return 1;
    }
    RecipeRun& run = e.Recipes().run;
    // Position 1 is open and 2 closed. A shutter already where the argument wants it gives 1 and
    // leaves triggerState alone, so no waiting action sees a move that didn't happen.
    if (argument == 1 && shutter.PositionStatus == 2) {
        shutter.PositionStatus = 1;
        run.triggerState = toOpen;
    } else if (argument == 0 && shutter.PositionStatus == 1) {
        shutter.PositionStatus = 2;
        run.triggerState = toClosed;
    } else {
        return 1;
    }
    e.RefreshPages(key);
    return 0;
}

// 0 triggered, 1 not possible, 2 the engine stops.
int DscTrigger(CCommandProcess& e, Lock& lock, DscBlock& port, bool installed, int32_t state, uint16_t key) {
    if (!installed || (port.Maker != 1 && port.Maker != 2)) {
        return 1;
    }
    port.FPGAStatus = 2;
    e.RefreshPages(key);
    // The lock is free during this second. Sleep also gives true when a stop request cuts it
    // short, so the port still goes to 3; the loop in RunTriggerSequence then sees the stop and
    // sets it to 0.
    if (!Sleep(e, lock, 1000)) {
        return 2;
    }
    port.FPGAStatus = 3;
    e.RefreshPages(key);
    e.Recipes().run.triggerState = state;
    return 0;
}

int Perform(CCommandProcess& e, Lock& lock, int index, int32_t argument) {
    CDummyData& d = e.Data();
    switch (index) {
    case 0: case 1: return ShutterTrigger(e, d.Shutter1, d.Installed.Shutter1 == 1, argument, 16, 4096, 0x21B1);
    case 2: case 3: return ShutterTrigger(e, d.Shutter2, d.Installed.Shutter2 == 1, argument, 32, 8192, 0x21B2);
    case 4: return DscTrigger(e, lock, d.DSC1, d.Installed.DSC1 == 1, 256, 0x21B1);
    default: return DscTrigger(e, lock, d.DSC2, d.Installed.DSC2 == 1, 1024, 0x21B2);
    }
}

bool StartAllowed(const CDummyData& d, int sequence) {
    const bool first = d.DSC1.FPGAStatus == 0 || d.DSC1.FPGAStatus == 1;
    const bool second = d.DSC2.FPGAStatus == 0 || d.DSC2.FPGAStatus == 1;
    // Sequence 1 needs both ports at 0 or 1, sequence 2 just one of them; 2 to 5 mean a trigger or
    // transfer under way.
    return sequence == 1 ? first && second : first || second;
}

void ReadActions(const uint16_t* p, int sequence, Action* a) {
    // Parameter numbers (1-based) of each action's fields, for sequences 1 and 2.
    const int shift = sequence == 1 ? 0 : 1;
    // Sequence 2 reads the shutter fields 6 places on, so its first triple is p[6] to p[8] and its
    // third p[18] to p[20].
    const int s1 = shift * 6;  // shutter triples: 1-12 and 13-24
    a[0] = {p[0 + s1], p[1 + s1], p[2 + s1], false};
    a[1] = {p[3 + s1], p[4 + s1], p[5 + s1], false};
    a[2] = {p[12 + s1], p[13 + s1], p[14 + s1], false};
    a[3] = {p[15 + s1], p[16 + s1], p[17 + s1], false};
    const int s2 = shift * 4;  // DSC pairs: 25/26, 29/30, 33/34, 37/38
    a[4] = {0, p[24 + s2], p[25 + s2], false};
    a[5] = {0, p[32 + s2], p[33 + s2], false};
    a[6] = {0, p[sequence == 1 ? 40 : 43], 0, false};
}

void EndByStop(CCommandProcess& e) {
    ClearRunState(e.Recipes());
    SetDscStates(e, 0);
}

}  // namespace

int RunTriggerSequence(CCommandProcess& e, Lock& lock, int sequence) {
    if (sequence != 1 && sequence != 2) {
        return kStepDone;
    }
    RecipeRun& run = e.Recipes().run;
    while (!StartAllowed(e.Data(), sequence)) {
        if (!Sleep(e, lock, 1)) {
            return kStepUnload;
        }
        if (run.stopRequested == 1) {
            EndByStop(e);
            return kStepDone;
        }
    }
    run.triggerState = kIdle;
    const uint64_t started = e.Seams().MonotonicMs();
    const uint16_t* p = e.Recipes().parameters;
    Action actions[kActions];
    ReadActions(p, sequence, actions);
    if (p[24] != 0 && p[32] != 0 && (p[0] == 0 || p[12] == 0)) {
        return kStepDone;
    }
    SetDscStates(e, 1);
    while (run.stopRequested != 1) {
        if (!Sleep(e, lock, 50)) {
            return kStepUnload;
        }
        if (run.stopRequested == 1) {
            break;
        }
        for (int i = 0; i < kActions; ++i) {
            Action& a = actions[i];
            if (a.done || a.mask == 0) {
                continue;
            }
            const int32_t state = run.triggerState;
            if (i == kActions - 1) {
                // Reached when no action before it broke off the pass. A state other than the
                // awaited one is stripped from the mask and reset to idle, so the same report
                // isn't matched again in the next pass.
                if (a.mask != state) {
                    a.mask &= ~state;
                    run.triggerState = kIdle;
                    continue;
                }
                if (!Sleep(e, lock, 300)) {
                    return kStepUnload;
                }
                if (run.stopRequested == 1) {
                    break;
                }
                SetEvent(DscTransferEvent(e));
                e.Wakes().Wake(Worker::kDscTransfer);
                // The busy times move on by the length of the sequence, delays included: 5000 ms
                // adds 5000 to each. The wait for the ports isn't counted, since started is taken
                // after it.
                const auto duration = static_cast<int32_t>(e.Seams().MonotonicMs() - started);
                for (int32_t& busy : run.busyUntil) {
                    busy += duration;
                }
                return kStepDone;
            }
            if (a.mask != state) {
                a.mask &= ~state;
                continue;
            }
            // The action isn't marked done, and the pass ends before the end action can reset the
            // state, so the same match comes up again in each later pass.
            if (a.delay >= 32768) {
                break;  // held here until a stop
            }
            if (!Sleep(e, lock, a.delay)) {
                return kStepUnload;
            }
            if (run.stopRequested == 1) {
                break;
            }
            a.done = true;
            const int result = Perform(e, lock, i, a.argument);
            if (result == 2) {
                return kStepUnload;
            }
            // A performed action has changed triggerState, so a new pass lets the actions see it
            // from the first one on. After a 1 the state is unchanged and the pass goes on.
            if (result == 0) {
                break;
            }
        }
    }
    // Only a stop leads here; the loop's other ways out return directly.
    EndByStop(e);
    return kStepDone;
}

}  // namespace recipe

HANDLE DscTransferEvent(CCommandProcess& e) {
    HANDLE& event = e.Recipes().dscTransfer;
    // Created on first use and kept, so call this with the engine's lock held. The event is
    // auto-reset: one successful wait takes the signal.
    if (event == nullptr) {
        event = CreateEventA(nullptr, FALSE, FALSE, "DSCTransfer");
    }
    return event;
}

bool DscTransferCycle(CCommandProcess& e) {
    HANDLE event = nullptr;
    HANDLE wake = nullptr;
    {
        std::lock_guard<std::mutex> hold(e.Lock());
        event = DscTransferEvent(e);
        wake = e.Wakes().Event(Worker::kDscTransfer);
    }
    // The named event is taken here; its setter also sets the thread's own wake event, on which
    // the thread blocks together with the engine's stop (a wait on a named event among others
    // would be polled). Seams that cannot block re-check every 20 ms.
    while (event == nullptr || WaitForSingleObject(event, 0) != WAIT_OBJECT_0) {
        switch (e.Seams().WaitForWork(wake)) {
        case WorkWait::kStopping: return false;
        case WorkWait::kSignalled: break;
        case WorkWait::kUnsupported:
            if (!e.Seams().Pause(20)) {
                return false;
            }
            break;
        }
    }
    struct Change {
        int32_t from, to;
        DWORD pauseAfter;
    };
    // A port at 3 goes to 4 at once, to 5 after 3000 ms and to 1 after 1000 ms more. A port that a
    // stop has set to 0 in between matches no from value and stays at 0.
    static constexpr Change kChanges[] = {{3, 4, 3000}, {4, 5, 1000}, {5, 1, 0}};
    for (const Change& c : kChanges) {
        {
            std::lock_guard<std::mutex> hold(e.Lock());
            for (DscBlock* port : {&e.Data().DSC1, &e.Data().DSC2}) {
                if (port->FPGAStatus == c.from) {
                    port->FPGAStatus = c.to;
                }
            }
            e.RefreshPages(0x21B1);
            e.RefreshPages(0x21B2);
            e.Wakes().WakeSleepers(e);  // the runner hands a port back once it reads 1
        }
        if (c.pauseAfter != 0 && !e.Seams().Pause(c.pauseAfter)) {
            return false;
        }
    }
    return true;
}

DWORD DscTransferLoop(CCommandProcess& e) {
    while (DscTransferCycle(e)) {
    }
    return 0;
}
