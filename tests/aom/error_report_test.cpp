// Every failure: its HRESULT, the error information, one Application event (while EventLog is
// on) and, for driver failures, the driver's status and text for GetDAQLastError.
#include <gtest/gtest.h>

#include "platform/devices/daq/daqmx.h"
#include "platform/registry/registry.h"
#include "tests/aom/fotelyn_fixture.h"

namespace {

using kp::testing::FotelynTest;

// Follows one refused call through its outlets: the return value, the thread's error information
// and the event log. With one board the valid numbers are 0 and 1, so device 5 does not exist.
TEST_F(FotelynTest, InvalidDeviceIsReportedOnceInTheEventLog)
{
    CComPtr<INiCardControl> card = CreateWithBoards({"PCI-6713"});
    BOOL enabled = FALSE;
    ASSERT_EQ(S_OK, card->get_EventLog(&enabled));
    // Compared with FALSE rather than TRUE, since any nonzero BOOL means true.
    EXPECT_NE(FALSE, enabled);

    EXPECT_EQ(HRESULT(0x80041101u), card->put_FrameSync(5, 1));
    std::string source;
    EXPECT_EQ("The specified device does not exist.", ErrorDescription(&source));
    EXPECT_EQ("FotelynSDK.NiCardContro.1", source);
    ASSERT_EQ(1u, Events().size());
    // A reference into the captured vector: it must not be used once another event has been added,
    // as the vector may move its elements.
    const kp::eventlog::Record& e = Events()[0];
    EXPECT_EQ("Fotelyn", e.source);
    EXPECT_EQ(EVENTLOG_ERROR_TYPE, e.type);
    EXPECT_EQ(0, e.category);
    EXPECT_EQ(0x80000006u, e.id);
    EXPECT_EQ((std::vector<std::string>{"put_FrameSync", "80041101", "5"}), e.strings);
    // The library registered itself as the source, so the text comes from its message table.
    EXPECT_NE(std::string::npos, e.text.find("The specified device 5 does not exist.")) << e.text;

    // Switching the log off silences just the event. The HRESULT and the description are still
    // delivered, and the count stays at the one event from before.
    ASSERT_EQ(S_OK, card->put_EventLog(FALSE));
    EXPECT_EQ(HRESULT(0x80041101u), card->put_FrameSync(5, 1));
    EXPECT_EQ("The specified device does not exist.", ErrorDescription());
    EXPECT_EQ(1u, Events().size());
}

TEST_F(FotelynTest, EventSourceKeyNamesTheLibrary)
{
    CComPtr<INiCardControl> card = CreateWithBoards({"PCI-6713"});
    EXPECT_EQ(HRESULT(0x80041103u), card->put_ExternalVoltage(1, 0.4));
    ASSERT_EQ(1u, Events().size());
    // The strings are the member name and the HRESULT; unlike the invalid device above, a range
    // error carries no third string.
    EXPECT_EQ(2u, Events()[0].strings.size());  // no insert
    HKEY key = nullptr;
    ASSERT_EQ(
        0, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Fotelyn", 0,
                         KEY_READ, &key));
    // The buffer is zeroed and its size given as one byte less, so the text stays terminated even
    // if the stored value has no final zero.
    char path[1024] = {};
    DWORD size = sizeof path - 1, type = 0;
    EXPECT_EQ(0, RegQueryValueExA(key, "EventMessageFile", nullptr, &type, reinterpret_cast<BYTE*>(path), &size));
    EXPECT_EQ(REG_EXPAND_SZ, type);
    EXPECT_EQ(kp::testing::FotelynLibraryPath(), path);
    DWORD types = 0;
    // Set again because the previous query overwrote size with the length of the path.
    size = sizeof types;
    EXPECT_EQ(0, RegQueryValueExA(key, "TypesSupported", nullptr, &type, reinterpret_cast<BYTE*>(&types), &size));
    // 7 is the sum of the error (1), warning (2) and information (4) event types.
    EXPECT_EQ(7u, types);
    RegCloseKey(key);
}

TEST_F(FotelynTest, DriverFailuresReachGetDAQLastError)
{
    CComPtr<INiCardControl> card = CreateWithBoards({"PCI-6713"});
    // Starts at 1 so that the 0 expected before any driver failure must have been written by the
    // call.
    LONG code = 1;
    CComBSTR text;
    ASSERT_EQ(S_OK, card->GetDAQLastError(&code, &text));
    EXPECT_EQ(0, code);
    EXPECT_EQ("", kp::text::ToUtf8(text.m_str));

    ASSERT_EQ(S_OK, card->Initialize(1, 5.0));
    kp::testing::ShortArray bitmap({1, 0, 1, 0});
    ASSERT_EQ(S_OK, card->AddWFM(1, 1, bitmap.Variant(), 4, 4, 1, 10.0, 0, 100));
    // Makes the first call of this function fail with the given status and text. Everything up to
    // StartWFM has already succeeded, so the failure falls inside that member.
    fake_->FailCall("DAQmxCfgSampClkTiming", 1, -200077, "Requested value is not a supported value.");
    events_->clear();
    // The member returns the library's general driver code; the driver's own status, -200077, is
    // available through GetDAQLastError.
    EXPECT_EQ(HRESULT(0x80049108u), card->StartWFM(1, FALSE));
    EXPECT_EQ("The error occurred with the NI-DAQmx driver.", ErrorDescription());
    // Frees the string from the first query, because the next one stores a new pointer through
    // &text.
    text.Empty();
    ASSERT_EQ(S_OK, card->GetDAQLastError(&code, &text));
    EXPECT_EQ(-200077, code);
    EXPECT_EQ("Requested value is not a supported value.", kp::text::ToUtf8(text.m_str));
    ASSERT_EQ(1u, Events().size());
    EXPECT_EQ(0xC000000Eu, Events()[0].id);
    // The first string names both the member and the driver function that failed, and the third is
    // the driver's text, which also appears in the formatted message.
    EXPECT_EQ((std::vector<std::string>{"StartWFM or Start(DAQmxCfgSampClkTiming)", "80049108",
                                        "Requested value is not a supported value."}),
              Events()[0].strings);
    EXPECT_NE(std::string::npos, Events()[0].text.find("Message:[Requested value is not a supported value.]"));
}

// A driver without one of the functions: that call fails and says which function is missing.
TEST_F(FotelynTest, MissingDriverFunctionFailsItsCall)
{
    // The fake must be replaced before CreateWithBoards, which adds the boards to whichever fake
    // is current.
    fake_ = std::make_unique<kp::testing::FakeDaqDriver>("libfakedaqmx_partial.so");
    CComPtr<INiCardControl> card = CreateWithBoards({"PCI-6713"});
    ASSERT_EQ(S_OK, card->Initialize(1, 5.0));
    kp::testing::ShortArray bitmap({1, 0, 1, 0});
    ASSERT_EQ(S_OK, card->AddWFM(1, 1, bitmap.Variant(), 4, 4, 1, 10.0, 0, 100));
    // Creation, Initialize and AddWFM all succeed with this driver: the gap shows up when the
    // missing function is needed, not at load time. The status then comes from the library itself,
    // as kFunctionMissing.
    EXPECT_EQ(HRESULT(0x80049108u), card->StartWFM(1, FALSE));
    LONG code = 0;
    CComBSTR text;
    ASSERT_EQ(S_OK, card->GetDAQLastError(&code, &text));
    EXPECT_EQ(kp::daq::kFunctionMissing, code);
    EXPECT_EQ("The driver library does not export DAQmxCfgDigEdgeStartTrig.", kp::text::ToUtf8(text.m_str));
}

}  // namespace
