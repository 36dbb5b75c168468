/*
 * Keeps the state of the turrets, wheels, shutters and light path in an ini file and moves it
 * between that file and the live engine data. Saving writes everything through one Writer, which
 * gives up at the first failure. Restoring reads the same sections and keys straight into the live
 * data, replacing missing or unusable values with defaults, so a key changed on one side has to
 * change on the other. Resetting sets defaults in memory only; the file keeps its contents until
 * the next save.
 */
#include "simulator/memory/remembered_state.h"

#include <filesystem>
#include <string>

#include "platform/text/comma_fields.h"
#include "platform/text/decimal_number.h"
#include "simulator/settings/ini_fields.h"
#include "simulator/settings/text_field.h"

namespace {

using qx::Format;

// These placeholders mark a custom entry without a usable value; the restore and the reset both
// put them in.
constexpr char kObjectiveName[] = "--------";
constexpr char kElementName[] = "---------";
constexpr char kElementCode[] = "-----";
constexpr char kNAPlaceholder[] = "0.00";
// Custom entries take the indexes 300 to 309 of each record table, and the same numbers are their
// ini keys.
constexpr int kCustomFirst = 300;
constexpr int kCustomCount = 10;

// ResetPositions passes these by position, not by name, so their order has to follow the fields of
// PositioningKeys.
struct PositionDefaults {
    int32_t initial, action, limitation, position, min, max, unit, step;
};
constexpr PositionDefaults kTurret6{1, 0, 0, 1, 1, 6, 1, 1};
constexpr PositionDefaults kTurret5{1, 0, 0, 1, 1, 5, 1, 1};
constexpr PositionDefaults kWheel8{1, 0, 0, 1, 1, 8, 1, 1};
constexpr PositionDefaults kShutter{1, 0, 0, 1, 1, 2, 1, 1};
// With 0 as both limits, a section without its own Min and Max holds the position at 0.
constexpr PositionDefaults kDsc{0, 0, 0, 0, 0, 0, 1, 1};

// Stops at the first failed write.
class Writer {
public:
    // Keeps the pointer, not a copy of the path, so the text must outlive the Writer.
    explicit Writer(const char* file) : file_(file) {}
    void Text(const char* section, const char* key, const std::string& text) {
        // Holds the first non-zero result; from then on Text and Int write nothing, and Positions
        // and List go through them. Values written earlier stay in the file.
        if (failed_ == 0) failed_ = CSettingFileAccess::WriteString(file_, section, key, text.c_str());
    }
    void Int(const char* section, const char* key, int32_t value) {
        if (failed_ == 0) failed_ = CSettingFileAccess::WriteInt(file_, section, key, value);
    }
    void Positions(const char* section, const PositioningKeys& k) {
        Int(section, "InitialPosition", k.InitialPosition);
        Int(section, "ActionStatus", k.ActionStatus);
        // Written but not taken back: ReadPositions sets Limitation to 0 whatever the file holds.
        Int(section, "Limitation", k.Limitation);
        Int(section, "PositionStatus", k.PositionStatus);
        Int(section, "Min", k.Min);
        Int(section, "Max", k.Max);
        Int(section, "Unit", k.Unit);
        Int(section, "Step", k.Step);
    }
    void List(const char* section, const char* key, const int32_t* values, int n) {
        std::string text;
        // Each number is followed by a comma, the last one too, so 1, 2 and 3 become "1,2,3,", the
        // same form as the default texts of the restore.
        for (int i = 0; i < n; ++i) text += Format("%d,", values[i]);
        Text(section, key, text);
    }
    int failed() const { return failed_; }

private:
    const char* file_;
    int failed_ = 0;
};

std::string EntryKey(int i) { return Format("%03d", kCustomFirst + i); }

void ReadPositions(const char* file, const char* section, PositioningKeys& k, const PositionDefaults& d) {
    k.InitialPosition = CSettingFileAccess::ReadInt(section, "InitialPosition", d.initial, file);
    k.ActionStatus = CSettingFileAccess::ReadInt(section, "ActionStatus", d.action, file);
    if (k.ActionStatus != 0 && k.ActionStatus != 1) k.ActionStatus = 0;
    k.Limitation = 0;
    k.PositionStatus = CSettingFileAccess::ReadInt(section, "PositionStatus", d.position, file);
    k.Min = CSettingFileAccess::ReadInt(section, "Min", d.min, file);
    k.Max = CSettingFileAccess::ReadInt(section, "Max", d.max, file);
    k.Unit = CSettingFileAccess::ReadInt(section, "Unit", d.unit, file);
    k.Step = CSettingFileAccess::ReadInt(section, "Step", d.step, file);
    // The limits are settled before the positions are checked against them. For a six-place
    // turret, Min 4 with Max 2 goes back to 1 and 6, and a stored position of 5 is then kept.
    if (k.Max < k.Min) {
        k.Min = d.min;
        k.Max = d.max;
    }
    // With the file's limits at 1 and 3, a turret's stored position of 5 falls back to its
    // default, 1.
    if (k.InitialPosition < k.Min || k.InitialPosition > k.Max) k.InitialPosition = d.initial;
    if (k.PositionStatus < k.Min || k.PositionStatus > k.Max) k.PositionStatus = d.position;
}

void ResetPositions(PositioningKeys& k, const PositionDefaults& d) {
    // The assignment replaces just the positioning fields; what a turret or wheel adds, such as
    // its Mounted list, is left as it is.
    k = {d.initial, d.action, d.limitation, d.position, d.min, d.max, d.unit, d.step};
}

std::string Entry(const char* file, const char* section, int i) {
    return qx::ReadListText(file, section, EntryKey(i).c_str(), "");
}

// A field of `text` within 1 to `width` characters, else the placeholder.
std::string Field(const std::vector<std::string>& fields, size_t at, size_t width, const char* placeholder) {
    // A text that is too long is replaced as a whole, never cut, and a list with too few fields
    // gives the placeholder as well.
    if (at < fields.size() && !fields[at].empty() && fields[at].size() <= width) {
        return fields[at];
    }
    return placeholder;
}

uint8_t AttributeField(const std::vector<std::string>& fields, size_t at) {
    // Three or four characters leave room for 0x and one or two hex digits: 0x5 gives 5 and 0x1F
    // gives 31. The length is tested first, so f[0] and f[1] exist below.
    if (at >= fields.size() || (fields[at].size() != 3 && fields[at].size() != 4)) {
        return 0;
    }
    BYTE value = 0;
    const std::string& f = fields[at];
    const bool prefixed = f[0] == '0' && (f[1] == 'x' || f[1] == 'X');
    return prefixed && CCommonProcess::ParseHexByte(f.c_str() + 2, &value) == 0 ? value : 0;
}

void ReadObjectiveEntries(const char* file, CDummyData& d) {
    for (int i = 0; i < kCustomCount; ++i) {
        ObjectiveRecord& r = d.Nosepiece.Objectives[kCustomFirst + i];
        // The field order is the one SaveMemory writes: name, second name, four attributes, NA.
        const auto fields = kp::text::CommaEndedFields(Entry(file, "Objectives", i), 7);
        qx::SetTextField(r.Name, Field(fields, 0, kObjectiveNameChars, kObjectiveName));
        qx::SetTextField(r.SecondName, Field(fields, 1, sizeof r.SecondName - 1, kObjectiveName));
        r.Magnification = AttributeField(fields, 2);
        r.Type = AttributeField(fields, 3);
        r.Immersion = AttributeField(fields, 4);
        r.LyraType = AttributeField(fields, 5);
        std::string na = Field(fields, 6, kApertureChars, kNAPlaceholder);
        // A text that fits the width can still fail the aperture check; it then becomes 0.00 too.
        if (CCommonProcess::CheckNAText(na.c_str()) != 0) na = kNAPlaceholder;
        qx::SetTextField(r.NA, na);
    }
}

void ReadElementEntries(const char* file, const char* section, ElementRecord* records) {
    for (int i = 0; i < kCustomCount; ++i) {
        ElementRecord& r = records[kCustomFirst + i];
        const auto fields = kp::text::CommaEndedFields(Entry(file, section, i), 2);
        qx::SetTextField(r.Name, Field(fields, 0, sizeof r.Name - 1, kElementName));
        qx::SetTextField(r.Code, Field(fields, 1, kElementCodeChars, kElementCode));
    }
}

void ReadFilterEntries(const char* file, const char* section, FilterRecord* records) {
    for (int i = 0; i < kCustomCount; ++i) {
        FilterRecord& r = records[kCustomFirst + i];
        // Filter entries are saved as the bare name without a closing comma, so the whole text is
        // taken and not split into fields.
        char text[64] = {};
        CSettingFileAccess::ReadString(file, section, EntryKey(i).c_str(), sizeof text, text);
        const std::string name = text;
        qx::SetTextField(r.Name, !name.empty() && name.size() <= kFilterNameChars ? name : kElementName);
    }
}

// "%d," fields; a field that is not a number from 0 to max takes `otherwise`.
void ReadList(const char* file, const char* key, const char* defaultText, int32_t* values, int n, int32_t max,
              int32_t otherwise) {
    // All n values are written, whatever the text holds: a field that is absent or unusable
    // becomes `otherwise` on its own. With a maximum of 309, a 310 in a mounted list becomes 0.
    const auto fields = kp::text::CommaEndedFields(qx::ReadListText(file, "ALF", key, defaultText), static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        int32_t v = otherwise;
        if (static_cast<size_t>(i) < fields.size() && qx::IsPlainNumber(fields[i], 3)) {
            v = kp::text::ReadCInt(fields[i]);
            if (v > max) v = otherwise;
        }
        values[i] = v;
    }
}

// Depends on the main body: 1, 2, 5, 6 when QxEMain is 2, otherwise 1, 2, 3, 4. RestoreMemory
// holds the same two sets as text, so change them together.
void DefaultPorts(CDummyData& d) {
    const bool eb = d.Device.QxEMain == 2;
    const int32_t ports[4] = {1, 2, eb ? 5 : 3, eb ? 6 : 4};
    for (int i = 0; i < 4; ++i) d.LightPath.Port[i] = ports[i];
}

int32_t OneOf(int32_t v, std::initializer_list<int32_t> allowed, int32_t otherwise) {
    for (int32_t a : allowed) {
        if (v == a) return v;
    }
    return otherwise;
}

}  // namespace

int SaveMemory(CCommandProcess& e) {
    const char* file = e.Path(IniFile::Memory);
    std::error_code ignored;
    // Writing to a read-only file would fail, so write permission is added first. The error is
    // dropped because the file may not exist yet; a real obstacle shows up in the writes.
    std::filesystem::permissions(file, std::filesystem::perms::owner_write, std::filesystem::perm_options::add,
                                 ignored);
    const CDummyData& d = e.Data();
    Writer w(file);
    w.Positions("Objectives", d.Nosepiece);
    w.List("ALF", "Objectives", d.Nosepiece.Mounted, 6);
    // The restore reads the escape flags from this key, so the flags are what it keeps.
    w.List("Objectives", "NosepieseShelter", d.Nosepiece.Shelter, 6);
    for (int i = 0; i < kCustomCount; ++i) {
        const ObjectiveRecord& r = d.Nosepiece.Objectives[kCustomFirst + i];
        // %02x prints each attribute with two digits, as in 0x05, which gives the four characters
        // AttributeField accepts.
        w.Text("Objectives", EntryKey(i).c_str(),
               Format("%s,%s,0x%02x,0x%02x,0x%02x,0x%02x,%s,", qx::TextOf(r.Name).c_str(),
                      qx::TextOf(r.SecondName).c_str(), r.Magnification, r.Type, r.Immersion, r.LyraType,
                      qx::TextOf(r.NA).c_str()));
    }
    w.Positions("Filter1", d.FilterTurrets.Filter1);
    w.Positions("Filter2", d.FilterTurrets.Filter2);
    for (int i = 0; i < kCustomCount; ++i) {
        const ElementRecord& r = d.FilterTurrets.FilterBlocks[kCustomFirst + i];
        w.Text("FilterBlockList", EntryKey(i).c_str(), Format("%s,%s,", qx::TextOf(r.Name).c_str(), qx::TextOf(r.Code).c_str()));
    }
    const struct {
        const char* section;
        const FilterWheelBlock& wheel;
    } wheels[] = {{"EXFilter", d.EXFilter}, {"BAFilter", d.BAFilter}};
    for (const auto& wheel : wheels) {
        w.Positions(wheel.section, wheel.wheel);
        for (int i = 0; i < kCustomCount; ++i) {
            w.Text(wheel.section, EntryKey(i).c_str(), qx::TextOf(wheel.wheel.Records[kCustomFirst + i].Name));
        }
    }
    w.Positions("Condenser", d.Condenser);
    for (int i = 0; i < kCustomCount; ++i) {
        const ElementRecord& r = d.Condenser.Records[kCustomFirst + i];
        w.Text("Condenser", EntryKey(i).c_str(), Format("%s,%s,", qx::TextOf(r.Name).c_str(), qx::TextOf(r.Code).c_str()));
    }
    w.Int("RotationStop", "Objectives", d.Nosepiece.RotationStop);
    w.List("ALF", "Filter1", d.FilterTurrets.Filter1.Mounted, 6);
    w.List("ALF", "Filter2", d.FilterTurrets.Filter2.Mounted, 6);
    w.Int("ALF", "PiezoZ", d.PiezoZ.ALF);
    w.Int("ALF", "ZDrive", d.ZDrive.ALF);
    w.List("ALF", "OpticalPath", d.LightPath.Port, 4);
    w.List("ALF", "Objectives", d.Nosepiece.Mounted, 6);
    w.List("ALF", "Condenser", d.Condenser.Mounted, 5);
    w.List("ALF", "EXFilter", d.EXFilter.Mounted, 8);
    w.List("ALF", "BAFilter", d.BAFilter.Mounted, 8);
    // Type and maker share one key in ALF; the section Shutter1 further down holds the positions.
    w.Text("ALF", "Shutter1", Format("%d,%d,", d.Shutter1.Type, d.Shutter1.Maker));
    w.Text("ALF", "Shutter2", Format("%d,%d,", d.Shutter2.Type, d.Shutter2.Maker));
    w.Int("ALF", "DSC1", d.DSC1.Maker);
    w.Int("ALF", "DSC2", d.DSC2.Maker);
    w.Int("UpDownChange", "Filter1", d.FilterTurrets.UpDownChange);
    w.Positions("Shutter1", d.Shutter1);
    w.Positions("Shutter2", d.Shutter2);
    w.Positions("DSC1", d.DSC1);
    w.Positions("DSC2", d.DSC2);
    return w.failed() != 0 ? 1 : 0;
}

// Fills the live data as it reads, without an undo. Missing or bad values are no failure, since
// each reader falls back by itself; only the ports can make the result 1.
int RestoreMemory(CCommandProcess& e) {
    const char* file = e.Path(IniFile::Memory);
    CDummyData& d = e.Data();
    ReadPositions(file, "Objectives", d.Nosepiece, kTurret6);
    {
        // The key must be spelled exactly as SaveMemory writes it, or the saved flags are not
        // found.
        const auto fields = kp::text::CommaEndedFields(qx::ReadListText(file, "Objectives", "NosepieseShelter", "0,0,0,0,0,0,"), 6);
        for (int i = 0; i < 6; ++i) {
            // Only the exact text 1 sets a flag; 01 or 2 clears it.
            d.Nosepiece.Shelter[i] = static_cast<size_t>(i) < fields.size() && fields[i] == "1" ? 1 : 0;
        }
    }
    ReadObjectiveEntries(file, d);
    ReadPositions(file, "Filter1", d.FilterTurrets.Filter1, kTurret6);
    ReadPositions(file, "Filter2", d.FilterTurrets.Filter2, kTurret6);
    ReadElementEntries(file, "FilterBlockList", d.FilterTurrets.FilterBlocks);
    ReadPositions(file, "EXFilter", d.EXFilter, kWheel8);
    ReadFilterEntries(file, "EXFilter", d.EXFilter.Records);
    ReadPositions(file, "BAFilter", d.BAFilter, kWheel8);
    ReadFilterEntries(file, "BAFilter", d.BAFilter.Records);
    ReadPositions(file, "Condenser", d.Condenser, kTurret5);
    ReadElementEntries(file, "Condenser", d.Condenser.Records);
    d.Nosepiece.RotationStop = OneOf(CSettingFileAccess::ReadInt("RotationStop", "Objectives", 0, file), {0, 1}, 0);

    // 309 is the last custom entry, 300 + 10 - 1, so these limits have to follow kCustomFirst and
    // kCustomCount.
    ReadList(file, "Objectives", "1,2,3,4,5,6,", d.Nosepiece.Mounted, 6, 309, 0);
    ReadList(file, "Condenser", "1,2,3,4,5,", d.Condenser.Mounted, 5, 309, 0);
    ReadList(file, "Filter1", "1,2,3,4,5,6,", d.FilterTurrets.Filter1.Mounted, 6, 309, 0);
    ReadList(file, "Filter2", "1,2,3,4,5,6,", d.FilterTurrets.Filter2.Mounted, 6, 309, 0);
    ReadList(file, "EXFilter", "1,2,3,4,5,6,7,8,", d.EXFilter.Mounted, 8, 309, 0);
    ReadList(file, "BAFilter", "1,2,3,4,5,6,7,8,", d.BAFilter.Mounted, 8, 309, 0);
    {
        const char* ports = d.Device.QxEMain == 2 ? "1,2,5,6," : "1,2,3,4,";
        const auto fields = kp::text::CommaEndedFields(qx::ReadListText(file, "ALF", "OpticalPath", ports), 4);
        for (int i = 0; i < 4; ++i) {
            // Takes a single digit; 12 or a letter becomes 1. Whether the four ports go together
            // is left to the check at the end.
            const bool digit = static_cast<size_t>(i) < fields.size() && fields[i].size() == 1 &&
                               fields[i][0] >= '0' && fields[i][0] <= '9';
            d.LightPath.Port[i] = digit ? fields[i][0] - '0' : 1;
        }
    }
    int32_t shutter[2];
    // The list reader fills an array, so the pair passes through a local one: "2,1," gives type 2
    // and maker 1.
    ReadList(file, "Shutter1", "0,0,", shutter, 2, 3, 0);
    d.Shutter1.Type = shutter[0];
    d.Shutter1.Maker = shutter[1];
    ReadList(file, "Shutter2", "0,0,", shutter, 2, 3, 0);
    d.Shutter2.Type = shutter[0];
    d.Shutter2.Maker = shutter[1];
    d.DSC1.Maker = OneOf(CSettingFileAccess::ReadInt("ALF", "DSC1", 0, file), {0, 1, 2}, 0);
    d.DSC2.Maker = OneOf(CSettingFileAccess::ReadInt("ALF", "DSC2", 0, file), {0, 1, 2}, 0);
    d.PiezoZ.ALF = OneOf(CSettingFileAccess::ReadInt("ALF", "PiezoZ", 0, file), {0, 1}, 0);
    d.ZDrive.ALF = OneOf(CSettingFileAccess::ReadInt("ALF", "ZDrive", 0, file), {0, 1, 9}, 0);
    d.FilterTurrets.UpDownChange = OneOf(CSettingFileAccess::ReadInt("UpDownChange", "Filter1", 1, file), {1, 2}, 1);
    ReadPositions(file, "Shutter1", d.Shutter1, kShutter);
    ReadPositions(file, "Shutter2", d.Shutter2, kShutter);
    ReadPositions(file, "DSC1", d.DSC1, kDsc);
    ReadPositions(file, "DSC2", d.DSC2, kDsc);

    const int32_t* p = d.LightPath.Port;
    const auto port = [](int32_t v) { return static_cast<uint16_t>(v); };
    // Needs all four ports in place. A refused set is replaced as a whole by the defaults and
    // reported with 1, while the values restored before it stay.
    if (CCommonProcess::CheckLightPathPorts(d, port(p[0]), port(p[1]), port(p[2]), port(p[3])) != 0) {
        DefaultPorts(d);
        return 1;
    }
    return 0;
}

int ResetMemory(CCommandProcess& e) {
    CDummyData& d = e.Data();
    ResetPositions(d.Nosepiece, kTurret6);
    ResetPositions(d.FilterTurrets.Filter1, kTurret6);
    ResetPositions(d.FilterTurrets.Filter2, kTurret6);
    ResetPositions(d.Condenser, kTurret5);
    ResetPositions(d.EXFilter, kWheel8);
    ResetPositions(d.BAFilter, kWheel8);
    ResetPositions(d.Shutter1, kShutter);
    ResetPositions(d.Shutter2, kShutter);
    ResetPositions(d.DSC1, kDsc);
    ResetPositions(d.DSC2, kDsc);
    // Clears only the custom range; the records below 300 are left alone.
    for (int i = kCustomFirst; i < kCustomFirst + kCustomCount; ++i) {
        ObjectiveRecord& o = d.Nosepiece.Objectives[i];
        qx::SetTextField(o.Name, kObjectiveName);
        qx::SetTextField(o.SecondName, kObjectiveName);
        o.Magnification = o.Type = o.Immersion = o.LyraType = 0;
        qx::SetTextField(o.NA, kNAPlaceholder);
        for (ElementRecord* r : {&d.FilterTurrets.FilterBlocks[i], &d.Condenser.Records[i]}) {
            qx::SetTextField(r->Name, kElementName);
            qx::SetTextField(r->Code, kElementCode);
        }
        // The element lists read this placeholder as a cleared custom entry.
        qx::SetTextField(d.EXFilter.Records[i].Name, kElementName);
        qx::SetTextField(d.BAFilter.Records[i].Name, kElementName);
    }
    // 0 in each place, whereas a restore from a file without this key mounts 1 to 6.
    for (int32_t& m : d.Nosepiece.Mounted) m = 0;
    for (int32_t& m : d.Condenser.Mounted) m = 0;
    for (int32_t& m : d.FilterTurrets.Filter1.Mounted) m = 0;
    for (int32_t& m : d.FilterTurrets.Filter2.Mounted) m = 0;
    for (int32_t& m : d.EXFilter.Mounted) m = 0;
    for (int32_t& m : d.BAFilter.Mounted) m = 1;
    d.Nosepiece.RotationStop = 0;
    d.FilterTurrets.UpDownChange = 1;
    // Follows the main body in force now, which the reset itself does not change.
    DefaultPorts(d);
    d.ZDrive.ALF = 0;
    d.PiezoZ.ALF = 0;
    d.Shutter1.Type = d.Shutter1.Maker = 0;
    d.Shutter2.Type = d.Shutter2.Maker = 0;
    d.DSC1.Maker = d.DSC2.Maker = 0;
    return 0;
}
