// Radio pairs shared by several pages: a pair of buttons that stands for 1 (first checked) or
// 0 (second checked), and a pair that names 1 or 2.
#pragma once

#include <cstdint>

#include "platform/gui/gui.h"

// 1 checks the first and unchecks the second, 0 the other way round; other values do nothing.
void SetRadioPair(HWND dialog, int32_t value, int first, int second);
// 1 when the first is checked and the second is not, else 0.
int32_t GetRadioPair(HWND dialog, int first, int second);
// 1 when only the first is checked, 2 when only the second is, else 0.
int32_t GetRadioPair3(HWND dialog, int first, int second);
