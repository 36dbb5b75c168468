// What the stage, focus and focus-hold drives share: reading status texts and range replies,
// and showing a position in micrometres.
#pragma once

#include <string>
#include <string_view>

#include "client/param/param_impl.h"
#include "idl/KavroQx.h"
#include "client/param/param_range_member.h"

namespace kavroqx {

// The last `n` characters of a status text read as a decimal number (up to the first blank).
LONG RightNumber(std::string_view text, size_t n);
inline bool Contains(std::string_view text, const char* token) { return text.find(token) != std::string_view::npos; }

// Stores `value` into `member` and fires value changed, only when it differs.
void TakeChanged(CKolParamImpl& member, LONG value);

// A range reply "lower,upper,<skipped>,resolution" (resolution a decimal fraction, 0 without it).
struct DriveRange {
    LONG lower = 0;
    LONG upper = 0;
    double resolution = 0.0;
};
DriveRange ReadDriveRange(const std::string& reply);
// The range that `query` reads from the controller; `defaults` without a device or when the
// read fails.
DriveRange QueryDriveRange(IDevice* device, const std::string& cookie, const char* query, std::string defaults);

// A drive's range read from the controller: Value and Position bounded by it, Resolution in
// thousandths, Position shown in micrometres.
void TakeDriveRange(const DriveRange& range, CKolParMemRange<LONG, VT_I4>& value,
                    CKolParMemRange<LONG, VT_I4>& position, CKolParamImpl& resolution);

// Shows a position member in micrometres: scale `resolution`, as many decimals as it has
// (at least one), unit "um".
void ShowInMicrometres(CKolParamImpl& position, double resolution);

// The number of decimals "%lf" prints for `value` up to its last non-zero digit, at least 1.
int PrintedDecimals(double value);

}  // namespace kavroqx
