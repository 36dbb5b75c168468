// Calibration files and the conversion of a percentage into a DAC code: the algorithms on
// their own, and through SetCalFileName and WriteVoltage.
#include <gtest/gtest.h>

#include "aom/calibration_table.h"
#include "platform/testing/comma_locale.h"
#include "tests/aom/fotelyn_fixture.h"

namespace {

using fotelyn::CalibrationRead;
using fotelyn::CalibrationTable;
using fotelyn::CodeRange;
using kp::testing::FotelynTest;
using kp::testing::WriteSandboxFile;

// Lowest code, highest code and volts per code. One volt divided by 0.0048828125 is 204.8, which
// gives the top code 205.
constexpr CodeRange kOneVolt{0, 205, 0.0048828125};
// Intensities are scaled by the largest, 100, so the points have the fractions 0, 0.4 and 1. The
// first row is a heading and must not count as a point.
const char* const kThreePoints = "Volts,Intensity\n0.0,0\n0.5,40\n1.0,100\n";

// Builds a table the way a loaded file would: points first, then the interpolation entries derived
// from them. The check inside is an EXPECT because ASSERT macros cannot be used in a function that
// returns a value.
CalibrationTable Calibrated(const std::string& text, bool interpolate, CodeRange range = kOneVolt)
{
    CalibrationTable t;
    EXPECT_EQ(CalibrationRead::Ok, ReadCalibrationFile(WriteSandboxFile("c.cal", text), range, t.points));
    t.calibrated = 1;
    t.interpolate = interpolate;
    if (interpolate) BuildInterpolationTable(t, range.step);
    return t;
}

int Code(const CalibrationTable& t, double percent, CodeRange range = kOneVolt)
{
    return int(PercentToCode(t, range, percent));
}

TEST(CalibrationFile, ThreePointsWithAndWithoutInterpolation)
{
    CalibrationTable plain = Calibrated(kThreePoints, false);
    ASSERT_EQ(3u, plain.points.size());
    EXPECT_EQ(0.0, plain.points[0].fraction);
    EXPECT_DOUBLE_EQ(0.4, plain.points[1].fraction);
    EXPECT_EQ(1.0, plain.points[2].fraction);
    // The expected code is that of the 0.5 V point, 0.5 / 0.0048828125 = 102.4, cut to 102:
    // without interpolation a stored point is used and not a value between two.
    EXPECT_EQ(102, Code(plain, 20));
    EXPECT_EQ(205, Code(plain, 100));
    // A percentage below zero ends at the lowest code.
    EXPECT_EQ(0, Code(plain, -5));

    CalibrationTable interp = Calibrated(kThreePoints, true);
    // 20 percent lies halfway between the fractions 0 and 0.4, so the voltage is 0.25 V and 0.25 /
    // 0.0048828125 = 51.2 gives 51.
    EXPECT_EQ(51, Code(interp, 20));
    EXPECT_EQ(0, Code(interp, 0));
    EXPECT_EQ(205, Code(interp, 100));
    EXPECT_LE(interp.entryCount, fotelyn::kInterpolationEntries);
    // Codes must rise strictly, so no code may fill two entries.
    for (int i = 1; i < interp.entryCount; ++i) {
        EXPECT_GT(interp.entries[size_t(i)].code, interp.entries[size_t(i - 1)].code);
    }
    // The last entry has to be exactly 1, so that full power is covered by the table.
    EXPECT_EQ(1.0, interp.entries[size_t(interp.entryCount - 1)].fraction);
}

TEST(CalibrationFile, WhatMakesAPoint)
{
    struct Row {
        const char* text;
        size_t points;
    };
    // Tabs, semicolons and spaces separate like commas, also when repeated, and both line endings
    // work. A lone number, a blank line or plain words make no point and do not spoil the file.
    // Two equal intensities are accepted; it takes a fall to refuse the file.
    const Row rows[] = {
        {"0.1 10\n0.2 20\n", 2},      {"0.1\t10\n0.2\t\t20\n", 2}, {"0.1;10\r\n0.2;20\r\n", 2},
        {"0.1  10\n", 1},             {"0.1\n0.2,20\n", 1},        {"# heading\n\n0.1,10\nend\n", 1},
        {"0.1,10\n0.2,10\n", 2},
    };
    for (const Row& row : rows) {
        std::vector<fotelyn::CalibrationPoint> points;
        EXPECT_EQ(CalibrationRead::Ok, ReadCalibrationFile(WriteSandboxFile("p.cal", row.text), kOneVolt, points))
            << row.text;
        EXPECT_EQ(row.points, points.size()) << row.text;
    }
}

TEST(CalibrationFile, RefusedFiles)
{
    struct Row {
        const char* name;
        const char* text;  // null: the file does not exist
        CalibrationRead result;
    };
    const Row rows[] = {
        {"missing", nullptr, CalibrationRead::NoFile},
        {"no point", "heading only\n", CalibrationRead::BadFormat},
        {"falling intensity", "0.0,0\n0.5,40\n1.0,30\n", CalibrationRead::BadFormat},
        {"voltage beyond the range", "0.0,0\n1.5,100\n", CalibrationRead::BadFormat},
        {"negative voltage", "-0.1,0\n1.0,100\n", CalibrationRead::BadFormat},
        {"largest intensity 0", "0.0,0\n0.5,0\n", CalibrationRead::BadFormat},
        {"negative intensities only", "0.0,-5\n0.5,-1\n", CalibrationRead::BadFormat},
    };
    for (const Row& row : rows) {
        // The list starts with one made-up point, so the size check below shows that a refused
        // file leaves the caller's points in place.
        std::vector<fotelyn::CalibrationPoint> points{{1, 2, 3}};
        std::string path = row.text ? WriteSandboxFile("r.cal", row.text) : "/no/such/file.cal";
        EXPECT_EQ(row.result, ReadCalibrationFile(path, kOneVolt, points)) << row.name;
        EXPECT_EQ(1u, points.size()) << row.name;  // untouched
    }
    std::vector<fotelyn::CalibrationPoint> points;
    // An empty path, a path ending in a separator and a device all count as no file. The device
    // would deliver bytes without end, so it has to be turned down before it is read through.
    EXPECT_EQ(CalibrationRead::NoFile, ReadCalibrationFile("", kOneVolt, points));
    EXPECT_EQ(CalibrationRead::NoFile, ReadCalibrationFile("C:\\cal\\", kOneVolt, points));
    EXPECT_EQ(CalibrationRead::NoFile, ReadCalibrationFile("/dev/zero", kOneVolt, points));
}

// Points sharing one fraction leave no gap to divide by; the result stays in the range.
TEST(CalibrationFile, PointsAtOneFractionAreSkipped)
{
    // The first two points share fraction 0 and the middle two share 0.5, so two neighbouring
    // pairs have a fraction difference of zero.
    CalibrationTable t = Calibrated("0.0,0\n0.2,0\n0.5,50\n0.5,50\n1.0,100\n", true);
    ASSERT_GT(t.entryCount, 0);
    for (int i = 0; i < t.entryCount; ++i) {
        EXPECT_GE(t.entries[size_t(i)].code, 0);
        EXPECT_LE(t.entries[size_t(i)].code, 205);
    }
    EXPECT_EQ(205, Code(t, 100));
    // Half intensity belongs to 0.5 V, code 102.4; one code of tolerance leaves the rounding open.
    int mid = Code(t, 50);
    EXPECT_NEAR(102, mid, 1);
}

TEST(CalibrationFile, WithoutCalibrationTheRangeIsLinear)
{
    CalibrationTable none;
    const CodeRange full{-2048, 2047, 0.0048828125};
    // Half of the 4095 codes above -2048 is 2047.5, which gives -0.5. Truncation goes toward zero,
    // where rounding down would give -1.
    EXPECT_EQ(0, Code(none, 50, full));  // trunc(-0.5)
    EXPECT_EQ(2047, Code(none, 100, full));
    EXPECT_EQ(-2048, Code(none, 0, full));
    // With the limits given in reverse, 0 percent still means the smaller code and 100 percent the
    // larger.
    const CodeRange reversed{205, 0, 0.0048828125};
    EXPECT_EQ(0, Code(none, 0, reversed));
    EXPECT_EQ(205, Code(none, 100, reversed));
}

class FotelynCalibrationTest : public FotelynTest {
protected:
    // One board with channel `chan` on 0 to 205 (0 V to 1 V).
    void SetUpChannel(INiCardControl* card, LONG d, LONG chan)
    {
        // A failed ASSERT leaves only this helper, and the calling test runs on, so later failures
        // may merely follow from this one.
        ASSERT_EQ(S_OK, card->Initialize(d, 5.0));
        std::string edd = WriteSandboxFile("limits.edd", "[LIC]\nLowerLimit=0\nHigherLimit=1.0\n");
        ASSERT_EQ(S_OK, card->SetEddFileName(d, chan, CComBSTR(edd.c_str())));
    }
    // Hands back the HRESULT unchecked, so tests can use it for accepted and refused files alike.
    HRESULT SetCal(INiCardControl* card, LONG d, LONG chan, const std::string& text, BOOL interpolate)
    {
        std::string path = WriteSandboxFile("ch.cal", text);
        return card->SetCalFileName(d, chan, 0, interpolate, CComBSTR(path.c_str()));
    }
};

TEST_F(FotelynCalibrationTest, CalibratedIntensityReachesTheBoard)
{
    CComPtr<INiCardControl> card = CreateWithBoards({"PCI-6713"});
    SetUpChannel(card, 1, 1);
    ASSERT_EQ(S_OK, card->WriteVoltage(1, 1, TYPE_NORMALPOWER, 20));
    // No calibration is set yet, so the range is linear: 20 percent of 205 is 41.
    EXPECT_EQ(41, LastWrittenCode());
    // The new calibration applies at once to the last percentage.
    ASSERT_EQ(S_OK, SetCal(card, 1, 1, kThreePoints, TRUE));
    EXPECT_EQ(51, LastWrittenCode());
    // The same file without interpolation moves the output from 51 to 102, again without a new
    // WriteVoltage call.
    ASSERT_EQ(S_OK, SetCal(card, 1, 1, kThreePoints, FALSE));
    EXPECT_EQ(102, LastWrittenCode());
    ASSERT_EQ(S_OK, card->WriteVoltage(1, 1, TYPE_NORMALPOWER, 100));
    EXPECT_EQ(205, LastWrittenCode());
}

// An application in a comma locale reads the file's points as any other: "0.5" is half a volt.
TEST_F(FotelynCalibrationTest, ACommaLocaleReadsThePointsAsTheCLocale)
{
    // Kept alive to the end of the test, so the direct read, the limits file and the calibration
    // through the card all run under it.
    const kp::testing::CommaLocale comma;
    ASSERT_TRUE(comma.Made()) << comma.Failure();
    // The intensity 40.5 has a decimal point as well, so both columns are tested; a reader that
    // stopped at the point would give 0 and 40.
    CalibrationTable plain = Calibrated("0.0,0\n0.5,40.5\n1.0,100\n", false);
    ASSERT_EQ(3u, plain.points.size());
    EXPECT_EQ(0.5, plain.points[1].volts);
    EXPECT_EQ(40.5, plain.points[1].intensity);
    CComPtr<INiCardControl> card = CreateWithBoards({"PCI-6713"});
    SetUpChannel(card, 1, 1);
    ASSERT_EQ(S_OK, SetCal(card, 1, 1, kThreePoints, TRUE));
    ASSERT_EQ(S_OK, card->WriteVoltage(1, 1, TYPE_NORMALPOWER, 20));
    EXPECT_EQ(51, LastWrittenCode());
}

TEST_F(FotelynCalibrationTest, RefusedFilesKeepTheOldCalibration)
{
    CComPtr<INiCardControl> card = CreateWithBoards({"PCI-6713"});
    SetUpChannel(card, 1, 1);
    ASSERT_EQ(S_OK, SetCal(card, 1, 1, kThreePoints, TRUE));
    // Counted after the good calibration has been applied, so any further write must come from a
    // refused file.
    const int writes = WriteCount();
    struct Row {
        const char* text;
        HRESULT hr;
    };
    for (const Row& row : {Row{"0.0,0\n0.5,40\n1.0,30\n", HRESULT(0x80041106u)},
                           Row{"0.0,0\n1.5,100\n", HRESULT(0x80041106u)},
                           Row{"0.0,0\n0.5,0\n", HRESULT(0x80041106u)}}) {
        // The refused calls ask for no interpolation while the calibration in force uses it. If
        // the flag were taken over despite the refusal, the last check would see 102 instead of
        // 51.
        EXPECT_EQ(row.hr, SetCal(card, 1, 1, row.text, FALSE)) << row.text;
    }
    EXPECT_EQ(HRESULT(0x80041105u), card->SetCalFileName(1, 1, 0, TRUE, CComBSTR("/no/such.cal")));
    EXPECT_EQ("The specified file does not exist.", ErrorDescription());
    // The event carries the path as its third string, so the log names the file that was not
    // found.
    EXPECT_EQ("/no/such.cal", Events().back().strings.at(2));
    EXPECT_EQ(writes, WriteCount());
    ASSERT_EQ(S_OK, card->WriteVoltage(1, 1, TYPE_NORMALPOWER, 20));
    EXPECT_EQ(51, LastWrittenCode());
}

// Every listed device has calibration tables, the last of eight entries included.
TEST_F(FotelynCalibrationTest, LastListEntryCalibrates)
{
    CComPtr<INiCardControl> card = CreateWithBoards(std::vector<std::string>(7, "PCI-6713"));
    // Uses the highest device and its highest channel, where a table sized one too small would
    // show.
    SetUpChannel(card, 7, 8);
    ASSERT_EQ(S_OK, SetCal(card, 7, 8, kThreePoints, TRUE));
    ASSERT_EQ(S_OK, card->WriteVoltage(7, 8, TYPE_NORMALPOWER, 20));
    EXPECT_EQ(51, LastWrittenCode());
    // The board has eight analog outputs, so channel 9 is refused with a code of its own, before
    // the valid file can matter.
    EXPECT_EQ(HRESULT(0x80041102u), SetCal(card, 7, 9, kThreePoints, TRUE));
}

}  // namespace
