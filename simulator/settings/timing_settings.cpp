// Command info and error code tables, event timing, speed and precision tables and the motion
// profiles of "QxCommand.ini".
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "platform/base/text.h"
#include "platform/text/comma_fields.h"
#include "platform/text/decimal_number.h"
#include "simulator/settings/builtin_error_notes.h"
#include "simulator/settings/common_process.h"
#include "simulator/settings/ini_fields.h"

namespace {
// Command byte and unit of every microscope row, in table order.
const char* const kCommandKeys[] = {
    "11AB", "19AB", "12AB", "14AB", "15AB", "16AB", "1AAB", "1CAB", "1DAB", "1EAB", "20AB", "21AB", "22AB", "23AB",
    "27AB", "28AB", "29AB", "20A9", "21A9", "22A9", "28A9", "29A9", "11A9", "19A9", "11A0", "12A0", "13A0", "19A0",
    "1AA0", "1BA0", "21A0", "22A0", "28A0", "29A0", "11A1", "12A1", "13A1", "19A1", "1AA1", "1BA1", "21A1", "22A1",
    "28A1", "29A1", "03E0", "09E0", "09E1", "0BE0", "11A3", "12A3", "19A3", "20A3", "21A3", "22A3", "28A3", "29A3",
    "11A4", "19A4", "20A4", "21A4", "22A4", "28A4", "29A4", "03E4", "09E4", "09E5", "0BE4", "21B5", "11B5", "19B5",
    "23B5", "28B5", "29B5", "21B6", "22B6", "28B6", "29B6", "20BA", "21BA", "22BA", "28BA", "29BA", "11B1", "19B1",
    "21B1", "23B1", "28B1", "29B1", "11B2", "19B2", "21B2", "23B2", "28B2", "29B2", "21B9", "23B9", "28B9", "29B9",
    "11A2", "19A2", "20A2", "21A2", "22A2", "28A2", "29A2", "03E2", "09E2", "09E3", "0BE2", "01D0", "01D3", "01D1",
    "01D4", "01D2", "01D5", "11AF", "14AF", "1CAF", "20AF", "21AF", "22AF", "23AF", "28AF", "29AF", "21B0", "28B0",
    "29B0", "15AD", "16AD", "1DAD", "1EAD", "20AD", "21AD", "22AD", "28AD", "29AD", "15AE", "16AE", "1DAE", "1EAE",
    "20AE", "21AE", "22AE", "28AE", "29AE", "11A6", "19A6", "20A6", "21A6", "22A6", "28A6", "29A6", "11A5", "19A5",
    "20A5", "21A5", "22A5", "28A5", "29A5", "03E6", "09E6", "09E7", "0BE6", "03E8", "09E8", "09E9", "0BE8", "20A7",
    "21A7", "23A7", "28A7", "29A7", "11A8", "14A8", "1CA8", "20A8", "21A8", "22A8", "28A8", "29A8", "11B3", "19B3",
    "21B3", "28B3", "29B3", "11B4", "19B4", "21B4", "28B4", "29B4", "04EA", "11AC", "19AC", "21AC", "22AC", "28AC",
    "29AC", "0801", "0811", "0821", "0831", "0841", "0851", "0861", "0871", "0881", "0802", "0812", "0822", "0832",
    "0842", "0852", "0862", "0872", "0882", "0803", "0813", "0823", "0833", "0843", "0853", "0863", "0873", "0883",
    "03F0", "03F1", "03F2", "03F5", "03F6", "0BF0", "0BF1", "0BF2", "0BF5", "0BF6", "24AB", "24AD", "24AE", "24AC",
    "24AF",
};
// The position of a key in the list is also its row index in CommandInfo, so inserting or dropping
// a key shifts the rows after it.
constexpr int kCommandKeyCount = sizeof kCommandKeys / sizeof kCommandKeys[0];
static_assert(kCommandKeyCount == 239, "rows 240 to 242 stay zero");

// Command 0x11 and unit 0xAB give 0x11 * 256 + 0xAB, so the key is "0x11AB". The key comes from
// the row's own bytes, which therefore have to be set before a row is read or written.
std::string RowKey(const CommandInfoRow& row) { return qx::Format("0x%04X", row.Command * 256 + row.Unit); }

// Three shares of one whole; a bad field or another sum gives the fallback.
void ReadPercentages(const char* file, const char* section, const char* key, const char* defaultText,
                     int32_t (&values)[3], const int32_t (&fallback)[3]) {
    // When the text has fewer than three fields, the remaining shares keep what the caller's array
    // already held, and the sum check below judges the mix.
    const std::vector<std::string> fields = kp::text::CommaEndedFields(qx::ReadListText(file, section, key, defaultText), 3);
    bool bad = false;
    for (size_t i = 0; i < fields.size(); ++i) {
        // The format check comes first, so a field that fails it is not compared as a number.
        if (!qx::IsPlainNumber(fields[i], 3) || kp::text::ReadBare32(fields[i]) > 100) {
            bad = true;
            break;
        }
        values[i] = kp::text::ReadBare32(fields[i]);
    }
    // Shares such as 20, 60 and 30 pass one by one but add up to 110, so the whole triple is
    // replaced. A bad field may come after good ones were stored; the copy overwrites those too.
    // The parameter is a reference to an array, so sizeof covers all three values.
    if (bad || values[0] + values[1] + values[2] != 100) {
        std::memcpy(values, fallback, sizeof values);
    }
}

// A lower and an upper value; a bad field resets the pair and the next field retries the same slot.
void ReadRangePair(const char* file, const char* key, const char* defaultText, size_t maxChars, int32_t hi,
                   int32_t& lower, int32_t& upper, int32_t badUpper, int32_t invertedUpper) {
    const std::string text = qx::ReadListText(file, "MovingLyra", key, defaultText);
    size_t slot = 0;
    // The number of fields is not capped at two, because a rejected field does not use up a slot
    // and a later one may still fill it.
    for (const std::string& field : kp::text::CommaEndedFields(text, std::numeric_limits<size_t>::max())) {
        if (slot == 2) {
            break;
        }
        // With hi 4000 and badUpper 4000, "100,9000,200," stores 100 as lower, then 9000 resets
        // the pair to 0 and 4000, and 200 goes into the still open upper slot: the result is 0 to
        // 200.
        if (!qx::IsPlainNumber(field, maxChars) || kp::text::ReadBare32(field) > hi) {
            lower = 0;
            upper = badUpper;
            continue;
        }
        (slot == 0 ? lower : upper) = kp::text::ReadBare32(field);
        ++slot;
    }
    // Equal limits count as inverted. The check also covers limits left from before when the text
    // filled fewer than two slots.
    if (lower >= upper) {
        lower = 0;
        upper = invertedUpper;
    }
}

// Converting a double outside the int32_t range is undefined behaviour, so the value is clamped
// before the cast.
int32_t Truncate32(double x) {
    constexpr double kMin = std::numeric_limits<int32_t>::min();
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    // The negated comparison also catches NaN, which fails every ordered comparison and so ends as
    // the smallest value.
    if (!(x >= kMin)) {
        return std::numeric_limits<int32_t>::min();
    }
    return x > kMax ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(std::trunc(x));
}
}  // namespace

// Fills the six settings of a row or, if one is unusable, zeroes all six and returns 1. Command
// and Unit are left alone, so the row can still be saved under its key.
int CCommonProcess::ReadCommandInfoRow(const char* file, const char* key, CommandInfoRow& row) const {
    struct Field {
        int32_t CommandInfoRow::*value;
        int32_t hi;
    };
    // The order here is the order of the fields in the ini text and must match the format string
    // in WriteCommandInfo, or saved values would load into other members.
    static const Field kFields[6] = {
        {&CommandInfoRow::MinResponseTime, 60000}, {&CommandInfoRow::MaxResponseTime, 60000},
        {&CommandInfoRow::ErrorProbability, 100},  {&CommandInfoRow::ErrorCode, 9},
        {&CommandInfoRow::ErrorValue, 100},        {&CommandInfoRow::IsCountValue, 1},
    };
    char text[60] = {};
    // The result can be ignored: a missing key leaves the text empty, which fails the six-field
    // test and zeroes the row.
    ReadString(file, "CommandInfo", key, sizeof text, text);
    const std::vector<std::string> fields = kp::text::CommaEndedFields(text, 6);
    bool valid = fields.size() == 6;
    // Testing valid first ends the loop at the first bad field and keeps it from indexing the list
    // at all when there are not six fields.
    for (size_t i = 0; valid && i < 6; ++i) {
        valid = qx::IsPlainNumber(fields[i], 5) && kp::text::ReadBare32(fields[i]) <= kFields[i].hi;
        if (valid) {
            row.*kFields[i].value = kp::text::ReadBare32(fields[i]);
        }
    }
    // Response times of 300 and 200 are each in range but contradict each other, so the row is
    // zeroed. Fields are stored as they are parsed, so zeroing also removes those accepted before
    // a bad one.
    if (!valid || row.MaxResponseTime < row.MinResponseTime) {
        for (const Field& f : kFields) {
            row.*f.value = 0;
        }
        return 1;
    }
    return 0;
}

int CCommonProcess::ReadCommandInfoTable(CDummyData& data) const {
    for (int i = 0; i < kCommandKeyCount; ++i) {
        CommandInfoRow& row = data.CommandInfo[i];
        const CommandKey key = ParseCommandKey(kCommandKeys[i]);
        // Both bytes must be in place before RowKey is called below, since it derives the ini key
        // from them.
        row.Command = key.Command;
        row.Unit = key.Unit;
        // The result is dropped on purpose of the table load: an unusable row is already zeroed
        // and the remaining rows are still read.
        ReadCommandInfoRow(Path(IniFile::Command), RowKey(row).c_str(), row);
    }
    for (int i = 0; i < kErrorCodeRows; ++i) {
        ReadErrorCode(i, data.ErrorCodes[i]);
    }
    return 0;
}

void CCommonProcess::ReadErrorCode(int row, ErrorCodeRow& error) const {
    const std::string key = std::to_string(row);
    // The value is narrowed before the check: -1 turns into 65535 and 12 stays 12, and both end as
    // 9, the same code a missing entry gets.
    const uint16_t code = static_cast<uint16_t>(ReadInt("ErrorID", key.c_str(), 9, Path(IniFile::Command)));
    error.Code = code > 9 ? 9 : code;
    char notes[60] = {};
    // ReadString reports an empty value like a missing one, so a note that was cleared comes back
    // as the built-in text. The built-in list needs an entry for each of the kErrorCodeRows rows.
    if (ReadString(Path(IniFile::Command), "ErrorNotes", key.c_str(), sizeof notes, notes) != 0) {
        kp::text::CopyTruncated(error.Notes, sizeof error.Notes, kBuiltinErrorNotes[row]);
    } else {
        kp::text::CopyTruncated(error.Notes, sizeof error.Notes, notes);
    }
}

// Stops at the first failed write; rows written before it stay in the file, so a failure can leave
// old and new values side by side.
int CCommonProcess::WriteCommandInfo(const CDummyData& data) const {
    const char* file = Path(IniFile::Command);
    for (int i = 0; i < kCommandKeyCount; ++i) {
        const CommandInfoRow& r = data.CommandInfo[i];
        const std::string value = qx::Format("%d,%d,%d,%d,%d,%d,", r.MinResponseTime, r.MaxResponseTime,
                                             r.ErrorProbability, r.ErrorCode, r.ErrorValue, r.IsCountValue);
        if (WriteString(file, "CommandInfo", RowKey(r).c_str(), value.c_str()) != 0) {
            return 1;
        }
    }
    for (int i = 0; i < kErrorCodeRows; ++i) {
        const std::string key = std::to_string(i);
        const ErrorCodeRow& e = data.ErrorCodes[i];
        // The code is saved in hexadecimal, 9 as "0x0009", which works because ReadErrorCode uses
        // ReadInt; ReadIntStrict takes plain decimal only. The note's length is bounded by its
        // field, as it may lack a terminator.
        if (WriteString(file, "ErrorID", key.c_str(), qx::Format("0x%04X", e.Code).c_str()) != 0 ||
            WriteString(file, "ErrorNotes", key.c_str(), std::string(e.Notes, strnlen(e.Notes, sizeof e.Notes)).c_str()) != 0) {
            return 1;
        }
    }
    return 0;
}

int CCommonProcess::ReadEventTiming(CDummyData& data) const {
    const char* file = Path(IniFile::Command);
    data.Events.Flg = qx::ReadIntIn(file, "EventTiming", "Flg", 0, 0, 1, 0);
    data.Events.DefaultTime = qx::ReadIntIn(file, "EventTiming", "DefaultTime", 32, 0, 60000, 32);
    data.Events.DataTime = qx::ReadIntIn(file, "EventTiming", "DataTime", 100, 0, 60000, 100);
    data.Events.LyraDataTime = qx::ReadIntIn(file, "EventTiming", "LyraDataTime", 500, 0, 60000, 500);
    return 0;
}

int CCommonProcess::WriteEventTiming(const CDummyData& data) const {
    const char* file = Path(IniFile::Command);
    // The chain ends at the first failure, so the keys after it keep their former values in the
    // file.
    return WriteInt(file, "EventTiming", "Flg", data.Events.Flg) != 0 ||
                   WriteInt(file, "EventTiming", "DefaultTime", data.Events.DefaultTime) != 0 ||
                   WriteInt(file, "EventTiming", "DataTime", data.Events.DataTime) != 0 ||
                   WriteInt(file, "EventTiming", "LyraDataTime", data.Events.LyraDataTime) != 0
               ? 1
               : 0;
}

int CCommonProcess::ReadSpeedTable(CDummyData& data) const {
    // Speed 0 is fixed and has no key in the file; only 1 to 9 are read.
    data.Speed[0] = 0;
    for (int i = 1; i < 10; ++i) {
        int32_t value = 0;
        const bool ok = ReadIntStrict(Path(IniFile::Command), "Speed", std::to_string(i).c_str(), &value) == 0;
        // A missing or malformed entry becomes 10. A number that parses is stored without a range
        // check.
        data.Speed[i] = ok ? value : 10;
    }
    return 0;
}

int CCommonProcess::ReadPrecisionTable(CDummyData& data) const {
    for (int i = 0; i < 10; ++i) {
        float x = 0.0f;
        if (ReadFloat(Path(IniFile::Command), "Precision", std::to_string(i).c_str(), &x) != 0) {
            x = 0.0f;
        }
        // Lower drops the fraction and Upper rounds half up: 2.5 gives 2 and 3, 2.4 gives 2 and 2,
        // and an unreadable entry gives 0 and 0. The sum is made in double because from 2 upwards
        // a float is too coarse to hold the added 0.0000001.
        data.Precision[i].Lower = Truncate32(static_cast<double>(x) + 0.0000001);
        data.Precision[i].Upper = Truncate32(static_cast<double>(x) + 0.5000001);
    }
    return 0;
}

int CCommonProcess::ReadMovingProfile(CDummyData& data) const {
    const char* file = Path(IniFile::Command);
    // Each default stands twice, as text for a missing key and as numbers for a bad one; change
    // both together.
    ReadPercentages(file, "Moving", "Position", "20,60,20,", data.Moving.Position, {20, 60, 20});
    ReadPercentages(file, "Moving", "Time", "40,20,40,", data.Moving.Time, {40, 20, 40});
    data.Moving.IntervalTime = qx::ReadIntIn(file, "Moving", "IntervalTime", 50, 0, 500, 50);
    return 0;
}

int CCommonProcess::WriteMovingProfile(const CDummyData& data) const {
    const char* file = Path(IniFile::Command);
    const MovingProfile& m = data.Moving;
    return WriteString(file, "Moving", "Position",
                       qx::Format("%d,%d,%d,", m.Position[0], m.Position[1], m.Position[2]).c_str()) != 0 ||
                   WriteString(file, "Moving", "Time", qx::Format("%d,%d,%d,", m.Time[0], m.Time[1], m.Time[2]).c_str()) != 0 ||
                   WriteInt(file, "Moving", "IntervalTime", m.IntervalTime) != 0
               ? 1
               : 0;
}

int CCommonProcess::ReadMovingLyraSettings(CDummyData& data) const {
    const char* file = Path(IniFile::Command);
    MovingLyraSettings& m = data.MovingLyra;
    ReadPercentages(file, "MovingLyra", "ZDrive", "20,60,20,", m.ZDrive, {20, 60, 20});
    ReadPercentages(file, "MovingLyra", "Lyra", "40,20,40,", m.Lyra, {40, 20, 40});
    // When the default text is used, 40 and 20 fill the two slots and the third field is ignored;
    // that pair is inverted, so the limits become 0 to 40000.
    ReadRangePair(file, "Lyraize", "40,20,40,", 5, 40000, m.LyraSizeLower, m.LyraSizeUpper, 40000, 40000);
    // The two fallbacks differ here: a bad field opens the range to 0 to 4000, while an inverted
    // pair such as "500,100," closes it to 0 to 0.
    ReadRangePair(file, "ZDriveSize", "0,500,", 6, 4000, m.ZDriveSizeLower, m.ZDriveSizeUpper, 4000, 0);

    const std::vector<std::string> fields = kp::text::CommaEndedFields(qx::ReadListText(file, "MovingLyra", "Time", "1,15,50,"), 3);
    for (size_t i = 0; i < fields.size(); ++i) {
        // The first two times may be at most 15; the third is limited here by its length and by
        // the check after the loop.
        const bool inRange = i == 2 || kp::text::ReadBare32(fields[i]) <= 15;
        // One bad field resets all three times, including those already stored, and ends the
        // parsing.
        if (!qx::IsPlainNumber(fields[i], 4) || !inRange) {
            m.Time[0] = 1;
            m.Time[1] = 15;
            m.Time[2] = 50;
            break;
        }
        m.Time[i] = kp::text::ReadBare32(fields[i]);
    }
    // Repairs the first two times together and keeps the third: "12,5,50," becomes 1, 15 and 50.
    // The wide limits matter for values that no field replaced, which keep what the record held
    // before.
    if (m.Time[1] < m.Time[0] || m.Time[0] < 0 || m.Time[0] > 60000 || m.Time[1] < 0 || m.Time[1] > 60000) {
        m.Time[0] = 1;
        m.Time[1] = 15;
    }
    // The third time must be at least 1, so "1,15,0," keeps 1 and 15 and gets 50 for the last.
    if (m.Time[2] < 1 || m.Time[2] > 60000) {
        m.Time[2] = 50;
    }
    m.RangeOn = qx::ReadIntIn(file, "MovingLyra", "RangeOn", 100, 100, 1000, 100);
    return 0;
}
