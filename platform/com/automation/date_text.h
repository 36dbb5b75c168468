// Text of a VT_DATE value in the one short-date form the system uses: month/day/year
// ("3/7/2024"), followed by " hh:mm:ss" (24-hour) when the time of day is not midnight.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/automation/variant.h"

#define VAR_DATEVALUEONLY 0x00000002u

extern "C" {
// VAR_DATEVALUEONLY leaves the time out. lcid is ignored. DISP_E_OVERFLOW outside the
// years 100 to 9999.
KP_API HRESULT VarBstrFromDate(DATE dateIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
}

namespace kp::automation {
// 1 January 100 to 31 December 9999, as the platform accepts.
bool IsValidDate(DATE value);
// False outside the valid range.
bool DateToText(DATE value, bool dateOnly, std::string& text);
// "m/d/yyyy" with an optional " h:mm" or " h:mm:ss", blanks around; false for anything else.
bool DateFromText(std::u16string_view text, DATE& value);
}  // namespace kp::automation
