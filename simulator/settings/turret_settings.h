// The condenser, the two filter turrets and the excitation and barrier filter wheels: their
// keys in "QxCommand.ini" and "QxApplication.ini", their mount lists and their element lists.
#pragma once

#include "simulator/data/dummy_data.h"

class CCommonProcess;

// The readers never report failure: a bad field or record takes its fallback or placeholder.
// The writers answer 1 at the first failed write.
int ReadCondenserSettings(const CCommonProcess& engine, CDummyData& data);
int WriteCondenserSettings(const CCommonProcess& engine, const CDummyData& data);
int ReadFilterTurretSettings(const CCommonProcess& engine, CDummyData& data);
int WriteFilterTurretSettings(const CCommonProcess& engine, const CDummyData& data);
// Excitation, then barrier.
int ReadFilterWheelSettings(const CCommonProcess& engine, CDummyData& data);
int WriteFilterWheelSettings(const CCommonProcess& engine, const CDummyData& data);
