// Reading every ini file into the simulator's data at load, and writing it back at unload.
#pragma once

#include "simulator/data/dummy_data.h"
#include "simulator/settings/common_process.h"
#include "simulator/settings/settings_hooks.h"

// Runs every step, whatever an earlier one reported, then the consistency rules; 1 when any
// step failed.
int LoadAllSettings(const CCommonProcess& engine, CDummyData& data,
                    const SettingsHooks& hooks = DefaultSettingsHooks());
// Stops at the first writer that fails (1); the files change in one step per file at the end.
int SaveAllSettings(const CCommonProcess& engine, const CDummyData& data,
                    const SettingsHooks& hooks = DefaultSettingsHooks());
// Rules after reading: shutter types, light path ports, sample area, analyzer position, Lyra
// offset range.
void ApplyConsistencyRules(CDummyData& data);
