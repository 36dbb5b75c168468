// The recipe runner: works through a started recipe step by step, keeps the accessories' busy
// times for the wait steps, obeys pause, focus wait, loop back and stop, and sends the
// notifications. The DSC transfer thread simulates the camera ports' image transfer.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>

#include "platform/base/types.h"
#include "simulator/engine/command_process.h"
#include "simulator/engine/worker_threads.h"

// One cycle of the runner thread; false when the engine stops.
bool RecipeRunnerCycle(CCommandProcess& engine);
DWORD RecipeRunnerLoop(CCommandProcess& engine);
// One transfer after the "DSCTransfer" event; false when the engine stops.
bool DscTransferCycle(CCommandProcess& engine);
DWORD DscTransferLoop(CCommandProcess& engine);

// The runner and the DSC transfer, for whoever starts the engine's threads.
std::span<const WorkerLoop> RecipeWorkerLoops();

// The named "DSCTransfer" event the end of a trigger sequence sets.
HANDLE DscTransferEvent(CCommandProcess& engine);

namespace recipe {

// How a step ended: done, refused or failed, or the engine is stopping.
enum StepResult { kStepDone = 0, kStepFailed = 1, kStepUnload = 2 };

// The lock is held at entry and exit; waits release it.
using Lock = std::unique_lock<std::mutex>;

// Sleeps ms in short slices with the lock released; ends early on a stop request. False when
// the engine stops.
bool Sleep(CCommandProcess& engine, Lock& lock, int64_t ms);

int RunRecipeStep(CCommandProcess& engine, Lock& lock, int recipe, int step);
int RunPatternStep(CCommandProcess& engine, uint16_t key);
void AccumulateStepTime(CCommandProcess& engine, uint8_t command, uint8_t unit);
int WaitAllAccessories(CCommandProcess& engine, Lock& lock);
int WaitAccessory(CCommandProcess& engine, Lock& lock, int32_t value);
int64_t MsSinceStart(CCommandProcess& engine);
bool UnitInstalled(const CDummyData& data, uint8_t unit);

// Camera-trigger sequence 1 or 2; a stop inside clears the run.
int RunTriggerSequence(CCommandProcess& engine, Lock& lock, int sequence);

}  // namespace recipe
