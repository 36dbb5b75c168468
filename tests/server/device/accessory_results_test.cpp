// The accessories' last results as a laser feature stores them and a client reads them
// (get_LastError): the AOM's and the laser shutter's own entries, and the analyzer's, which
// follows while the kept status page shows an analyzer that the cassette "19A3" names.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "server/device/accessory_results.h"
#include "server/transport/usb_device_tables.h"
#include "tests/server/device/interpreter_fixture.h"

namespace {

using qxs::CKavroQxDevice;

struct AnalyzerRow {
    const char* name;
    BYTE byte8;                 // byte 8 of the page kept (bits 0-1: 2 is an analyzer)
    std::vector<int> cassette;  // the "19A3" reply's six fields; empty: not answered
    bool analyzer;              // the analyzer's entry follows
};
void PrintTo(const AnalyzerRow& row, std::ostream* out) { *out << row.name; }

class LaserAccessoryResults : public InterpreterTest, public ::testing::WithParamInterface<AnalyzerRow> {
protected:
    // The controller's next page, which the status path keeps.
    static void KeepPage(CKavroQxDevice& d, BYTE byte8)
    {
        BYTE page[64] = {0x40};
        page[8] = byte8;
        page[4] = 1;  // differs from the page kept before
        ASSERT_TRUE(qxs::StoreStatusPage(d.Slot(), page));
        d._GetStatus();
        ASSERT_EQ(d.KeptPage()[8], byte8);
    }
    static LONG LastError(CKavroQxDevice& d, int accessory)
    {
        LONG value = -1;
        EXPECT_EQ(S_OK, d.get_LastError(accessory, &value));
        return value;
    }
};

TEST_P(LaserAccessoryResults, ALaserResultSetsItsEntryAndTheAnalyzersWhileOneIsShown)
{
    const AnalyzerRow& row = GetParam();
    if (!row.cassette.empty()) answers_["19A3"] = Values16(row.cassette);
    CKavroQxDevice& d = Scripted();
    KeepPage(d, row.byte8);
    d.StoreAccessoryResult(qxs::kAccessoryResultLaserShutter, 7);
    EXPECT_EQ(LastError(d, qxs::kAccessoryLaserShutter), 7);
    EXPECT_EQ(LastError(d, qxs::kAccessoryAOM), 0);
    EXPECT_EQ(LastError(d, qxs::kAccessoryAnalyzer), row.analyzer ? 7 : 0);
    d.StoreAccessoryResult(qxs::kAccessoryResultAom, 5);
    EXPECT_EQ(LastError(d, qxs::kAccessoryAOM), 5);
    EXPECT_EQ(LastError(d, qxs::kAccessoryLaserShutter), 7);
    EXPECT_EQ(LastError(d, qxs::kAccessoryAnalyzer), row.analyzer ? 5 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, LaserAccessoryResults,
    ::testing::Values(AnalyzerRow{"AnalyzerShown", 0x02, {0, 0, 1, 0, 0, 0}, true},
                      AnalyzerRow{"OnlyBitsZeroAndOneCount", 0x06, {1, 0, 0, 0, 0, 0}, true},
                      AnalyzerRow{"NoAnalyzerShown", 0x01, {0, 0, 1, 0, 0, 0}, false},
                      AnalyzerRow{"BitsThree", 0x03, {0, 0, 1, 0, 0, 0}, false},
                      AnalyzerRow{"NoCassettePosition", 0x02, {0, 0, 0, 0, 0, 0}, false},
                      AnalyzerRow{"CassetteReadFails", 0x02, {}, false}),
    [](const ::testing::TestParamInfo<AnalyzerRow>& info) { return std::string(info.param.name); });

}  // namespace
