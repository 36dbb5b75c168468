/*
 * Turns a laser mode record into one line of fifteen comma-separated fields and back, and derives
 * the registry key under which a host program's modes are kept. The formatter and StoreField both
 * spell out the same order, with powers and switches interleaved, so a change to one needs the
 * same change in the other. The key is built in two steps: LaserModeProgramName cuts the program
 * out of a command line, and LaserModeKey puts that name into the path.
 */
#include "client/laser/laser_mode_record.h"

#include <cstdio>
#include <cstdlib>

#include "platform/text/c_locale.h"
#include "platform/text/c_numbers.h"
#include "platform/text/comma_fields.h"

namespace {

// Field index in the text to the record's member: powers are decimal, switches hexadecimal.
void StoreField(LaserModeRecord& r, int field, const std::string& text)
{
    auto power = [&] { return kp::text::ReadCDouble(text); };
    // The detour through uint32_t lets an unset switch survive: -1 is written as FFFFFFFF and
    // comes back as -1.
    auto number = [&] { return LONG(uint32_t(kp::text::ReadCUnsigned(text, 16))); };
    // Field 7, for example, is power[4] and field 12 is shutter[4].
    if (field <= 1) r.power[field] = power();
    else if (field <= 4) r.shutter[field - 2] = number();
    else if (field <= 10) r.power[field - 3] = power();
    else if (field <= 13) r.shutter[field - 8] = number();
    else if (field == 14) r.opticalPath = number();
}

}  // namespace

LaserModeRecord LaserModeRecord::Cleared()
{
    LaserModeRecord r;
    for (double& p : r.power) p = 0.0;
    for (LONG& s : r.shutter) s = 0;
    r.opticalPath = 0;
    return r;
}

std::string FormatLaserModeText(const LaserModeRecord& r)
{
    return kp::text::FormatC("%.2f,%.2f,%X,%X,%X,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%X,%X,%X,%X", r.power[0],
                  r.power[1], unsigned(r.shutter[0]), unsigned(r.shutter[1]), unsigned(r.shutter[2]), r.power[2],
                  r.power[3], r.power[4], r.power[5], r.power[6], r.power[7], unsigned(r.shutter[3]),
                  unsigned(r.shutter[4]), unsigned(r.shutter[5]), unsigned(r.opticalPath));
}

LaserModeRecord ParseLaserModeText(const std::string& name, const std::string& text)
{
    LaserModeRecord r;
    r.name = name;
    if (text.empty()) return r;  // found, but nothing in it takes part
    const std::vector<std::string> parts = kp::text::SplitAtCommas(text);
    const int field = int(parts.size()) - 1;
    for (int i = 0; i < field && i < 15; ++i) StoreField(r, i, parts[size_t(i)]);
    // The last field goes to the first of fields 4, 5 and 14 at or after its own place.
    int last = field <= 4 ? 4 : field <= 5 ? 5 : field <= 14 ? 14 : -1;
    // With six fields the last one goes to field 5, power[2]; with two fields the second goes to
    // field 4, shutter[2]. Beyond fifteen fields, last is -1 and the surplus is ignored.
    if (last >= 0) StoreField(r, last, parts.back());
    return r;
}

std::string LaserModeProgramName(const std::string& commandLine)
{
    std::string first;
    if (!commandLine.empty() && commandLine[0] == '"') {
        size_t end = commandLine.find('"', 1);
        // A missing closing quote takes the whole rest of the line.
        first = commandLine.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    } else {
        first = commandLine.substr(0, commandLine.find(' '));
    }
    size_t slash = first.find_last_of("/\\");
    return slash == std::string::npos ? first : first.substr(slash + 1);
}

std::string LaserModeKey(const std::string& programName)
{
    static constexpr char kBase[] = "Software\\Kavro\\DoZud\\ObservationMode";
    // Without a program name the key simply loses that level.
    if (programName.empty()) return std::string(kBase) + "\\ModeName2";
    return std::string(kBase) + "\\" + programName + "\\ModeName2";
}
