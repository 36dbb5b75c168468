// The QM5R status page: its bytes, the ring behind GetEventData and the two laser threads.
#include "platform/kernel/event.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/wait.h"
#include "simulator/lasers/laser_units.h"
#include "tests/simulator/lasers/laser_fixture.h"

namespace {

// EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns a
// value.
Packet FetchPage(CCommandProcess& engine) {
    Packet page{};
    page[0] = 'Q';
    EXPECT_EQ(engine.ReadEventBlock(page.data()), 0);
    return page;
}

}  // namespace

TEST_F(LaserEngineTest, PageBytesFollowTheSettings) {
    // Starts from the loaded settings and clears what would put bits into the checked bytes, so
    // that each case shows the effect of its own change.
    QM5RLaserSettings base = Q();
    base.Controller = 1;
    base.DeviceType = 1;
    base.Interlock = 0;
    base.Installed = {};
    base.Tirf = {};
    for (AotfTimer& t : base.Timer) t.Running = 0;
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*change)(QM5RLaserSettings&);
        int byte;
        int expected;
    };
    // In byte 5, bit 0 means installed and the position sits one bit higher: position 1 gives 1 +
    // 2 = 3, position 2 gives 1 + 4 = 5, and movement sets bit 7. Each AOTF power takes two bytes,
    // high byte first, from byte 16 on, so AOTF3 is at 20 and 21, and 999 appears there as 03 E7.
    const Case cases[] = {
        {"analog", [](QM5RLaserSettings& q) { q.Controller = 2; }, 3, 1},
        {"USB", [](QM5RLaserSettings&) {}, 3, 0},
        {"device type", [](QM5RLaserSettings& q) { q.DeviceType = 2; }, 4, 2},
        {"no optical path", [](QM5RLaserSettings& q) { q.OpticalPath.PositionStatus = 2; }, 5, 0},
        {"optical path at 1", [](QM5RLaserSettings& q) { q.Installed.OpticalPath = 1, q.OpticalPath.PositionStatus = 1; }, 5, 3},
        {"optical path at 2", [](QM5RLaserSettings& q) { q.Installed.OpticalPath = 1, q.OpticalPath.PositionStatus = 2; }, 5, 5},
        {"optical path moving", [](QM5RLaserSettings& q) { q.Installed.OpticalPath = 1, q.OpticalPath.ActionStatus = 1; }, 5, 0x81},
        {"shutters installed", [](QM5RLaserSettings& q) { q.Installed.Shutter[0] = q.Installed.Shutter[5] = 1; }, 6, 0x21},
        {"open installed shutters only",
         [](QM5RLaserSettings& q) {
             // Status 0 is open. Shutter 1 is open and installed, shutter 2 is open but not
             // installed, and shutter 3 is installed but closed, which leaves bit 0.
             q.Installed.Shutter[0] = q.Installed.Shutter[2] = 1;
             q.Shutter[0].PositionStatus = q.Shutter[1].PositionStatus = 0;
             q.Shutter[2].PositionStatus = 1;
         },
         7, 0x01},
        {"an AOTF installed", [](QM5RLaserSettings& q) { q.Installed.Aotf[7] = 1; }, 8, 1},
        {"controller and interlock", [](QM5RLaserSettings& q) { q.Interlock = 1; }, 9, 0x11},
        {"TIRF", [](QM5RLaserSettings& q) { q.Tirf = {1, 3, 0, 1, 1, 1}; }, 12, 0x67},
        {"path count 9", [](QM5RLaserSettings& q) { q.Tirf.PathCount = 9; }, 12, 0x20},
        {"AOTF3 not installed", [](QM5RLaserSettings& q) { q.Aotf[2].PositionStatus = 999; }, 21, 0},
        {"AOTF3 high byte", [](QM5RLaserSettings& q) { q.Installed.Aotf[2] = 1, q.Aotf[2].PositionStatus = 999; }, 20, 0x03},
        {"AOTF3 low byte", [](QM5RLaserSettings& q) { q.Installed.Aotf[2] = 1, q.Aotf[2].PositionStatus = 999; }, 21, 0xE7},
        {"AOTF3 under analog control",
         [](QM5RLaserSettings& q) { q.Controller = 2, q.Installed.Aotf[2] = 1, q.Aotf[2].PositionStatus = 999; }, 21, 0},
        {"timers running", [](QM5RLaserSettings& q) { q.Timer[0].Running = q.Timer[7].Running = 1; }, 56, 0x81},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new copy for each case, so no change carries over to the next one.
        QM5RLaserSettings q = base;
        c.change(q);
        uint8_t page[64] = {};
        LaserStatusPage::Compose(q, page);
        EXPECT_EQ(page[0], 'Q');
        EXPECT_EQ(page[c.byte], c.expected);
    }
}

// A reader that fetches less often than pages are queued (the server folds its reports) gets
// the unit's current state, never a page left behind.
TEST_F(LaserEngineTest, AFetchHandsOutTheNewestPageThenItAgain) {
    LaserStatusPage& page = LaserUnitsOf(*engine).page;
    Q().Controller = 1;  // powers show under USB control
    // Queues three different pages without a fetch between them. Byte 17 is the low byte of the
    // first AOTF's power and so tells which page came out.
    for (int value = 1; value <= 3; ++value) {
        Q().Aotf[0].PositionStatus = value;
        page.Build(Q());
        ASSERT_TRUE(page.Generate());
    }
    // Generate compares the built page with the one it last queued, and the loop has already
    // queued the page with value 3.
    EXPECT_FALSE(page.Generate()) << "no change, no event";
    EXPECT_EQ(FetchPage(*engine)[17], 3);
    EXPECT_EQ(FetchPage(*engine)[17], 3) << "nothing new: the last page again";
    // Once something new is queued, the repeated page must give way to it.
    Q().Aotf[0].PositionStatus = 4;
    page.Build(Q());
    ASSERT_TRUE(page.Generate());
    EXPECT_EQ(FetchPage(*engine)[17], 4);
}

TEST_F(LaserEngineTest, AFullRingStillOffersTheFinalState) {
    LaserStatusPage& page = LaserUnitsOf(*engine).page;
    Q().Controller = 1;  // powers show under USB control
    // More pages than the ring holds, with no reader. The values stay below 256, so byte 17 alone
    // identifies a page.
    for (int value = 1; value <= 150; ++value) {
        Q().Aotf[0].PositionStatus = value;
        page.Build(Q());
        EXPECT_TRUE(page.Generate()) << "the event fires also for a dropped page";
    }
    EXPECT_EQ(FetchPage(*engine)[17], 100) << "the newest page the ring took";
    // No Build comes before this call. The page with value 150 was built but dropped, so it still
    // differs from the last page the ring took, and Generate offers it again now that the fetch
    // has made room.
    EXPECT_TRUE(page.Generate()) << "the final state is queued again";
    EXPECT_EQ(FetchPage(*engine)[17], 150);
}

TEST_F(LaserEngineTest, ThreadsRebuildWithinRangeAndSignalTwice) {
    data->Events.DataTime = 0;
    // The loop ends at the pause that finds none left, so 2 gives three recorded pauses and 0
    // gives one.
    seams.pausesLeft = 2;
    LaserStatusPageLoop(*engine);
    EXPECT_EQ(seams.pauses, (std::vector<DWORD>{1, 1, 1})) << "clamped, never a spin";

    // The upper end of the range: 70000 is cut to 60000. The pause log is cleared first so that it
    // holds this run alone.
    data->Events.DataTime = 70000;
    seams.pauses.clear();
    seams.pausesLeft = 0;
    LaserStatusPageLoop(*engine);
    EXPECT_EQ(seams.pauses, (std::vector<DWORD>{60000}));

    // A manual-reset event that starts unsignalled: it stays set after the loop has returned, so
    // the wait with a zero timeout below can still see it.
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    LaserUnitsOf(*engine).event = event;
    data->Events.DefaultTime = 32;
    seams.pauses.clear();
    seams.pausesLeft = 2;
    LaserEventGeneratorLoop(*engine);
    // The 10 lies between the two signals for one change; the 32 before and after it are the
    // normal period from DefaultTime.
    EXPECT_EQ(seams.pauses, (std::vector<DWORD>{32, 10, 32})) << "a change: signalled twice, 10 ms apart";
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(FetchPage(*engine)[0], 'Q');
    CloseHandle(event);
    // Cleared so that the laser units do not keep a handle that is already closed.
    LaserUnitsOf(*engine).event = nullptr;
}
