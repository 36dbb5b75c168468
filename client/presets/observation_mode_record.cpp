/*
 * Turns the two mode records into comma-separated registry texts and back. Numbers go out as
 * unsigned hexadecimal and come back through a 32-bit cast, so negative values survive the round
 * trip. Parsing does not judge ranges; fields that are absent or out of range are sorted out when
 * the mode is applied.
 */
#include "client/presets/observation_mode_record.h"

#include <cstdio>
#include <cstdlib>

#include "platform/text/c_locale.h"
#include "platform/text/c_numbers.h"
#include "platform/text/comma_fields.h"

namespace presets {
namespace {

// The 32-bit step restores the sign: "ffffffff" becomes 4294967295 and then -1.
LONG Hex(const std::string& text) { return LONG(uint32_t(kp::text::ReadCUnsigned(text, 16))); }
double Decimal(const std::string& text) { return kp::text::ReadCDouble(text); }

}  // namespace

ObservationModeRecord ObservationModeRecord::Reset()
{
    ObservationModeRecord r;
    // kUnset lies outside the accepted range of each mode field, so an untouched field is left
    // alone when applied.
    for (LONG& f : r.fields) f = kUnset;
    return r;
}

LaserModeRecord LaserModeRecord::Reset()
{
    LaserModeRecord r;
    // The value is exact as a double, so it can later be recognised with ==.
    for (double& a : r.aom) a = double(kUnset);
    for (LONG& s : r.laserShutter) s = kUnset;
    return r;
}

std::string FormatModeText(const ObservationModeRecord& record)
{
    std::string text;
    char field[16];
    for (int i = 0; i < kModeFieldCount; ++i) {
        std::snprintf(field, sizeof field, i + 1 < kModeFieldCount ? "%x," : "%x", unsigned(record.fields[i]));
        text += field;
    }
    return text;
}

void ParseModeText(const std::string& text, LONG (&fields)[kModeFieldCount])
{
    const std::vector<std::string> parts = kp::text::FirstCommaFields(text, kModeFieldCount);
    for (size_t i = 0; i < parts.size(); ++i) fields[i] = Hex(parts[i]);
}

std::string FormatLaserText(const LaserModeRecord& r)
{
    return kp::text::FormatC("%.2f,%.2f,%X,%X,%X,%.2f", r.aom[0], r.aom[1], unsigned(r.laserShutter[0]),
                             unsigned(r.laserShutter[1]), unsigned(r.laserShutter[2]), r.aom[2]);
}

void ParseLaserText(const std::string& text, LaserModeRecord& record)
{
    // AOM3 starts at -1.0, below the accepted 0..100, so a text without it does not set that
    // level.
    double aom1 = 0.0, aom2 = 0.0, aom3 = -1.0;
    LONG shutters[3] = {};
    const std::vector<std::string> parts = kp::text::CommaEndedFields(text, 5);
    const int field = int(parts.size());
    for (int i = 0; i < field; ++i) {
        if (i == 0) aom1 = Decimal(parts[0]);
        else if (i == 1) aom2 = Decimal(parts[1]);
        else shutters[i - 2] = Hex(parts[size_t(i)]);
    }
    // "10.00,20.00,0,1,0" has four comma-ended fields and leaves "0", the last shutter; with
    // ",5.00" appended there are five and the rest is AOM3.
    const std::string rest(*kp::text::AfterComma(text, parts.size()));
    if (field < 5) {
        // The commas ran out early: what is left is the last shutter.
        shutters[2] = Hex(rest);
    } else if (rest.find(',') == std::string::npos) {
        aom3 = Decimal(rest);
    }
    record.aom[0] = aom1;
    record.aom[1] = aom2;
    record.aom[2] = aom3;
    for (int i = 0; i < 3; ++i) record.laserShutter[i] = shutters[i];
}

}  // namespace presets
