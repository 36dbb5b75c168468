// The laser units' settings: "QxQM5RLaser.ini" for the QM5R unit, [LaserShutter] of
// "QxCommand.ini" and "QxApplication.ini" with the text unit's [CommandInfo] rows.
#pragma once

#include "simulator/data/dummy_data.h"

class CCommonProcess;

// Every section is read, a missing key taking its default wherever it lies, so no section is
// skipped and a later save never writes zeros over the file. Always 0.
int ReadLaserUnitSettings(const CCommonProcess& engine, CDummyData& data);
// Stops at the first failed write (1).
int WriteLaserUnitSettings(const CCommonProcess& engine, const CDummyData& data);

// Always 0: a missing or invalid command row leaves that command without a row.
int ReadTextLaserSettings(const CCommonProcess& engine, CDummyData& data);
int WriteTextLaserSettings(const CCommonProcess& engine, const CDummyData& data);

// 0 good, 1 bad: "V" digit "." digit digit; 1 to 15 of A-Z a-z 0-9 '-'.
int CheckVersionText(const char* text);
int CheckProgramName(const char* text);

// The text unit's commands, in table order ("cTSO" ...).
extern const char* const kTextCommandNames[kTextCommands];
