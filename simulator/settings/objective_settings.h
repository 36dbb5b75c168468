// The nosepiece: its keys in "QxCommand.ini" and "QxApplication.ini", and the objective name
// lists and database of "QxObjectives.ini".
#pragma once

#include <string_view>

#include "simulator/data/dummy_data.h"

class CCommonProcess;

// Neither ever reports failure of a bad value: every bad field takes its fallback.
int ReadNosepieceSettings(const CCommonProcess& engine, CDummyData& data);
// 1 at the first failed write. The catalogue records 0 to 299 are never written.
int WriteNosepieceSettings(const CCommonProcess& engine, const CDummyData& data);

// One [ObjectivesList] value into `record`, field by field; true when all twelve fields were
// there. Fields after the text ended keep their values.
bool ParseObjectiveRecord(std::string_view text, ObjectiveRecord& record);
// The cleared custom entry.
void SetObjectivePlaceholder(ObjectiveRecord& record);
