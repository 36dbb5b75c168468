/*
 * Loads and saves the nosepiece data. Reading takes the shared position keys and most per-position
 * lists from the command file, then the name lists and objective records from the objectives file,
 * and repairs the position before copying it as the previous one. Records come in through
 * ParseObjectiveRecord and go out through ObjectiveText, so these two must agree on the order of
 * the twelve fields. A bad value is replaced on its own and never stops the load, while a failed
 * write ends the save.
 */
#include "simulator/settings/objective_settings.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/text/characters.h"
#include "platform/text/comma_fields.h"
#include "platform/text/decimal_number.h"
#include "simulator/settings/common_process.h"
#include "simulator/settings/ini_fields.h"
#include "simulator/settings/number_lists.h"
#include "simulator/settings/positioning_settings.h"
#include "simulator/settings/text_field.h"

namespace {
// ActionStatus is used, Limitation is read as 0, and positions run from 1 to 6 with 1 as the
// starting one, which matches the six-entry lists read below.
const PositioningSpec kNosepiece = {"Objectives", true, false, 1, 1, 6, 1};

constexpr char kObjectiveNamePlaceholder[] = "--------";
constexpr char kNAPlaceholder[] = "0.00";
// Serves as the default upper offset, as the cap on both offsets of a record, and as the largest
// accepted ZDriveLyraPosition.
constexpr int32_t kLyraRangeTop = 40000;

// One section of names in the objectives file. A name longer than `longest` is replaced by the
// placeholder, not cut; `count` is the number of keys read and written.
struct NameList {
    const char* section;
    size_t longest;
    const char* placeholder;
    int count;
};

// In reading order; the writer puts [Lyra] before [Immersion].
const NameList kNameLists[] = {
    {"Magnification", 3, "---", 16},
    {"Type", 13, "-------------", 13},
    {"Immersion", 5, "-----", 5},
    {"Lyra", 6, "---", 3},
};
// These are indexes into kNameLists, and Entries uses the same numbers, so a row moved in the
// table has to be moved in all three places.
const int kWriteOrder[] = {0, 1, 3, 2};

// The plain auto return turns each array into a pointer to its first entry, so lists of different
// lengths share one return type. As a template it serves both the reader and the writer, which
// passes a const block and gets const entries.
template <typename Block>
auto Entries(Block& n, int list) {
    switch (list) {
    case 0: return n.Magnification;
    case 1: return n.Type;
    case 2: return n.Immersion;
    default: return n.LyraNames;
    }
}

// Three digits with leading zeros: 7 gives "007" and 300 gives "300".
std::string ObjectiveRecordKey(int number) {
    char key[16];
    std::snprintf(key, sizeof key, "%03d", number);
    return key;
}

// "0x" or "0X" and one or two hexadecimal digits, at most `max`; anything else 0.
uint8_t HexIndex(const std::string& field, int max) {
    // The length limit allows two digits at most, so the sum below cannot pass 255. With max 12,
    // "0x0c" gives 12, while "0x0d", "0x00c" and "12" give 0.
    if (field.size() < 3 || field.size() > 4 || field[0] != '0' || (field[1] != 'x' && field[1] != 'X')) {
        return 0;
    }
    int value = 0;
    for (size_t i = 2; i < field.size(); ++i) {
        if (!kp::text::IsHexDigit(field[i])) {
            return 0;
        }
        value = value * 16 + HexDigitValue(field[i]);
    }
    return value <= max ? static_cast<uint8_t>(value) : 0;
}

// Plain non-negative decimal of at most maxChars characters and at most max; else fallback.
int32_t PlainValue(const std::string& field, size_t maxChars, int32_t max, int32_t fallback) {
    if (!qx::IsPlainNumber(field, maxChars)) {
        return fallback;
    }
    const int32_t value = kp::text::ReadBare32(field);
    return value <= max ? value : fallback;
}

// The result of ReadString is not needed: a missing key leaves the text empty, and length 0
// selects the placeholder. A four-character magnification such as "1000" is over the limit of 3
// and becomes "---".
void ReadNameLists(const char* file, NosepieceBlock& n) {
    for (int list = 0; list < 4; ++list) {
        const NameList& item = kNameLists[list];
        NameListEntry* entries = Entries(n, list);
        for (int i = 0; i < item.count; ++i) {
            char text[60] = {};
            CSettingFileAccess::ReadString(file, item.section, ObjectiveRecordKey(i).c_str(), sizeof text, text);
            const size_t length = strnlen(text, sizeof text);
            entries[i].Index = i;
            qx::SetTextField(entries[i].Name, length >= 1 && length <= item.longest ? text : item.placeholder);
        }
    }
}

int WriteNameLists(const char* file, const NosepieceBlock& n) {
    for (int list : kWriteOrder) {
        const NameList& item = kNameLists[list];
        const NameListEntry* entries = Entries(n, list);
        for (int i = 0; i < item.count; ++i) {
            if (CSettingFileAccess::WriteString(file, item.section, ObjectiveRecordKey(i).c_str(),
                                                qx::TextOf(entries[i].Name).c_str()) != 0) {
                return 1;
            }
        }
    }
    return 0;
}

// Catalogue records up to the first missing or incomplete one, then the ten custom entries.
void ReadObjectiveDatabase(const char* file, NosepieceBlock& n) {
    // A gap ends the catalogue: without "005", a present "006" is not looked at. Number is set
    // before parsing, so an incomplete record keeps its number and the fields read so far, and the
    // records behind it are left as they were.
    for (int i = 0; i < 300; ++i) {
        char text[120] = {};
        if (CSettingFileAccess::ReadString(file, "ObjectivesList", ObjectiveRecordKey(i).c_str(), sizeof text, text) != 0) {
            break;
        }
        n.Objectives[i].Number = i;
        if (!ParseObjectiveRecord(text, n.Objectives[i])) {
            break;
        }
    }
    for (int i = 300; i < kElementRecords; ++i) {
        char text[120] = {};
        ObjectiveRecord& record = n.Objectives[i];
        const bool present =
            CSettingFileAccess::ReadString(file, "ObjectivesList", ObjectiveRecordKey(i).c_str(), sizeof text, text) == 0;
        // Unlike the catalogue loop, a missing or short entry does not stop this one. It is reset
        // as a whole, so no half-read fields remain. Number is set afterwards in either case,
        // since the placeholder leaves it alone.
        if (!present || !ParseObjectiveRecord(text, record)) {
            SetObjectivePlaceholder(record);
        }
        record.Number = i;
    }
}

// Writes the fields in the order ParseObjectiveRecord expects, with the closing comma after the
// last one. Indexes go out as "0x" and at least two digits, the form HexIndex accepts. SecondName
// is not stored, because parsing fills it from the same field as Name.
std::string ObjectiveText(const ObjectiveRecord& r) {
    return qx::Format("%s,0x%02x,0x%02x,0x%02x,0x%02x,%s,%d,%d,%d,%d,%d,%d,", qx::TextOf(r.Name).c_str(),
                      r.Magnification, r.Type, r.Immersion, r.LyraType, qx::TextOf(r.NA).c_str(), r.Value1,
                      r.Value2, r.Value3, r.Value4, r.LyraOffsetLower, r.LyraOffsetUpper);
}
}  // namespace

// Uses the same values ParseObjectiveRecord falls back to for each field, so a cleared entry and
// one whose fields are all bad look alike. Keep the two in step when changing a default.
void SetObjectivePlaceholder(ObjectiveRecord& r) {
    qx::SetTextField(r.Name, kObjectiveNamePlaceholder);
    qx::SetTextField(r.SecondName, kObjectiveNamePlaceholder);
    r.Magnification = r.Type = r.Immersion = r.LyraType = 0;
    qx::SetTextField(r.NA, kNAPlaceholder);
    r.Value1 = 80;
    r.Value2 = 10000;
    r.Value3 = 20;
    r.Value4 = 2000;
    r.LyraOffsetLower = 0;
    r.LyraOffsetUpper = kLyraRangeTop;
}

// Only the number of fields decides the result. A record with twelve bad fields still returns true
// and holds the fallbacks, whereas one that stops after eleven good fields returns false with
// those eleven already stored.
bool ParseObjectiveRecord(std::string_view text, ObjectiveRecord& r) {
    const std::vector<std::string> fields = kp::text::CommaEndedFields(text, 12);
    for (size_t i = 0; i < fields.size(); ++i) {
        const std::string& f = fields[i];
        switch (i) {
        case 0: {
            const std::string name = !f.empty() && f.size() <= kObjectiveNameChars ? f : kObjectiveNamePlaceholder;
            qx::SetTextField(r.Name, name);
            qx::SetTextField(r.SecondName, name);
            break;
        }
        // The limits 15, 12, 4 and 2 are the last indexes of the Magnification, Type, Immersion
        // and Lyra name lists, which have 16, 13, 5 and 3 entries. A longer list needs its limit
        // raised here too.
        case 1: r.Magnification = HexIndex(f, 15); break;
        case 2: r.Type = HexIndex(f, 12); break;
        case 3: r.Immersion = HexIndex(f, 4); break;
        case 4: r.LyraType = HexIndex(f, 2); break;
        case 5:
            qx::SetTextField(r.NA, !f.empty() && f.size() <= kApertureChars && CCommonProcess::CheckNAText(f.c_str()) == 0
                                       ? f
                                       : std::string(kNAPlaceholder));
            break;
        case 6: r.Value1 = PlainValue(f, 10, 100, 80); break;
        // Here the length limit is tighter than in the other number fields: "10000" is accepted,
        // but "010000" has six characters and takes the fallback.
        case 7: r.Value2 = PlainValue(f, 5, 10000, 10000); break;
        case 8: r.Value3 = PlainValue(f, 10, 100, 20); break;
        case 9: r.Value4 = PlainValue(f, 10, 400000, 2000); break;
        case 10: r.LyraOffsetLower = PlainValue(f, 10, kLyraRangeTop, 0); break;
        // Relies on field 10 having been stored just before, as the two offsets are checked as a
        // pair. Lower 5000 with upper 45000 becomes 5000 to 40000; lower 9000 with upper 3000 is
        // reversed, so both reset to 0 and 40000.
        case 11: {
            const int32_t upper = qx::IsPlainNumber(f, 10) ? kp::text::ReadBare32(f) : kLyraRangeTop;
            r.LyraOffsetUpper = upper > kLyraRangeTop ? kLyraRangeTop : upper;
            if (r.LyraOffsetUpper < r.LyraOffsetLower) {
                r.LyraOffsetLower = 0;
                r.LyraOffsetUpper = kLyraRangeTop;
            }
            break;
        }
        }
    }
    return fields.size() == 12;
}

int ReadNosepieceSettings(const CCommonProcess& engine, CDummyData& data) {
    const char* command = engine.Path(IniFile::Command);
    NosepieceBlock& n = data.Nosepiece;
    ReadPositioningKeys(engine, kNosepiece, n);
    n.FixTime = qx::ReadIntIn(command, "Objectives", "FixTime", 50, 0, 60000, 50);
    n.RotationStop = qx::ReadIntIn(command, "SpecialMovement", "RotationStop", 0, 0, 1, 0);
    // Targets and key names are paired by position, so a new value needs an entry in both arrays
    // and a higher loop bound.
    uint8_t* const adjust[] = {&n.AdjustP, &n.AdjustI, &n.AdjustD, &n.AdjustSamplingTime, &n.AdjustMaxVoltage};
    const char* const adjustKeys[] = {"P", "I", "D", "SamplingTime", "MaxVoltage"};
    for (int i = 0; i < 5; ++i) {
        *adjust[i] = static_cast<uint8_t>(CSettingFileAccess::ReadInt("AdjustObjectives", adjustKeys[i], 0, command));
    }

    qx::ReadNumberList(command, "SpecialMovement", "NosepieseShelter", "0,0,0,0,0,0,", {1, 0, false}, n.Shelter, 6);
    // -1 is what the Z memory commands store for "nothing remembered"; it must survive a restart.
    qx::ReadNumberList(command, "Objectives", "ZDrivePosMemory", "0,0,0,0,0,0,", {400000, 0, true},
                       n.ZDrivePosMemory, 6);
    // The largest accepted number is the last index of n.Objectives.
    qx::ReadNumberList(command, "ALF", "Objectives", "1,2,3,4,5,6,", {kElementRecords - 1, 0, false}, n.Mounted, 6);

    const char* objectives = engine.Path(IniFile::Objectives);
    ReadNameLists(objectives, n);
    ReadObjectiveDatabase(objectives, n);

    qx::ReadNumberList(command, "Objectives", "ZDriveLyraPosition", "0,0,0,0,0,0,", {kLyraRangeTop, 0, false},
                       n.ZDriveLyraPosition, 6);
    RepairRange(kNosepiece, n);
    // Has to follow RepairRange, otherwise the previous position could start with a value outside
    // the range that was just corrected.
    n.PreviousPosition = n.PositionStatus;
    // The accepted range is the Z drive's own, so data.ZDrive must be filled before this function
    // is called.
    n.RatationStopValue =
        qx::ReadIntIn(command, "Objectives", "RatationStopValue", 350000, data.ZDrive.Min, data.ZDrive.Max, 350000);
    return 0;
}

int WriteNosepieceSettings(const CCommonProcess& engine, const CDummyData& data) {
    const char* command = engine.Path(IniFile::Command);
    const char* objectives = engine.Path(IniFile::Objectives);
    const NosepieceBlock& n = data.Nosepiece;
    // The chain makes the writes in the order listed and skips the rest once one fails; those
    // ahead of it have already been made.
    if (WritePositioningKeys(engine, kNosepiece, n) != 0 ||
        CSettingFileAccess::WriteInt(command, "Objectives", "FixTime", n.FixTime) != 0 ||
        CSettingFileAccess::WriteInt(command, "SpecialMovement", "RotationStop", n.RotationStop) != 0 ||
        CSettingFileAccess::WriteString(command, "ALF", "Objectives", qx::NumberListText(n.Mounted, 6).c_str()) != 0 ||
        CSettingFileAccess::WriteString(command, "SpecialMovement", "NosepieseShelter",
                                        qx::NumberListText(n.Shelter, 6).c_str()) != 0 ||
        CSettingFileAccess::WriteString(command, "Objectives", "ZDrivePosMemory",
                                        qx::NumberListText(n.ZDrivePosMemory, 6).c_str()) != 0 ||
        CSettingFileAccess::WriteString(command, "Objectives", "ZDriveLyraPosition",
                                        qx::NumberListText(n.ZDriveLyraPosition, 6).c_str()) != 0) {
        return 1;
    }
    for (int i = 300; i < kElementRecords; ++i) {
        if (CSettingFileAccess::WriteString(objectives, "ObjectivesList", ObjectiveRecordKey(i).c_str(),
                                            ObjectiveText(n.Objectives[i]).c_str()) != 0) {
            return 1;
        }
    }
    if (WriteNameLists(objectives, n) != 0) {
        return 1;
    }
    return CSettingFileAccess::WriteLong(command, "Objectives", "RatationStopValue", n.RatationStopValue) != 0 ? 1 : 0;
}
