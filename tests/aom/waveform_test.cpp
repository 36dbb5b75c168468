// Waveform and line patterns on the output task: the samples, the trigger and clock routing,
// and the refusals that keep every read inside the bitmaps and the sample buffer.
#include <gtest/gtest.h>

#include "aom/waveform_pattern.h"
#include "platform/com/automation/safearray.h"
#include "platform/devices/daq/daqmx.h"
#include "tests/aom/fotelyn_fixture.h"

namespace {

using kp::testing::FotelynTest;
using kp::testing::ShortArray;
using Samples = std::vector<int16_t>;

// A 4 x 2 checkerboard stored line by line: 1 0 1 0, then 0 1 0 1. A 1 plays the channel's on
// level and a 0 its off level. With the default levels of 50 and 100 these come out as 0 and 2047,
// which keeps both apart from the blank code -2048.
const Samples kChecker = {1, 0, 1, 0, 0, 1, 0, 1};

class FotelynWaveformTest : public FotelynTest {
protected:
    // One PCI-6713, initialised, both shifts 0.
    CComPtr<INiCardControl> Board()
    {
        CComPtr<INiCardControl> card = CreateWithBoards({"PCI-6713"});
        EXPECT_EQ(S_OK, card->Initialize(1, 5.0));
        EXPECT_EQ(S_OK, card->put_HorizontalShift(1, 0));
        EXPECT_EQ(S_OK, card->put_VerticalShift(1, 0));
        return card;
    }
    HRESULT AddChecker(INiCardControl* card, LONG chan, double off = 50, double on = 100)
    {
        ShortArray bitmap(kChecker);
        return card->AddWFM(1, chan, bitmap.Variant(), 8, 4, 2, 10.0, off, on);
    }
};

TEST_F(FotelynWaveformTest, CheckerboardWithShiftsAndDirections)
{
    struct Row {
        const char* name;
        LONG vertical;
        LONG horizontal;
        BOOL bidirectional;
        Samples samples;
    };
    const Row rows[] = {
        {"plain", 0, 0, FALSE, {2047, 0, 2047, -2048, 0, 2047, 0, -2048}},
        {"vertical -1", -1, 0, FALSE, {0, 2047, 0, -2048, -2048, -2048, -2048, -2048}},
        {"shift 1", 0, 1, FALSE, {-2048, 2047, 0, -2048, -2048, 0, 2047, -2048}},
        {"shift -1", 0, -1, FALSE, {0, 2047, 0, -2048, 2047, 0, 2047, -2048}},
        {"bidirectional", 0, 0, TRUE, {-2048, 2047, 0, -2048, 0, 2047, 0, -2048}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh fake per row has seen only that row's calls. The card lives inside the loop
        // body, so it is released before the next row replaces the fake.
        fake_ = std::make_unique<kp::testing::FakeDaqDriver>();
        CComPtr<INiCardControl> card = Board();
        ASSERT_EQ(S_OK, card->put_VerticalShift(1, row.vertical));
        ASSERT_EQ(S_OK, card->put_HorizontalShift(1, row.horizontal));
        ASSERT_EQ(S_OK, AddChecker(card, 1));
        ASSERT_EQ(S_OK, card->StartWFM(1, row.bidirectional));
        EXPECT_EQ(row.samples, LastPattern());
    }
}

TEST_F(FotelynWaveformTest, StartRoutesFrameLineAndPixelSignals)
{
    CComPtr<INiCardControl> card = Board();
    ASSERT_EQ(S_OK, AddChecker(card, 1));
    // The second pass repeats every check after the AddSignal that ends the first, which shows
    // that a route added by hand leaves the waveform's own clock source in place.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        const size_t first = fake_->Calls().size();
        ASSERT_EQ(S_OK, card->StartWFM(1, FALSE));
        auto all = fake_->Calls();
        std::vector<FakeDaqCall> calls(all.begin() + ptrdiff_t(first), all.end());
        auto find = [&](const std::string& f, size_t nth = 0) {
            for (const FakeDaqCall& c : calls) {
                // The countdown runs only when the name matches, because && skips it otherwise, so
                // nth counts matches: 1 means the second call of that function.
                if (c.function == f && nth-- == 0) return c;
            }
            ADD_FAILURE() << "no call " << f;
            return FakeDaqCall{};
        };
        FakeDaqCall channel = find("DAQmxCreateAOVoltageChan");
        EXPECT_EQ((std::vector<std::string>{"Dev1/ao0", "ch0", ""}), channel.texts);
        EXPECT_EQ((std::vector<double>{-10, 10, 10348}), channel.numbers);
        FakeDaqCall trigger = find("DAQmxCfgDigEdgeStartTrig");
        EXPECT_EQ((std::vector<std::string>{"/Dev1/PFI0"}), trigger.texts);
        EXPECT_EQ((std::vector<double>{10280}), trigger.numbers);
        FakeDaqCall clock = find("DAQmxCfgSampClkTiming");
        EXPECT_EQ((std::vector<std::string>{"/Dev1/PFI7"}), clock.texts);
        EXPECT_EQ((std::vector<double>{250000.0, 10280, 10178, 8}), clock.numbers);
        EXPECT_EQ((std::vector<double>{kp::daq::DAQmx_PauseTrig_Type, 10152}),
                  find("DAQmxSetTrigAttribute", 0).numbers);
        EXPECT_EQ((std::vector<std::string>{"/Dev1/PFI1"}), find("DAQmxSetTrigAttribute", 1).texts);
        EXPECT_EQ((std::vector<double>{kp::daq::DAQmx_DigLvl_PauseTrig_When, 10192}),
                  find("DAQmxSetTrigAttribute", 2).numbers);
        FakeDaqCall write = find("DAQmxWriteBinaryI16");
        // Eight samples per channel, no automatic start, a 10 second timeout, data grouped by
        // scan. With the automatic start off, the task runs only from the DAQmxStartTask checked
        // next.
        EXPECT_EQ((std::vector<double>{8, 0, 10.0, 1}), write.numbers);
        EXPECT_EQ("DAQmxStartTask", calls.back().function);
        ASSERT_EQ(S_OK, card->StopWFM(1));
        // A route of its own does not replace the pixel clock.
        ASSERT_EQ(S_OK, card->AddSignal(1, ND_OUT_UPDATE, ND_INTERNAL_TIMER, ND_LOW_TO_HIGH));
    }
}

TEST_F(FotelynWaveformTest, ChannelsPlayInAscendingOrder)
{
    CComPtr<INiCardControl> card = Board();
    ASSERT_EQ(S_OK, AddChecker(card, 2, 0, 100));
    ASSERT_EQ(S_OK, AddChecker(card, 1, 50, 100));
    ASSERT_EQ(S_OK, card->StartWFM(1, FALSE));
    auto channels = fake_->Calls("DAQmxCreateAOVoltageChan");
    // Eight channels have been created before the start, so indexes 8 and 9 belong to the output
    // task. The size check has to be fatal because the lines below index into the vector.
    ASSERT_GE(channels.size(), 10u);
    EXPECT_EQ("Dev1/ao0", channels[8].texts[0]);
    EXPECT_EQ("Dev1/ao1", channels[9].texts[0]);
    // Samples come in pairs, channel 1 before channel 2 although channel 2 was added first. The
    // second pair is an off pixel: channel 1 plays its 50 as 0, channel 2 its 0 as -2048.
    EXPECT_EQ((Samples{2047, 2047, 0, -2048, 2047, 2047, -2048, -2048, 0, -2048, 2047, 2047, 0, -2048, -2048, -2048}),
              LastPattern());
}

// A waveform smaller than the first one's sizes reads nothing beyond its own bitmap.
TEST_F(FotelynWaveformTest, WaveformsOfDifferentSizes)
{
    CComPtr<INiCardControl> card = Board();
    ASSERT_EQ(S_OK, AddChecker(card, 1));
    ShortArray small({1, 1});
    ASSERT_EQ(S_OK, card->AddWFM(1, 2, small.Variant(), 2, 2, 1, 10.0, 50, 100));
    ASSERT_EQ(S_OK, card->StartWFM(1, FALSE));
    EXPECT_EQ((Samples{2047, 2047, 0, 2047, 2047, 0, -2048, -2048, 0, 0, 2047, 0, 0, 0, -2048, -2048}), LastPattern());
}

TEST_F(FotelynWaveformTest, AddWFMRefusals)
{
    CComPtr<INiCardControl> card = Board();
    ShortArray good(kChecker);
    ShortArray shortBitmap({1, 0, 1, 0, 0, 1, 0});
    ShortArray longs(kChecker, VT_I4);
    VARIANT byRef{};
    SAFEARRAY* array = good.Variant().parray;
    byRef.vt = VARTYPE(VT_BYREF | VT_ARRAY | VT_I2);
    byRef.pparray = &array;
    struct Row {
        const char* name;
        LONG d, chan;
        VARIANT* bitmap;
        LONG bits, x, y;
        double pixel, off, on;
        HRESULT hr;
    };
    // Each row spoils one argument of a call that would otherwise succeed; width 0 also passes a
    // count of 0, so the count check cannot be the one that answers. The count of 9 fails because
    // 4 x 2 is 8, and the short array has 7 elements for a count of 8.
    const Row rows[] = {
        {"device", 2, 1, &good.Variant(), 8, 4, 2, 10, 50, 100, HRESULT(0x80041101u)},
        {"channel", 1, 9, &good.Variant(), 8, 4, 2, 10, 50, 100, HRESULT(0x80041102u)},
        {"off level", 1, 1, &good.Variant(), 8, 4, 2, 10, 101, 100, HRESULT(0x80041103u)},
        {"on level", 1, 1, &good.Variant(), 8, 4, 2, 10, 50, -1, HRESULT(0x80041103u)},
        {"width 0", 1, 1, &good.Variant(), 0, 0, 2, 10, 50, 100, HRESULT(0x80041103u)},
        {"height -1", 1, 1, &good.Variant(), 8, 4, -1, 10, 50, 100, HRESULT(0x80041103u)},
        {"pixel time 0", 1, 1, &good.Variant(), 8, 4, 2, 0, 50, 100, HRESULT(0x80041103u)},
        {"bit count above the pixels", 1, 1, &good.Variant(), 9, 4, 2, 10, 50, 100, HRESULT(0x80041103u)},
        {"negative bit count", 1, 1, &good.Variant(), -4, 4, 2, 10, 50, 100, HRESULT(0x80041103u)},
        {"32-bit elements", 1, 1, &longs.Variant(), 8, 4, 2, 10, 50, 100, HRESULT(0x80041104u)},
        {"array by reference", 1, 1, &byRef, 8, 4, 2, 10, 50, 100, HRESULT(0x80041104u)},
        {"array too short", 1, 1, &shortBitmap.Variant(), 8, 4, 2, 10, 50, 100, HRESULT(0x80041104u)},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.hr,
                  card->AddWFM(row.d, row.chan, *row.bitmap, row.bits, row.x, row.y, row.pixel, row.off, row.on))
            << row.name;
    }
    // Works only if no refused call above has occupied channel 1. An occupied channel gets the
    // same code as one out of range, while removing from an empty channel succeeds.
    ASSERT_EQ(S_OK, card->AddWFM(1, 1, good.Variant(), 8, 4, 2, 10, 50, 100));
    EXPECT_EQ(HRESULT(0x80041102u), card->AddWFM(1, 1, good.Variant(), 8, 4, 2, 10, 50, 100));
    ASSERT_EQ(S_OK, card->RemoveWFM(1, 1));
    ASSERT_EQ(S_OK, card->RemoveWFM(1, 1));
    ASSERT_EQ(S_OK, card->AddWFM(1, 1, good.Variant(), 8, 4, 2, 10, 50, 100));
    ASSERT_EQ(S_OK, card->StartWFM(1, FALSE));
    EXPECT_EQ(HRESULT(0x80041107u), card->AddWFM(1, 2, good.Variant(), 8, 4, 2, 10, 50, 100));
    EXPECT_EQ(HRESULT(0x80041107u), card->RemoveWFM(1, 1));
    EXPECT_EQ((std::vector<std::string>{"RemoveWFM", "80041107", "1"}), Events().back().strings);
    ASSERT_EQ(S_OK, card->StopWFM(1));
    EXPECT_EQ(S_OK, card->RemoveWFM(1, 1));
}

TEST_F(FotelynWaveformTest, PatternBeyondTheSampleBufferIsRefused)
{
    CComPtr<INiCardControl> card = Board();
    // 2049 x 2048 pixels on 8 channels: 8192 samples more than the buffer holds.
    ShortArray large(Samples(size_t(2049) * 2048, 1));
    // Channel 1 sets the frame for the others, so a single dot on each of channels 2 to 8 is
    // enough to ask for 2049 x 2048 x 8 = 33,570,816 samples.
    ASSERT_EQ(S_OK, card->AddWFM(1, 1, large.Variant(), 2049 * 2048, 2049, 2048, 10.0, 0, 100));
    ShortArray dot({1});
    for (LONG chan = 2; chan <= 8; ++chan) ASSERT_EQ(S_OK, card->AddWFM(1, chan, dot.Variant(), 1, 1, 1, 10.0, 0, 100));
    EXPECT_EQ(HRESULT(0x80049104u), card->StartWFM(1, FALSE));
    EXPECT_EQ("WFM creation error.", ErrorDescription());
    EXPECT_EQ((std::vector<std::string>{"StartWFM", "80049104", "-1"}), Events().back().strings);
    EXPECT_TRUE(fake_->Calls("DAQmxCfgSampClkTiming").empty());
    // Nothing runs: the set of waveforms can still change.
    EXPECT_EQ(S_OK, card->RemoveWFM(1, 8));
}

TEST_F(FotelynWaveformTest, StartingTwiceWithoutStopIsRefusedByTheDriver)
{
    CComPtr<INiCardControl> card = Board();
    ASSERT_EQ(S_OK, AddChecker(card, 1));
    ASSERT_EQ(S_OK, card->StartWFM(1, FALSE));
    // The first pattern is still running. The refused start leaves the card usable: one StopWFM is
    // enough for the next start to succeed, and a StopWFM with nothing running is accepted.
    EXPECT_EQ(HRESULT(0x80049108u), card->StartWFM(1, FALSE));
    EXPECT_EQ("StartWFM or Start(_DAQStartWFMMinMax)", Events().back().strings.at(0));
    ASSERT_EQ(S_OK, card->StopWFM(1));
    ASSERT_EQ(S_OK, card->StartWFM(1, FALSE));
    EXPECT_EQ(S_OK, card->StopWFM(1));
    EXPECT_EQ(S_OK, card->StopWFM(1));
}

TEST_F(FotelynWaveformTest, WriteVoltageWhileRunningChangesTheNextStart)
{
    CComPtr<INiCardControl> card = Board();
    ASSERT_EQ(S_OK, AddChecker(card, 1));
    ASSERT_EQ(S_OK, card->StartWFM(1, FALSE));
    const int writes = WriteCount();
    // A background level written during play reaches no output at once: the write count and the
    // pattern stay as they were. Channel 2 has no waveform, so its write is refused.
    ASSERT_EQ(S_OK, card->WriteVoltage(1, 1, TYPE_BGPOWER, 20));
    EXPECT_EQ(HRESULT(0x80049102u), card->WriteVoltage(1, 2, TYPE_NORMALPOWER, 20));
    EXPECT_EQ(writes, WriteCount());
    EXPECT_EQ((Samples{2047, 0, 2047, -2048, 0, 2047, 0, -2048}), LastPattern());
    ASSERT_EQ(S_OK, card->StopWFM(1));
    ASSERT_EQ(S_OK, card->StartWFM(1, FALSE));
    // Off pixels now play 20 percent: a fifth of the way from -2048 to 2047 is -2048 + 819 =
    // -1229. On pixels keep 2047.
    EXPECT_EQ((Samples{2047, -1229, 2047, -2048, -1229, 2047, -1229, -2048}), LastPattern());
    // A changed shift applies at the next start as well.
    ASSERT_EQ(S_OK, card->StopWFM(1));
    ASSERT_EQ(S_OK, card->put_HorizontalShift(1, 1));
    ASSERT_EQ(S_OK, card->StartWFM(1, FALSE));
    EXPECT_EQ((Samples{-2048, 2047, -1229, -2048, -2048, -1229, 2047, -2048}), LastPattern());
}

TEST_F(FotelynWaveformTest, DemoStopClearsTheOutputTask)
{
    CComPtr<INiCardControl> card = Create();
    ShortArray bitmap(kChecker);
    // Device 0 is the demo device, used here without a board or a call to Initialize. StopWFM has
    // to clear the task that the start opened, with no DAQmxStopTask and no write.
    ASSERT_EQ(S_OK, card->AddWFM(0, 1, bitmap.Variant(), 8, 4, 2, 10.0, 0, 100));
    ASSERT_EQ(S_OK, card->StartWFM(0, FALSE));
    EXPECT_EQ(1, fake_->OpenTasks());
    EXPECT_EQ(S_OK, card->StopWFM(0));
    EXPECT_EQ(0, fake_->OpenTasks());
    EXPECT_TRUE(fake_->Calls("DAQmxStopTask").empty());
    EXPECT_EQ(0, WriteCount());
}

TEST_F(FotelynWaveformTest, LineOutputHoldsLevelsAndBlanksLineEnds)
{
    CComPtr<INiCardControl> card = Board();
    EXPECT_EQ(HRESULT(0x80049104u), card->Start(1, FALSE, TRUE, 4, 2));
    ASSERT_EQ(S_OK, card->AddChannel(1, 2, 50));
    ASSERT_EQ(S_OK, card->AddChannel(1, 1, 100));
    EXPECT_EQ(HRESULT(0x80041103u), card->AddChannel(1, 1, 100.1));
    EXPECT_EQ(HRESULT(0x80049104u), card->Start(1, FALSE, TRUE, 0, 2));

    // Without blanking the levels are written once and nothing runs.
    ASSERT_EQ(S_OK, card->Start(1, FALSE, FALSE, 4, 2));
    EXPECT_EQ(2, WriteCount());
    // Channel 1 is written first and channel 2 last, whatever the order of the AddChannel calls:
    // the last code is the 0 of channel 2's 50 percent.
    EXPECT_EQ(0, LastWrittenCode());
    ASSERT_EQ(S_OK, AddChecker(card, 3));
    ASSERT_EQ(S_OK, card->RemoveWFM(1, 3));

    ASSERT_EQ(S_OK, card->Start(1, FALSE, TRUE, 4, 2));
    EXPECT_EQ((Samples{2047, 0, 2047, 0, 2047, 0, -2048, -2048, 2047, 0, 2047, 0, 2047, 0, -2048, -2048}),
              LastPattern());
    EXPECT_EQ(8, fake_->Calls("DAQmxCfgSampClkTiming").back().numbers.at(3));
    // While it runs, background levels are ignored and normal levels wait for the next start.
    const int writes = WriteCount();
    EXPECT_EQ(S_OK, card->WriteVoltage(1, 1, TYPE_BGPOWER, 10));
    EXPECT_EQ(S_OK, card->WriteVoltage(1, 1, TYPE_NORMALPOWER, 20));
    EXPECT_EQ(HRESULT(0x80049102u), card->WriteVoltage(1, 3, TYPE_NORMALPOWER, 20));
    EXPECT_EQ(writes, WriteCount());
    ASSERT_EQ(S_OK, card->Stop(1));
    ASSERT_EQ(S_OK, card->Start(1, FALSE, TRUE, 2, 1));
    // Channel 1 shows the normal level 20 as -1229; the background level 10 has left no trace. A 2
    // x 1 frame has one pixel at the levels and one blank end.
    EXPECT_EQ((Samples{-1229, 0, -2048, -2048}), LastPattern());
    ASSERT_EQ(S_OK, card->Stop(1));
    EXPECT_EQ(8, fake_->OpenTasks());  // the output task is gone, the static ones stay
}

// The pattern builder on its own: line ends, mirrored lines and rows beyond a bitmap.
TEST(WaveformPattern, MirroredEvenLinesKeepTheirBlankEnd)
{
    const Samples bitmap = {1, 1, 0, 0, 0, 0, 1, 1};
    fotelyn::WaveformChannel ch{0, 1, -1, 0, 4, &bitmap};
    Samples buffer(8);
    fotelyn::BuildWaveformPattern(buffer.data(), 4, 2, 0, true, {ch});
    EXPECT_EQ((Samples{-1, 0, 1, -1, 0, 0, 1, -1}), buffer);
    fotelyn::BuildWaveformPattern(buffer.data(), 4, 2, 1, false, {ch});
    EXPECT_EQ((Samples{-1, -1, -1, -1, 1, 1, 0, -1}), buffer);
}

}  // namespace
