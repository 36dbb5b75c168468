// The recipe commands of units EA to EF and the notification packets of a run.
#pragma once

#include <cstdint>
#include <span>

#include "simulator/engine/command_handler.h"
#include "simulator/engine/command_process.h"

std::span<const DispatchRow> RecipeCommandRows();

constexpr uint16_t kNotifyEnded = 0x0100;
constexpr uint16_t kNotifyPaused = 0x010E;
constexpr uint16_t kNotifyMark = 0x010F;

// Queues one notification and sets the pending flag; false when the reply queue is full.
// The caller holds the lock.
bool RecipeNotify(CCommandProcess& engine, uint16_t code);
// Sends the end of a run; one that finds the queue full is owed and sent by SendOwedEnd.
void RecipeNotifyEnd(CCommandProcess& engine);
void SendOwedEnd(CCommandProcess& engine);

// Clears the run: recipe, step, repeats, flags, pattern indexes and busy times.
void ClearRunState(RecipeState& r);

// Whether a recipe may hold the step key: a hub, a key of the step table and, without a main
// body, only the units that need none.
bool RecipeKeyAllowed(const CDummyData& data, uint16_t key);
