/*
 * Turns controller replies and status texts into numbers and applies them to parameter members.
 * QueryDriveRange reads a reply, ReadDriveRange splits it, and TakeDriveRange puts the result into
 * the value, position and resolution members. ShowInMicrometres then derives the display format
 * from the resolution.
 */
#include "client/accessories/drive_support.h"

#include <cstdio>
#include <cstdlib>

#include "client/accessories/device_calls.h"
#include "client/accessory_framework/accessory_text.h"
#include "platform/base/bstr.h"
#include "platform/text/c_locale.h"
#include "platform/text/c_numbers.h"
#include "platform/text/comma_fields.h"

namespace kavroqx {

LONG RightNumber(std::string_view text, size_t n) { return LONG(kp::text::ReadCLong(Right(text, n), 10)); }

void TakeChanged(CKolParamImpl& member, LONG value)
{
    // An unchanged value fires no event, so repeated status texts stay silent.
    if (member.StoredValue().lVal == value) return;
    member.StoreReportedValue(value);
    member.FireParameterValueChanged();
}

DriveRange ReadDriveRange(const std::string& reply)
{
    const auto fields = ReadReplyFields(reply, 2);
    DriveRange range{fields[0], fields[1], 0.0};
    // The third field is skipped; without a fourth one the resolution stays 0.
    if (const auto resolution = kp::text::AfterComma(reply, 3)) range.resolution = kp::text::ReadCDouble(*resolution);
    return range;
}

DriveRange QueryDriveRange(IDevice* device, const std::string& cookie, const char* query, std::string defaults)
{
    QueryDeviceString(device, cookie, query, &defaults);  // a failed read leaves the defaults
    return ReadDriveRange(defaults);
}

int PrintedDecimals(double value)
{
    // 0.05 prints as "0.050000", whose last non-zero digit is two places after the point, giving
    // 2. For 1.0 that digit lies before the point, so the result is 1.
    const std::string text = kp::text::FormatC("%lf", value);
    const size_t point = text.find('.');
    if (point == std::string_view::npos) return 1;
    const size_t last = text.find_last_not_of('0');
    return last != std::string_view::npos && last > point ? int(last - point) : 1;
}

void TakeDriveRange(const DriveRange& range, CKolParMemRange<LONG, VT_I4>& value,
                    CKolParMemRange<LONG, VT_I4>& position, CKolParamImpl& resolution)
{
    for (auto* member : {&value, &position}) {
        member->SetLower(range.lower);
        member->SetUpper(range.upper);
    }
    resolution.StoreReportedValue(LONG(range.resolution * 1000));
    ShowInMicrometres(position, range.resolution);
}

void ShowInMicrometres(CKolParamImpl& position, double resolution)
{
    position.put_Scale(double(float(resolution)));
    char format[16];
    // The doubled percent sign yields a format in turn: two decimals give "%.2lf".
    std::snprintf(format, sizeof format, "%%.%dlf", PrintedDecimals(resolution));
    BSTR text = kp::bstr::FromUtf8(format);
    BSTR unit = kp::bstr::FromUtf8("um");
    position.put_Format(text);
    position.put_Unit(unit);
    SysFreeString(unit);
    SysFreeString(text);
}

}  // namespace kavroqx
