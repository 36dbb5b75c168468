/*
 * Runs ReportError over a table of sources, codes and detail texts and compares the returned
 * HRESULT, the error text passed by reference and the COM error object left on the thread. A row
 * may first plant the shipped message file; without it the text falls back to the string table
 * below or to nothing. Expected texts come from that same shipped file, so rewording a message
 * needs no change here.
 */
#include "server/errors/error_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "framework/errors/error_codes.h"
#include "platform/base/bstr.h"
#include "platform/base/text.h"
#include "platform/com/automation/error_info.h"
#include "platform/module/resource_tables.h"
#include "platform/testing/sandbox.h"

#define KP_TEN_CHARS "0123456789"
// Macros rather than constants, because only adjacent literals join at compile time; three of
// these make the 300-character entry.
#define KP_HUNDRED_CHARS KP_TEN_CHARS KP_TEN_CHARS KP_TEN_CHARS KP_TEN_CHARS KP_TEN_CHARS \
    KP_TEN_CHARS KP_TEN_CHARS KP_TEN_CHARS KP_TEN_CHARS KP_TEN_CHARS

// The program's own table: texts the message file lacks, and one longer than the first buffer.
KP_STRING_TABLE({1216, "Own table: no devices."}, {1501, KP_HUNDRED_CHARS KP_HUNDRED_CHARS KP_HUNDRED_CHARS});

namespace {

using qxs::Internal;

// The internal form that goes in. It comes out as 0xE01104B6, whose low word is 1206, unless a
// controller number in the detail selects another code.
constexpr HRESULT kDevice = Internal(QXS_ERROR_DEVICE);

// copy_file without an overwrite option throws if the target exists, so this works once per
// install directory. Rows with messageFile false need the file absent, so no copy may survive from
// an earlier row.
void PlantMessageFile()
{
    namespace fs = std::filesystem;
    fs::create_directories(kp::testing::Sandbox::InstallBinDir());
    fs::copy_file(QXS_MESSAGE_FILE, kp::testing::Sandbox::InstallBinDir() + "/KolDeviceMsg.msg");
}

// Reads the shipped file itself, not the planted copy, so it works before any test has run. The
// tab in the prefix makes the whole id match: 121 does not find 1210. A missing id or unreadable
// file gives an empty string.
std::string ShippedText(WORD id)
{
    std::ifstream in(QXS_MESSAGE_FILE);
    std::string line, prefix = std::to_string(id) + "\t";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    return {};
}

struct RichError {
    bool present = false;
    std::string description, source;
    GUID guid{};
};

// GetErrorInfo hands over the thread's error object and clears it, so a second call finds nothing.
// The caller owns the object and both strings, hence the Release and the two frees.
RichError TakeRichError()
{
    RichError r;
    IErrorInfo* info = nullptr;
    // With no error object the answer is S_FALSE, itself a success code, so the test is against
    // S_OK.
    if (GetErrorInfo(0, &info) != S_OK || !info) return r;
    r.present = true;
    BSTR text = nullptr;
    info->GetDescription(&text);
    r.description = kp::text::ToUtf8(text);
    SysFreeString(text);
    info->GetSource(&text);
    r.source = kp::text::ToUtf8(text);
    SysFreeString(text);
    info->GetGUID(&r.guid);
    info->Release();
    return r;
}

struct Row {
    const char* name;
    const qxs::ErrorSource* source;
    HRESULT code;
    const char* detail;
    bool messageFile;
    HRESULT expected;
    std::string description;  // also the error text afterwards
};

// Must stay above kRows: the rows copy it during start-up, and objects in one file are initialised
// in order of definition.
const std::string kBefore = "Not connected.";

// The low word of an expected code is its message id: detail "3" gives 0xE01104B7, 0x4B7 is 1207,
// so the text is "Device Error #3: " plus message 1207. Only a bare number gets that prefix; "5
// axis" still maps to 1212 but keeps its own words.
const Row kRows[] = {
    // Controller error numbers 1 to 7, and others.
    {"number 1", &qxs::kMicroscopeDeviceErrors, kDevice, "1", true, HRESULT(0xE01104BAu), "Device Error #1: " + ShippedText(1210)},
    {"number 2", &qxs::kMicroscopeDeviceErrors, kDevice, "2", true, HRESULT(0xE01104BBu), "Device Error #2: " + ShippedText(1211)},
    {"number 3", &qxs::kMicroscopeDeviceErrors, kDevice, "3", true, HRESULT(0xE01104B7u), "Device Error #3: " + ShippedText(1207)},
    {"number 4", &qxs::kMicroscopeDeviceErrors, kDevice, "4", true, HRESULT(0xE01104B4u), "Device Error #4: " + ShippedText(1204)},
    {"number 5", &qxs::kMicroscopeDeviceErrors, kDevice, "5", true, HRESULT(0xE01104BCu), "Device Error #5: " + ShippedText(1212)},
    {"number 6", &qxs::kMicroscopeDeviceErrors, kDevice, "6", true, HRESULT(0xE01104BDu), "Device Error #6: " + ShippedText(1213)},
    {"number 7", &qxs::kMicroscopeDeviceErrors, kDevice, "7", true, HRESULT(0xE01104BEu), "Device Error #7: " + ShippedText(1214)},
    {"number 9", &qxs::kMicroscopeDeviceErrors, kDevice, "9", true, HRESULT(0xE01104B6u), "Device Error #9: " + ShippedText(1206)},
    {"number 0", &qxs::kMicroscopeDeviceErrors, kDevice, "0", true, HRESULT(0xE01104B6u), "Device Error #0: " + ShippedText(1206)},
    {"number 3 without file", &qxs::kMicroscopeDeviceErrors, kDevice, "3", false, HRESULT(0xE01104B7u), "Device Error #3: "},
    {"laser device number 6", &qxs::kLaserDeviceErrors, kDevice, "6", true, HRESULT(0xE01104BDu), "Device Error #6: " + ShippedText(1213)},
    {"not a number: the detail", &qxs::kMicroscopeDeviceErrors, kDevice, "Lyra search failed", true, HRESULT(0xE01104B6u), "Lyra search failed"},
    {"number then text maps, detail kept", &qxs::kMicroscopeDeviceErrors, kDevice, "5 axis", true, HRESULT(0xE01104BCu), "5 axis"},
    {"collection: no controller numbers", &qxs::kLaserDevicesErrors, kDevice, "3", true, HRESULT(0xE01104B6u), "3"},
    // No detail: message file, else own table, else empty.
    {"no number, no file", &qxs::kMicroscopeDeviceErrors, kDevice, "", false, HRESULT(0xE01104B6u), ""},
    {"no number, file", &qxs::kLaserDeviceErrors, kDevice, "", true, HRESULT(0xE01104B6u), ShippedText(1206)},
    {"file text", &qxs::kMicroscopeDeviceErrors, Internal(QXS_ERROR_TRANSMITFAIL), "", true, HRESULT(0xE01104BFu), ShippedText(1215)},
    {"file before own table", &qxs::kMicroscopeDeviceErrors, Internal(QXS_ERROR_NODEVICES), "", true, HRESULT(0xE01104C0u), ShippedText(1216)},
    {"own table without file", &qxs::kMicroscopeDeviceErrors, Internal(QXS_ERROR_NODEVICES), "", false, HRESULT(0xE01104C0u), "Own table: no devices."},
    {"long own text", &qxs::kMicroscopeDeviceErrors, Internal(QXS_ERROR_CREATE_FILE), "", false, HRESULT(0xE01105DDu), KP_HUNDRED_CHARS KP_HUNDRED_CHARS KP_HUNDRED_CHARS},
    {"nothing anywhere", &qxs::kMicroscopeDeviceErrors, Internal(QXS_ERROR_DRIVER), "", false, HRESULT(0xE01104B1u), ""},
    // Detail text wins.
    {"detail before file", &qxs::kMicroscopeDeviceErrors, Internal(QXS_ERROR_TRANSMITFAIL), "port closed", true, HRESULT(0xE01104BFu), "port closed"},
    {"database code", &qxs::kLaserDevicesErrors, Internal(QXS_ERROR_DATABASEFULL), "", true, HRESULT(0xE0110516u), ShippedText(1302)},
    // Other codes pass through with the text held before.
    {"E_POINTER", &qxs::kMicroscopeDeviceErrors, E_POINTER, "ignored", true, E_POINTER, kBefore},
    {"E_INVALIDARG", &qxs::kLaserDevicesErrors, E_INVALIDARG, "", false, E_INVALIDARG, kBefore},
    {"above the internal range", &qxs::kMicroscopeDeviceErrors, HRESULT(0xF0000001u), "", true, HRESULT(0xF0000001u), kBefore},
    {"published code again", &qxs::kMicroscopeDeviceErrors, HRESULT(0xE01104B7u), "", true, HRESULT(0xE01104B7u), ShippedText(1207)},
};

// googletest finds this by argument lookup, so it must share Row's namespace; failures then show
// the row's name instead of raw bytes.
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

class ServerErrorsReport : public ::testing::TestWithParam<Row> {};

TEST_P(ServerErrorsReport, MapsTheCodeAndDescribesIt)
{
    const Row& r = GetParam();
    if (r.messageFile) PlantMessageFile();
    std::string errorText = kBefore;

    HRESULT result = qxs::ReportError(*r.source, r.code, r.detail, errorText);

    EXPECT_EQ(DWORD(result), DWORD(r.expected));
    EXPECT_EQ(errorText, r.description);
    RichError rich = TakeRichError();
    // Fatal, since the comparisons below mean nothing without an error object.
    ASSERT_TRUE(rich.present);
    EXPECT_EQ(rich.description, r.description);
    EXPECT_EQ(rich.source, r.source->progId);
    EXPECT_TRUE(rich.guid == r.source->iid);
}

INSTANTIATE_TEST_SUITE_P(Mapping, ServerErrorsReport, ::testing::ValuesIn(kRows),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so "5
                             // axis" would become "5_axis". Row names that differ only in
                             // punctuation would collide, and googletest rejects duplicates.
                             std::string name;
                             for (char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// Success must leave both outputs alone, even with a detail text given.
TEST(ServerErrorsReport, CodeZeroChangesNothingAndSetsNoErrorInfo)
{
    std::string errorText = kBefore;
    EXPECT_EQ(qxs::ReportError(qxs::kMicroscopeDeviceErrors, S_OK, "detail", errorText), S_OK);
    EXPECT_EQ(errorText, kBefore);
    EXPECT_FALSE(TakeRichError().present);
}

// Unlike "Not connected.", which the pass-through rows keep, "Connected." is emptied when a
// failure code arrives; the code itself still passes unchanged.
TEST(ServerErrorsReport, TheConnectedTextIsNotReportedAsAnError)
{
    std::string errorText = "Connected.";
    EXPECT_EQ(qxs::ReportError(qxs::kMicroscopeDeviceErrors, E_FAIL, "", errorText), E_FAIL);
    EXPECT_EQ(errorText, "");
    EXPECT_EQ(TakeRichError().description, "");
}

}  // namespace
