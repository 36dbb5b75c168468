// Channels prepared by Initialize, their code range from device data files and the reference
// voltage, and single values written to idle channels.
#include <gtest/gtest.h>

#include "platform/devices/daq/daqmx.h"
#include "tests/aom/fotelyn_fixture.h"

namespace {

using kp::testing::FotelynTest;
using kp::testing::WriteSandboxFile;
using namespace kp::daq;

// The temporary CComBSTR lives until the call has returned, which is as long as an input string
// has to last.
HRESULT SetEdd(INiCardControl* card, LONG d, LONG chan, const std::string& path)
{
    return card->SetEddFileName(d, chan, CComBSTR(path.c_str()));
}

TEST_F(FotelynTest, InitializePreparesEveryChannelOfTheBoard)
{
    CComPtr<INiCardControl> card = CreateWithBoards({"PCI-6713"});
    ASSERT_EQ(S_OK, card->Initialize(1, 5.0));
    auto channels = fake_->Calls("DAQmxCreateAOVoltageChan");
    ASSERT_EQ(8u, channels.size());
    EXPECT_EQ((std::vector<std::string>{"Dev1/ao0", "ch0", ""}), channels[0].texts);
    EXPECT_EQ((std::vector<double>{-10.0, 10.0, double(DAQmx_Val_Volts)}), channels[0].numbers);
    EXPECT_EQ("Dev1/ao7", channels[7].texts[0]);
    auto attributes = fake_->Calls("DAQmxSetChanAttribute");
    // Two attributes are set per channel, so in this list even indexes hold the reference source
    // and odd ones the value that goes with it.
    ASSERT_EQ(16u, attributes.size());
    EXPECT_EQ((std::vector<double>{306, 10200}), attributes[0].numbers);
    EXPECT_EQ((std::vector<double>{6194, 10.0}), attributes[1].numbers);
    EXPECT_EQ(8, fake_->OpenTasks());
    // Preparing the channels puts out no sample; the outputs stay as they are until a level is
    // written.
    EXPECT_EQ(0, WriteCount());

    // With a 2.5 V reference every channel uses the external reference.
    ASSERT_EQ(S_OK, card->Initialize(1, 2.5));
    attributes = fake_->Calls("DAQmxSetChanAttribute");
    ASSERT_EQ(32u, attributes.size());
    // Entries 0 to 15 come from the first Initialize. The second adds 16 to 31, whose even entries
    // now carry 10167, the external source, instead of 10200.
    for (size_t i = 16; i < 32; i += 2) EXPECT_EQ((std::vector<double>{306, 10167}), attributes[i].numbers);
    // Still eight: the second Initialize cleared the old tasks instead of adding to them.
    EXPECT_EQ(8, fake_->OpenTasks());
    double riseTime = 0;
    ASSERT_EQ(S_OK, card->GetRiseTime(1, 3, &riseTime));
    EXPECT_EQ(1.0, riseTime);
}

// 0 to 100 percent spans the codes -2048 to 2047. For example, 25 percent is -2048 + 0.25 * 4095 =
// -1024.25, expected as -1024, and 50 percent is -0.5, expected as 0.
TEST_F(FotelynTest, WriteVoltageMapsPercentOntoTheCodeRange)
{
    CComPtr<INiCardControl> card = CreateWithBoards({"PCI-6713"});
    ASSERT_EQ(S_OK, card->Initialize(1, 5.0));
    struct Row {
        double percent;
        int code;
    };
    for (const Row& row : {Row{50, 0}, Row{100, 2047}, Row{0, -2048}, Row{25, -1024}}) {
        ASSERT_EQ(S_OK, card->WriteVoltage(1, 1, TYPE_NORMALPOWER, row.percent));
        EXPECT_EQ(row.code, LastWrittenCode()) << row.percent;
    }
    // One sample, started automatically, grouped by channel, between a start and a stop.
    auto calls = fake_->Calls();
    ASSERT_GE(calls.size(), 3u);
    const FakeDaqCall& write = calls[calls.size() - 2];
    EXPECT_EQ("DAQmxStartTask", calls[calls.size() - 3].function);
    EXPECT_EQ((std::vector<double>{1, 1, 10.0, 0}), write.numbers);
    EXPECT_EQ("DAQmxStopTask", calls.back().function);

    // Taken before the refused values, so the comparison at the end covers the two range errors as
    // well as the background level.
    const int writes = WriteCount();
    EXPECT_EQ(HRESULT(0x80041103u), card->WriteVoltage(1, 1, TYPE_NORMALPOWER, 100.5));
    EXPECT_EQ(HRESULT(0x80041103u), card->WriteVoltage(1, 1, TYPE_NORMALPOWER, -0.1));
    // A background level with no waveform writes nothing.
    EXPECT_EQ(S_OK, card->WriteVoltage(1, 1, TYPE_BGPOWER, 10));
    EXPECT_EQ(writes, WriteCount());
}

// Device 0 goes through the same calls as a board: Initialize makes its eight tasks, but no
// channel is added to them and nothing is started or written. Callers can thus run without
// hardware.
TEST_F(FotelynTest, DemoDeviceAcceptsEverythingAndWritesNothing)
{
    CComPtr<INiCardControl> card = Create();
    ASSERT_EQ(S_OK, card->Initialize(0, 5.0));
    EXPECT_EQ(S_OK, card->WriteVoltage(0, 1, TYPE_NORMALPOWER, 50));
    EXPECT_EQ(8u, fake_->Calls("DAQmxCreateTask").size());
    EXPECT_TRUE(fake_->Calls("DAQmxCreateAOVoltageChan").empty());
    EXPECT_EQ(0, WriteCount());
    EXPECT_TRUE(fake_->Calls("DAQmxStartTask").empty());
}

TEST_F(FotelynTest, DeviceDataFilesSetTheCodeRange)
{
    // The codes expected for 0 and 100 percent under each file, and whether the channel ends up on
    // the external reference. A null edd leaves the channel without a file; an empty one stands
    // for a path that does not exist.
    struct Row {
        const char* name;
        const char* edd;  // null: no file named
        int low;
        int high;
        bool external;
    };
    // A limit of 1.0 gives 1.0 / 10 * 2048 = 204.8, so 205; with ExtRef=2.5 it gives 1.0 / 2.5 *
    // 2048 = 819.2, so 819. A missing file has the same effect as limits of 0 and 1.0. "0.5V"
    // counts as 0.5 and "abc" as 0, and the smaller of the two becomes the low end: 0 to 102. Huge
    // limits end at the outermost codes.
    const Row rows[] = {
        {"none", nullptr, -2048, 2047, false},
        {"limits", "[LIC]\nLowerLimit=0\nHigherLimit=1.0\n", 0, 205, false},
        {"missing file", "", 0, 205, false},
        {"external reference", "[LIC]\nExtRef=2.5\nLowerLimit=0\nHigherLimit=1.0\n", 0, 819, true},
        {"trailing text", "[LIC]\nLowerLimit=0.5V\nHigherLimit=abc\n", 0, 102, false},
        {"limits beyond any code", "[LIC]\nLowerLimit=-1e30\nHigherLimit=1e30\n", -2048, 2047, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new fake per row starts with no boards and an empty record. The card is local to the
        // loop body, so the last row's object is gone before its driver is replaced.
        fake_ = std::make_unique<kp::testing::FakeDaqDriver>();
        CComPtr<INiCardControl> card = CreateWithBoards({"PCI-6713"});
        ASSERT_EQ(S_OK, card->Initialize(1, 5.0));
        if (row.edd) {
            std::string path = *row.edd ? WriteSandboxFile("ch1.edd", row.edd) : "/no/such/ch1.edd";
            // Naming a file that does not exist still succeeds.
            ASSERT_EQ(S_OK, SetEdd(card, 1, 1, path));
            auto refs = fake_->Calls("DAQmxSetChanAttribute");
            ASSERT_GE(refs.size(), 2u);
            // Naming a file configures the channel again, which sets its two attributes last; the
            // reference source is the first of that pair.
            EXPECT_EQ(row.external ? 10167 : 10200, refs[refs.size() - 2].numbers.at(1));
        }
        ASSERT_EQ(S_OK, card->WriteVoltage(1, 1, TYPE_NORMALPOWER, 0));
        EXPECT_EQ(row.low, LastWrittenCode());
        ASSERT_EQ(S_OK, card->WriteVoltage(1, 1, TYPE_NORMALPOWER, 100));
        EXPECT_EQ(row.high, LastWrittenCode());
    }
}

// A new reference applies to the whole board: all eight channels get both attributes again, 16
// calls, and then their last level.
TEST_F(FotelynTest, ExternalVoltageReconfiguresEveryChannel)
{
    CComPtr<INiCardControl> card = CreateWithBoards({"PCI-6713"});
    ASSERT_EQ(S_OK, card->Initialize(1, 5.0));
    ASSERT_EQ(S_OK, card->WriteVoltage(1, 2, TYPE_NORMALPOWER, 100));
    EXPECT_EQ(HRESULT(0x80041103u), card->put_ExternalVoltage(1, 0.4));
    EXPECT_EQ(HRESULT(0x80041103u), card->put_ExternalVoltage(1, 10.01));
    // Counted after the two refused values, so the difference is the work of the accepted one.
    const size_t before = fake_->Calls("DAQmxSetChanAttribute").size();
    ASSERT_EQ(S_OK, card->put_ExternalVoltage(1, 10.0));
    auto refs = fake_->Calls("DAQmxSetChanAttribute");
    ASSERT_EQ(before + 16, refs.size());
    for (size_t i = before; i < refs.size(); i += 2) EXPECT_EQ(10167, refs[i].numbers.at(1));
    // Each channel is written again with its last percentage.
    EXPECT_EQ(2047, fake_->Calls("DAQmxWriteBinaryI16").at(WriteCount() - 7).samples.at(0));
    double v = 0;
    ASSERT_EQ(S_OK, card->get_ExternalVoltage(1, &v));
    EXPECT_EQ(10.0, v);
    // The same value again changes nothing.
    ASSERT_EQ(S_OK, card->put_ExternalVoltage(1, 10.0));
    EXPECT_EQ(refs.size(), fake_->Calls("DAQmxSetChanAttribute").size());
}

// The rise time passes through as a double without rounding to whole units, and a refused value
// leaves the earlier 0.05 in place.
TEST_F(FotelynTest, RiseTimeIsKeptWithItsFraction)
{
    CComPtr<INiCardControl> card = CreateWithBoards({"PCI-6713"});
    ASSERT_EQ(S_OK, card->SetRiseTime(1, 1, 0.05));
    double v = 0;
    ASSERT_EQ(S_OK, card->GetRiseTime(1, 1, &v));
    EXPECT_EQ(0.05, v);
    EXPECT_EQ(HRESULT(0x80041103u), card->SetRiseTime(1, 1, 100.5));
    EXPECT_EQ(HRESULT(0x80041103u), card->SetRiseTime(1, 1, -1));
    ASSERT_EQ(S_OK, card->GetRiseTime(1, 1, &v));
    EXPECT_EQ(0.05, v);
}

// Boards of different kinds each keep their own kind's parameters.
TEST_F(FotelynTest, BoardsOfTwoKindsEachWriteTheirOwnCodes)
{
    CComPtr<INiCardControl> card = CreateWithBoards({"PCI-6713", "PCI-6711"});
    ASSERT_EQ(S_OK, card->Initialize(1, 5.0));
    ASSERT_EQ(S_OK, card->Initialize(2, 5.0));
    auto channels = fake_->Calls("DAQmxCreateAOVoltageChan");
    // Eight channels for the first board and four for the second, so index 11 is the last channel
    // of Dev2.
    ASSERT_EQ(12u, channels.size());
    EXPECT_EQ("Dev1/ao7", channels[7].texts[0]);
    EXPECT_EQ("Dev2/ao3", channels[11].texts[0]);
    // Channel 5 exists on device 1 but not on this board: the limit comes from the kind of the
    // addressed device.
    EXPECT_EQ(HRESULT(0x80041102u), card->WriteVoltage(2, 5, TYPE_NORMALPOWER, 10));

    // Both boards get the same file and the same reference, so the different codes, 205 and 819,
    // can come just from the parameters of each board's kind.
    std::string edd = WriteSandboxFile("limits.edd", "[LIC]\nLowerLimit=0\nHigherLimit=1.0\n");
    ASSERT_EQ(S_OK, SetEdd(card, 1, 1, edd));
    ASSERT_EQ(S_OK, SetEdd(card, 2, 1, edd));
    ASSERT_EQ(S_OK, card->WriteVoltage(1, 1, TYPE_NORMALPOWER, 100));
    EXPECT_EQ(205, LastWrittenCode());
    ASSERT_EQ(S_OK, card->WriteVoltage(2, 1, TYPE_NORMALPOWER, 100));
    EXPECT_EQ(819, LastWrittenCode());
    double riseTime = 0;
    ASSERT_EQ(S_OK, card->SetRiseTime(2, 4, 0.5));
    ASSERT_EQ(S_OK, card->Initialize(2, 5.0));
    ASSERT_EQ(S_OK, card->GetRiseTime(2, 4, &riseTime));
    // Initialize discards the 0.5 set before. Channel 4 of device 2 has no data file and returns
    // to 1.0, while channel 1 of device 1, which has one, reads 5.0 below.
    EXPECT_EQ(1.0, riseTime);
    ASSERT_EQ(S_OK, card->Initialize(1, 5.0));
    ASSERT_EQ(S_OK, card->GetRiseTime(1, 1, &riseTime));
    EXPECT_EQ(5.0, riseTime);
}

// A failed write is reported and returned; the stored levels still change.
TEST_F(FotelynTest, FailedWriteReturnsItsError)
{
    CComPtr<INiCardControl> card = CreateWithBoards({"PCI-6713"});
    // Without Initialize the channel has no task, so the write fails before it reaches the
    // driver's write function. That is why the write made to fail below is still number 1.
    EXPECT_EQ(HRESULT(0x80049103u), card->WriteVoltage(1, 1, TYPE_NORMALPOWER, 50));
    EXPECT_EQ("The specified voltage was not able to be set up.", ErrorDescription());
    ASSERT_EQ(1u, Events().size());
    EXPECT_EQ((std::vector<std::string>{"WriteVoltage", "80049103"}), Events()[0].strings);

    ASSERT_EQ(S_OK, card->Initialize(1, 5.0));
    ASSERT_EQ(S_OK, card->AddChannel(1, 1, 10));
    fake_->FailCall("DAQmxWriteBinaryI16", 1, -200560, "Wait until done did not indicate done.");
    EXPECT_EQ(HRESULT(0x80049103u), card->WriteVoltage(1, 1, TYPE_NORMALPOWER, 100));
    LONG code = 0;
    CComBSTR text;
    ASSERT_EQ(S_OK, card->GetDAQLastError(&code, &text));
    EXPECT_EQ(-200560, code);
    EXPECT_EQ("Wait until done did not indicate done.", kp::text::ToUtf8(text.m_str));
    // The task is stopped after the failed write, and the level took the new value: a line
    // start writes it.
    EXPECT_EQ("DAQmxStopTask", fake_->Calls().back().function);
    ASSERT_EQ(S_OK, card->Start(1, FALSE, FALSE, 4, 2));
    // 2047 is the code for 100 percent, the level whose write failed, and not the one for the 10
    // given to AddChannel.
    EXPECT_EQ(2047, LastWrittenCode());

    // Reconfigurations report theirs the same way.
    fake_->FailCall("DAQmxCreateAOVoltageChan", 9, -200170, "Physical channel does not exist.");
    std::string edd = WriteSandboxFile("limits.edd", "[LIC]\nHigherLimit=1.0\n");
    events_->clear();
    EXPECT_EQ(HRESULT(0x80049103u), SetEdd(card, 1, 1, edd));
    ASSERT_FALSE(Events().empty());
    // The event names the internal step that failed, not the member the client called.
    EXPECT_EQ("Configure", Events()[0].strings.at(0));
}

// Every member that ends in a write returns the failed write's code, and keeps its effect.
TEST_F(FotelynTest, FailedWritesAreReturnedByEveryMember)
{
    CComPtr<INiCardControl> card = CreateWithBoards({"PCI-6713"});
    ASSERT_EQ(S_OK, card->Initialize(1, 5.0));
    ASSERT_EQ(S_OK, card->AddChannel(1, 1, 40));
    fake_->FailCall("DAQmxWriteBinaryI16", 1, -200560, "Write failed.");
    EXPECT_EQ(HRESULT(0x80049103u), card->WriteVoltage(1, 1, TYPE_NORMALPOWER, 20));
    // The stored level changed with the failed write: the line pattern shows it.
    ASSERT_EQ(S_OK, card->Start(1, FALSE, TRUE, 2, 1));
    // 20 percent is -2048 + 0.2 * 4095 = -1229. The 40 given to AddChannel would have shown as
    // -410.
    EXPECT_EQ((std::vector<int16_t>{-1229, -2048}), LastPattern());
    ASSERT_EQ(S_OK, card->Stop(1));

    // Write 1 failed above and the line pattern was write 2, so the failures start at 3. They run
    // to 40 to cover all the members below, of which put_ExternalVoltage alone writes eight
    // channels.
    for (int nth = 3; nth <= 40; ++nth) fake_->FailCall("DAQmxWriteBinaryI16", nth, -200560, "Write failed.");
    std::string edd = WriteSandboxFile("limits.edd", "[LIC]\nLowerLimit=0\nHigherLimit=1.0\n");
    std::string cal = WriteSandboxFile("ch.cal", "0.0,0\n0.5,40\n1.0,100\n");
    EXPECT_EQ(HRESULT(0x80049103u), card->Start(1, FALSE, FALSE, 4, 2));
    EXPECT_EQ(HRESULT(0x80049103u), SetEdd(card, 1, 1, edd));
    EXPECT_EQ(HRESULT(0x80049103u), card->SetCalFileName(1, 1, 0, TRUE, CComBSTR(cal.c_str())));
    EXPECT_EQ(HRESULT(0x80049103u), card->put_ExternalVoltage(1, 2.0));
    // Whichever member led to the write, its event is reported under the name WriteVoltage.
    for (const kp::eventlog::Record& e : Events()) EXPECT_EQ("WriteVoltage", e.strings.at(0));
    double reference = 0;
    ASSERT_EQ(S_OK, card->get_ExternalVoltage(1, &reference));
    // The new reference is kept although writing the channels failed.
    EXPECT_EQ(2.0, reference);
}

// An Initialize that stops part-way leaves no cleared task behind.
TEST_F(FotelynTest, InitializeFailingPartWayKeepsNoClearedTask)
{
    CComPtr<INiCardControl> card = CreateWithBoards({"PCI-6713"});
    ASSERT_EQ(S_OK, card->Initialize(1, 5.0));
    // Eight calls belong to the first Initialize, so number 12 is channel 4 of the second one.
    fake_->FailCall("DAQmxCreateAOVoltageChan", 12, -200170, "Physical channel does not exist.");
    EXPECT_EQ(HRESULT(0x80049103u), card->Initialize(1, 5.0));
    EXPECT_EQ((std::vector<std::string>{"Initialize", "80049103"}), Events().back().strings);
    // Channels 1 to 4 lost their tasks (the new ones were cleared again); 5 to 8 keep theirs.
    EXPECT_EQ(4, fake_->OpenTasks());
    for (LONG chan = 1; chan <= 4; ++chan)
        EXPECT_EQ(HRESULT(0x80049103u), card->WriteVoltage(1, chan, TYPE_NORMALPOWER, 100));
    EXPECT_EQ(S_OK, card->WriteVoltage(1, 5, TYPE_NORMALPOWER, 100));
    EXPECT_EQ(2047, LastWrittenCode());
    for (const FakeDaqCall& c : fake_->Calls()) {
        // -200088 is the status the fake records when a call uses a task that has been cleared.
        EXPECT_NE(-200088, c.status) << c.function << " used a cleared task";
    }
    // Initialize again restores every channel.
    ASSERT_EQ(S_OK, card->Initialize(1, 5.0));
    EXPECT_EQ(8, fake_->OpenTasks());
    EXPECT_EQ(S_OK, card->WriteVoltage(1, 1, TYPE_NORMALPOWER, 100));
}

}  // namespace
