#include "platform/text/c_numbers.h"
#include "client/presets/observation_mode_record.h"

#include <cstdio>
#include <cstdlib>

namespace presets {
namespace {

LONG Hex(const std::string& text) { return LONG(uint32_t(kp::text::ReadCUnsigned(text, 16))); }
double Decimal(const std::string& text) { return kp::text::ReadCDouble(text); }

}  // namespace

ObservationModeRecord ObservationModeRecord::Reset()
{
    ObservationModeRecord r;
    for (LONG& f : r.fields) f = kUnset;
    return r;
}

LaserModeRecord LaserModeRecord::Reset()
{
    LaserModeRecord r;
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
    size_t start = 0;
    for (LONG& f : fields) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) {
            f = Hex(text.substr(start));
            continue;
        }
        f = Hex(text.substr(start, comma - start));
        start = comma + 1;
    }
}

std::string FormatLaserText(const LaserModeRecord& r)
{
    char text[512];
    std::snprintf(text, sizeof text, "%.2f,%.2f,%X,%X,%X,%.2f", r.aom[0], r.aom[1], unsigned(r.laserShutter[0]),
                  unsigned(r.laserShutter[1]), unsigned(r.laserShutter[2]), r.aom[2]);
    return text;
}

void ParseLaserText(const std::string& text, LaserModeRecord& record)
{
    double aom1 = 0.0, aom2 = 0.0, aom3 = -1.0;
    LONG shutters[3] = {};
    size_t start = 0;
    int field = 0;
    for (size_t comma = text.find(','); comma != std::string::npos && field < 5; comma = text.find(',', start)) {
        const std::string part = text.substr(start, comma - start);
        if (field == 0) aom1 = Decimal(part);
        else if (field == 1) aom2 = Decimal(part);
        else shutters[field - 2] = Hex(part);
        ++field;
        start = comma + 1;
    }
    const std::string rest = text.substr(start);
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
