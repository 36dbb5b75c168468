// The shipped speed table: plausible travel times, and full travels of the drives at their
// default speed index ending when the table and the move profile say, exactly at the target.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/simulator/engine/engine_fixture.h"

namespace {

constexpr int32_t kShippedSpeeds[10] = {0, 10000, 7500, 5600, 4200, 3200, 2400, 1800, 1300, 1000};

// A move's time: steps x Unit / speed + 50 ms.
int64_t TravelMs(int64_t steps, int32_t unit, int32_t speed) { return steps * unit / speed + 50; }

class ShippedSpeeds : public EngineTest {
protected:
    // Sends a move at the drive's default speed and precision from `from` to `to`, checks the
    // reply is due exactly after the travel time and runs the motion timer at its shipped pace
    // until the drive stops; returns the ms from the request to the stop. The reply is read
    // last, since reading it ends the motion.
    uint64_t FullTravel(uint8_t unit, int32_t& position, int32_t driveUnit, int32_t speed, int32_t precision,
                        int32_t from, int32_t to) {
        position = from;
        const int64_t travel = TravelMs(std::llabs(static_cast<int64_t>(to) - from), driveUnit, data->Speed[speed]);
        const auto v = static_cast<uint32_t>(to);
        const uint64_t sent = seams.now;
        Send(Request(0x21, unit, {static_cast<uint16_t>(v >> 16), static_cast<uint16_t>(v),
                                  static_cast<uint16_t>(speed), static_cast<uint16_t>(precision)}));
        Packet reply;
        seams.now = sent + static_cast<uint64_t>(travel) - 1;
        EXPECT_EQ(Receive(reply), 1) << "answered before the travel ended";
        seams.now = sent;
        const auto interval = static_cast<uint64_t>(data->Moving.IntervalTime);
        const int axis = unit == 0xAB ? kAxisZ : unit == 0xAD ? kAxisX : kAxisY;
        for (int cycle = 0; cycle < 100000 && engine->Axis(axis).command != 0; ++cycle) {
            seams.now += interval;
            engine->MotionCycle();
        }
        EXPECT_EQ(engine->Axis(axis).command, 0) << "never stopped";
        const uint64_t took = seams.now - sent;
        seams.now = sent + static_cast<uint64_t>(travel);
        EXPECT_EQ(Receive(reply), 0);
        EXPECT_EQ(reply[10] >> 6, 1) << "a normal reply";
        return took;
    }
};

TEST_F(ShippedSpeeds, LoadWithoutPositioningNoiseAndEachSlowerIndexSlower) {
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(data->Speed[i], kShippedSpeeds[i]) << i;
        EXPECT_EQ(data->Precision[i].Lower, 0) << i;
        EXPECT_EQ(data->Precision[i].Upper, 0) << i;
    }
    for (int i = 2; i <= 9; ++i) {
        EXPECT_LT(data->Speed[i], data->Speed[i - 1]) << i;
    }
    EXPECT_EQ(data->Speed[1], 10 * data->Speed[9]);
    // Full travels at the fastest index: Z about a second, X and Y several seconds.
    EXPECT_EQ(TravelMs(data->ZDrive.Max - data->ZDrive.Min, data->ZDrive.Unit, data->Speed[1]), 1050);
    EXPECT_EQ(TravelMs(data->XDrive.Max - data->XDrive.Min, data->XDrive.Unit, data->Speed[1]), 11050);
    EXPECT_EQ(TravelMs(data->YDrive.Max - data->YDrive.Min, data->YDrive.Unit, data->Speed[1]), 7550);
}

TEST_F(ShippedSpeeds, FullTravelsAtTheDefaultIndexEndOnTimeAtTheTarget) {
    struct Case {
        uint8_t unit;
        int32_t* position;
        int32_t driveUnit, speed, precision, from, to;
    };
    const PositioningKeys& z = data->ZDrive;
    const PositioningKeys& x = data->XDrive;
    const PositioningKeys& y = data->YDrive;
    const Case cases[] = {
        {0xAB, &data->ZDrive.PositionStatus, z.Unit, data->ZDrive.Speed, data->ZDrive.Precision, z.Min, z.Max},
        {0xAD, &data->XDrive.PositionStatus, x.Unit, data->XDrive.Speed, data->XDrive.Precision, x.Min, x.Max},
        {0xAE, &data->YDrive.PositionStatus, y.Unit, data->YDrive.Speed, data->YDrive.Precision, y.Max, y.Min},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int{c.unit});
        ASSERT_GE(c.speed, 1);
        ASSERT_LE(c.speed, 9);
        const int64_t travel = TravelMs(std::llabs(static_cast<int64_t>(c.to) - c.from), c.driveUnit,
                                        data->Speed[c.speed]);
        const uint64_t took = FullTravel(c.unit, *c.position, c.driveUnit, c.speed, c.precision, c.from, c.to);
        // Seen at the first timer cycle after the travel, then the 50 ms settle.
        EXPECT_GE(took, static_cast<uint64_t>(travel));
        EXPECT_LE(took, static_cast<uint64_t>(travel + data->Moving.IntervalTime + 50));
        EXPECT_EQ(*c.position, c.to) << "stops exactly where it was sent";
    }
}

}  // namespace
