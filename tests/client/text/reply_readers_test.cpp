// The client's reply and record readers against the loops they replaced, each kept here as it
// was (the C library's readers and hand-walked commas), on edge cases and many seeded texts.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "client/accessories/drive_support.h"
#include "client/accessories/panel_controller.h"
#include "client/accessory_framework/accessory_text.h"
#include "client/elements/element_impl.h"
#include "client/elements/objective_base.h"
#include "client/laser/laser_mode_record.h"
#include "client/presets/observation_mode_record.h"
#include "platform/base/bstr.h"
#include "tests/platform/text/random_text.h"

namespace {

// --- The old copies, verbatim but for their names. ---

// client/accessory_framework/accessory_text.cpp: ReadReplyFields and its ReadNumber.
LONG OldReadNumber(std::string_view field)
{
    // Reads optional whitespace, one optional sign, then digits up to the first other character. A
    // field with no digits gives 0, so "a" reads as 0, and "0x1F" does too because reading stops
    // at the x.
    size_t i = 0;
    while (i < field.size() && std::isspace(static_cast<unsigned char>(field[i]))) ++i;
    bool negative = false;
    // The index moves past the sign whichever one it is, and only a minus sets the flag. A second
    // sign is not a digit, so "--5" reads as 0.
    if (i < field.size() && (field[i] == '-' || field[i] == '+')) negative = field[i++] == '-';
    int64_t value = 0;
    for (; i < field.size() && std::isdigit(static_cast<unsigned char>(field[i])); ++i) {
        value = value * 10 + (field[i] - '0');
        // Holding the value at 2^32 keeps the next multiplication by ten far inside int64_t
        // however many digits follow. 2^32 is still outside the int32 range on both sides, so the
        // final limits apply: "-99999999999" stops at 4294967296, is negated and comes back as
        // INT32_MIN.
        if (value > int64_t(1) << 32) value = int64_t(1) << 32;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return LONG(value);
}

// Returns exactly `count` numbers, so callers may index the result without checking its size. An
// empty reply gives zeros.
std::vector<LONG> OldReadReplyFields(std::string_view reply, size_t count)
{
    std::vector<LONG> fields;
    size_t start = 0;
    // `start` may equal the reply's size: that is the empty field after a trailing comma, and it
    // reads as 0. "1," with a count of 4 therefore gives 1,0,0,0.
    while (fields.size() < count && start <= reply.size() && !reply.empty()) {
        size_t comma = reply.find(',', start);
        std::string_view field = reply.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                                      : comma - start);
        fields.push_back(OldReadNumber(field));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    // A reply that is too short repeats its last number in the places left: "1,2" with a count of
    // 4 gives 1,2,2,2.
    LONG last = fields.empty() ? 0 : fields.back();
    while (fields.size() < count) fields.push_back(last);
    return fields;
}

// client/elements/element_impl.h: ReadTurretCodes.
std::vector<LONG> OldReadTurretCodes(const std::string& reply, LONG size)
{
    // Reads one code per round from the front of a shrinking copy. A zero or negative size gives
    // an empty vector.
    std::vector<LONG> codes;
    std::string rest = reply;
    for (LONG i = 0; i < size; ++i) {
        const size_t comma = rest.find(',');
        codes.push_back(LONG(std::strtol(rest.substr(0, comma).c_str(), nullptr, 10)));
        // Without a comma the rest stays in place, so later rounds read the last code again: "7,8"
        // with a size of 4 gives 7,8,8,8. After a trailing comma the rest is empty, and the
        // remaining codes are 0.
        if (comma != std::string::npos) rest.erase(0, comma + 1);
    }
    return codes;
}

// client/accessories/panel_controller.h: ReadSwitchFields.
std::vector<std::optional<LONG>> OldReadSwitchFields(const std::string& reply, size_t count)
{
    // Fields start out empty, so one the reply lacks can be told from one that was sent as 0.
    std::vector<std::optional<LONG>> fields(count);
    size_t cursor = 0;
    for (size_t i = 0; i < count; ++i) {
        // The last field takes whatever the cursor has reached, even when earlier fields were left
        // empty: "1,2" with a count of 4 gives 1, empty, empty, 2. Its number still ends at the
        // next comma, since only one field is read.
        if (i + 1 == count) {
            fields[i] = OldReadReplyFields(std::string_view(reply).substr(cursor), 1)[0];
            break;
        }
        const size_t comma = reply.find(',', cursor);
        // The cursor does not move here, so the text without a comma is kept for the last field.
        if (comma == std::string::npos) continue;
        // An empty text between two commas is stored as 0, not left empty: "1,,3" with a count of
        // 4 gives 1, 0, empty, 3.
        fields[i] = OldReadReplyFields(std::string_view(reply).substr(cursor, comma - cursor), 1)[0];
        cursor = comma + 1;
    }
    return fields;
}

// client/accessories/drive_support.cpp: ReadDriveRange.
kavroqx::DriveRange OldReadDriveRange(const std::string& reply)
{
    // Asking for two fields guarantees both elements. A reply with a single number uses it for
    // both limits.
    const auto fields = OldReadReplyFields(reply, 2);
    kavroqx::DriveRange range{fields[0], fields[1], 0.0};
    size_t comma = std::string::npos;
    size_t from = 0;
    // Finds the third comma, leaving `comma` at npos when there are fewer. The third field is
    // passed over: "1,2,3,4.5" gives the limits 1 and 2 and the resolution 4.5.
    for (int i = 0; i < 3; ++i) {
        comma = reply.find(',', from);
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    // atof stops at the next comma by itself, so further fields do no harm to the number. Nothing
    // after the third comma, as in "1,2,3,", reads as 0.
    if (comma != std::string::npos) range.resolution = std::atof(reply.c_str() + comma + 1);
    return range;
}

// client/presets/observation_mode_record.cpp: Hex, Decimal, ParseModeText, ParseLaserText.
LONG OldHex(const std::string& text) { return LONG(uint32_t(std::strtoul(text.c_str(), nullptr, 16))); }
// strtod also takes "nan", "inf" and hexadecimal, and turns "1e400" into infinity, so the
// replacement readers have to match all of these.
double OldDecimal(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// Fills every element of the array and ignores any fields beyond its size.
void OldParseModeText(const std::string& text, LONG (&fields)[presets::kModeFieldCount])
{
    size_t start = 0;
    for (LONG& f : fields) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) {
            f = OldHex(text.substr(start));
            // `start` stays where it is, so each remaining element reads the same last text: "1,2"
            // gives 1, then 2 in all the others.
            continue;
        }
        f = OldHex(text.substr(start, comma - start));
        start = comma + 1;
    }
}

void OldParseLaserText(const std::string& text, presets::LaserModeRecord& record)
{
    // The third value keeps -1 unless the text has exactly five commas, while the others default
    // to 0.
    double aom1 = 0.0, aom2 = 0.0, aom3 = -1.0;
    LONG shutters[3] = {};
    size_t start = 0;
    int field = 0;
    // Takes at most five fields that end in a comma: two decimals, then three hexadecimal
    // shutters. What follows the last comma taken is handled after the loop.
    for (size_t comma = text.find(','); comma != std::string::npos && field < 5; comma = text.find(',', start)) {
        const std::string part = text.substr(start, comma - start);
        if (field == 0) aom1 = OldDecimal(part);
        else if (field == 1) aom2 = OldDecimal(part);
        else shutters[field - 2] = OldHex(part);
        ++field;
        start = comma + 1;
    }
    const std::string rest = text.substr(start);
    if (field < 5) {
        // With fewer than five commas the tail is the last shutter, wherever it stands: "1,2" sets
        // the first aom to 1 and the third shutter to 2, and leaves the second aom at 0.
        shutters[2] = OldHex(rest);
    } else if (rest.find(',') == std::string::npos) {
        // Only a tail without another comma counts as the third value. "1.5,2.5,1,0,1,3.5" gives
        // 3.5, but adding ",9" leaves it at -1.
        aom3 = OldDecimal(rest);
    }
    record.aom[0] = aom1;
    record.aom[1] = aom2;
    record.aom[2] = aom3;
    for (int i = 0; i < 3; ++i) record.laserShutter[i] = shutters[i];
}

// client/laser/laser_mode_record.cpp: StoreField, ParseLaserModeText.
void OldStoreField(LaserModeRecord& r, int field, const std::string& text)
{
    // Maps a position in the text to its member: 0-1 to power[0-1], 2-4 to shutter[0-2], 5-10 to
    // power[2-7], 11-13 to shutter[3-5] and 14 to the optical path. Any later position is dropped.
    auto power = [&] { return std::strtod(text.c_str(), nullptr); };
    auto number = [&] { return LONG(uint32_t(std::strtoul(text.c_str(), nullptr, 16))); };
    if (field <= 1) r.power[field] = power();
    else if (field <= 4) r.shutter[field - 2] = number();
    else if (field <= 10) r.power[field - 3] = power();
    else if (field <= 13) r.shutter[field - 8] = number();
    else if (field == 14) r.opticalPath = number();
}

LaserModeRecord OldParseLaserModeText(const std::string& name, const std::string& text)
{
    LaserModeRecord r;
    r.name = name;
    if (text.empty()) return r;
    size_t start = 0;
    int field = 0;
    for (size_t comma = text.find(','); comma != std::string::npos; comma = text.find(',', start)) {
        // Commas are counted beyond the fifteenth field although nothing more is stored, because
        // the total decides where the tail goes.
        if (field < 15) OldStoreField(r, field, text.substr(start, comma - start));
        ++field;
        start = comma + 1;
    }
    // The tail's position depends on the number of commas: up to four put it in position 4, five
    // in position 5, six to fourteen in position 14, and more drop it. So "1,2" stores 1 in
    // power[0] and 2 in shutter[2].
    int last = field <= 4 ? 4 : field <= 5 ? 5 : field <= 14 ? 14 : -1;
    if (last >= 0) OldStoreField(r, last, text.substr(start));
    return r;
}

// client/elements/objective_base.cpp: Trim, ObjectiveHex, Fraction, ParseObjectiveRecord.
std::string OldTrim(const std::string& text)
{
    const char* blanks = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    // A non-blank character was found above, so the search from the end finds one too and the
    // length is at least 1.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}
LONG OldObjectiveHex(const std::string& field)
{
    // A minus anywhere makes the field 0. strtoul alone would accept "-1" and wrap it around to a
    // huge value.
    if (field.find('-') != std::string::npos) return 0;
    return LONG(std::strtoul(field.c_str(), nullptr, 16));
}
double OldFraction(const std::string& field)
{
    // The same rule covers exponents, so "1e-3" is 0 as well.
    if (field.find('-') != std::string::npos) return 0;
    return std::strtod(field.c_str(), nullptr);
}

// The fields the old parser kept, as text and numbers; empty when it kept none.
std::vector<std::string> OldParseObjectiveRecord(const std::string& text)
{
    std::string rest = OldTrim(text);
    std::vector<std::string> fields;
    while (fields.size() < 11) {
        const size_t comma = rest.find(',');
        if (comma == std::string::npos) break;
        // Empty fields are skipped, not counted: "P,,1,,2,3,4,5,6,7,8,9,10,rest,more" yields the
        // eleven fields P and 1 to 10.
        if (comma > 0) fields.push_back(rest.substr(0, comma));
        rest.erase(0, comma + 1);
    }
    // Each of the eleven fields must end in a comma, so "P,1,2,3,4,5,6,7,8,9,10" keeps nothing:
    // its 10 has no comma after it.
    if (fields.size() < 11) return {};
    std::vector<std::string> kept = {fields[0]};
    for (int i : {1, 3, 4, 5, 8, 9, 10}) kept.push_back(std::to_string(OldObjectiveHex(fields[size_t(i)])));
    for (int i : {2, 6, 7}) kept.push_back(std::to_string(OldFraction(fields[size_t(i)])));
    // All that follows the eleventh field is one last text, commas included, such as "rest,more".
    kept.push_back(rest);
    return kept;
}

// Lists the parsed members in the order the old copy uses: product code, hexadecimal numbers,
// decimals, then the tail. Changing the order on one side alone breaks the comparison.
std::vector<std::string> NewParseObjectiveRecord(const std::string& text)
{
    ObjectiveData d{};
    const BSTR untouched = kp::bstr::FromUtf8("\x01");  // a record that keeps nothing leaves it
    d.ProductCode = untouched;
    kavroqx::ParseObjectiveRecord(text, d);
    std::vector<std::string> kept;
    // The pointers are compared, not the texts. Once the parser has put its own string there,
    // nobody else holds the marker, so it is freed here; otherwise the call at the end frees it.
    if (d.ProductCode != untouched) {
        SysFreeString(untouched);
        kept = {kp::bstr::ToUtf8(d.ProductCode)};
        for (LONG v : {LONG(d.ObjectiveModel), d.WDType, LONG(d.Usage), d.Magnification, LONG(d.ObjectiveType),
                       d.IsLyraEnabled, d.Identifier})
            kept.push_back(std::to_string(v));
        for (double v : {d.WorkingDistance, d.NumericalAperture, d.minNA}) kept.push_back(std::to_string(v));
        kept.push_back(kp::bstr::ToUtf8(d.SupportFirmVersion));
    }
    SysFreeString(d.ProductCode);
    SysFreeString(d.SupportFirmVersion);
    SysFreeString(d.Description);
    return kept;
}

// Doubles compare by their bits: NaN read from "nan" is the same NaN both ways.
bool Same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void ExpectReadersAgree(const std::string& text)
{
    for (size_t count : {0, 1, 2, 4, 9}) {
        EXPECT_EQ(kavroqx::ReadReplyFields(text, count), OldReadReplyFields(text, count)) << count << " '" << text << "'";
        EXPECT_EQ(kavroqx::ReadTurretCodes(text, LONG(count)), OldReadTurretCodes(text, LONG(count))) << text;
        EXPECT_EQ(kavroqx::ReadSwitchFields(text, count), OldReadSwitchFields(text, count)) << text;
    }
    // The counts above are never negative, so this size has a check of its own: the old loop gives
    // an empty vector.
    EXPECT_EQ(kavroqx::ReadTurretCodes(text, -1), OldReadTurretCodes(text, -1)) << text;

    const kavroqx::DriveRange range = kavroqx::ReadDriveRange(text), oldRange = OldReadDriveRange(text);
    EXPECT_EQ(range.lower, oldRange.lower) << text;
    EXPECT_EQ(range.upper, oldRange.upper) << text;
    EXPECT_TRUE(Same(range.resolution, oldRange.resolution)) << text;

    // Both arrays start uninitialised, so the memcmp also requires the new parser to write every
    // element.
    LONG mode[presets::kModeFieldCount], oldMode[presets::kModeFieldCount];
    presets::ParseModeText(text, mode);
    OldParseModeText(text, oldMode);
    EXPECT_EQ(std::memcmp(mode, oldMode, sizeof mode), 0) << text;

    presets::LaserModeRecord laser{}, oldLaser{};
    presets::ParseLaserText(text, laser);
    OldParseLaserText(text, oldLaser);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Same(laser.aom[i], oldLaser.aom[i])) << text;
        EXPECT_EQ(laser.laserShutter[i], oldLaser.laserShutter[i]) << text;
    }

    const LaserModeRecord unit = ParseLaserModeText("m", text), oldUnit = OldParseLaserModeText("m", text);
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(Same(unit.power[i], oldUnit.power[i])) << text;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(unit.shutter[i], oldUnit.shutter[i]) << text;
    EXPECT_EQ(unit.opticalPath, oldUnit.opticalPath) << text;

    EXPECT_EQ(NewParseObjectiveRecord(text), OldParseObjectiveRecord(text)) << text;
}

TEST(ClientReplyReaders, EachAgreesWithTheLoopItReplacedOnEdgeCases)
{
    // Chosen for the places where the readers differ from each other: empty and trailing fields,
    // signs and blanks, hexadecimal, values just past the 32-bit limits, and too few or too many
    // commas for each record.
    const char* const kCases[] = {
        "", ",", ",,", "1", "1,", ",1", "1,2", "1,2,", "1,,3", " 7 , -8 ,+9", "0x1F,ff,-1,2.5,1e3",
        "1,2,3,4.5", "1,2,3,", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17", "99999999999,-99999999999",
        "4294967296,-2147483649,2147483648", "a,b,c,d,e,f,g,h,i,j,k,l", " PLN4X,3,4.0,1,1,2,0.10,0.00,2,0,1,V1.0 ",
        "P,1,2,3,4,5,6,7,8,9,10", "P,,1,,2,3,4,5,6,7,8,9,10,rest,more", "1.5,2.5,1,0,1,3.5", "1.5,2.5,1,0,1,3.5,9",
        "nan,inf,-inf,1e400", "\t1,\n2,\v3",
    };
    for (const char* text : kCases) ExpectReadersAgree(text);
}

TEST(ClientReplyReaders, EachAgreesWithTheLoopItReplacedOnSeededTexts)
{
    // The fixed seed makes every run use the same texts, so a failure can be repeated.
    kp::text::testing::RandomText random(0x5EED0006);
    for (size_t i = 0; i < kp::text::testing::kRandomCases / 10; ++i) {
        ExpectReadersAgree(random.Next());
        // Stops after the first text that disagrees, since one text can fail many of the checks.
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace
