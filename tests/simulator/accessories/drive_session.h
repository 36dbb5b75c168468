// Scripted packet sessions with the engine on a fake clock, for the drive, micrometer and
// camera port commands: every error index answers a code of its own, so a reply tells which
// check refused the request.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "tests/simulator/engine/engine_fixture.h"

class DriveSession : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        for (int i = 0; i < kErrorCodeRows; ++i) {
            data->ErrorCodes[i].Code = static_cast<uint16_t>(0x0100 + i);
        }
        InstallationStatus& in = data->Installed;
        in.Objectives = 1;
        in.ZDrive = in.XDrive = in.YDrive = in.MicroMeter = in.DSC1 = in.DSC2 = 1;
        data->Device.LimitFlag = 1;
        for (int s = 1; s <= 9; ++s) {
            data->Speed[s] = 1000;
        }
        for (PrecisionRange& p : data->Precision) {
            p = {0, 0};
        }
    }

    // Every reply queued so far, each read once it is due; the clock is put back afterwards.
    // A drive move's final reply finds the drive stopped, so a test that looks at a running
    // motion sends its move and drains the replies later.
    std::vector<Packet> Drain() {
        const uint64_t sent = seams.now;
        seams.now = sent + (uint64_t{1} << 32);
        std::vector<Packet> replies;
        for (int i = 0; i < 4; ++i) {
            Packet reply;
            EXPECT_EQ(Receive(reply), 0);
            if (Word(reply, 8) == 0 && reply[10] == 0 && reply[11] == 1) {
                break;  // the empty-queue packet
            }
            EXPECT_EQ(Word(reply, 62), CheckWord(reply));
            replies.push_back(reply);
        }
        seams.now = sent;
        EXPECT_FALSE(replies.empty());
        return replies;
    }
    // Sends a request and returns every reply it produced.
    std::vector<Packet> Exchange(const Packet& request) {
        Send(request);
        return Drain();
    }
    Packet Call(const Packet& request) {
        std::vector<Packet> replies = Exchange(request);
        return replies.empty() ? Packet{} : replies.back();
    }

    // The error index a reply names, or -1 for a normal reply.
    static int ErrorIndex(const Packet& reply) {
        if ((reply[10] >> 6) != 3) {
            return -1;
        }
        EXPECT_EQ(Word(reply, 8), 2);
        return Word(reply, 14) - 0x0100;
    }
    // Normal reply with `length` payload bytes.
    static void ExpectDone(const Packet& reply, uint16_t length = 0) {
        EXPECT_EQ(reply[10] >> 6, 1) << "error index " << Word(reply, 14) - 0x0100;
        EXPECT_EQ(Word(reply, 8), length);
    }

    // The reply to `request` is due exactly `ms` after it was sent: not a millisecond earlier.
    void ExpectDueAfter(const Packet& request, int64_t ms) {
        Send(request);
        const uint64_t sent = seams.now;
        Packet reply;
        seams.now = sent + static_cast<uint64_t>(ms) - 1;
        EXPECT_EQ(Receive(reply), 1) << "due before " << ms << " ms";
        seams.now = sent + static_cast<uint64_t>(ms);
        EXPECT_EQ(Receive(reply), 0);
        EXPECT_EQ(reply[10] >> 6, 1);
        seams.now = sent;
    }

    // Runs the motion timer until every drive has stopped (bounded).
    void RunMotion() {
        for (int i = 0; i < 100000; ++i) {
            if (engine->Axis(kAxisX).command == 0 && engine->Axis(kAxisY).command == 0 &&
                engine->Axis(kAxisZ).command == 0) {
                return;
            }
            seams.now += 50;
            engine->MotionCycle();
        }
        ADD_FAILURE() << "the drives never stopped";
    }

    static Packet Move(uint8_t command, uint8_t unit, int32_t value, uint16_t speed, uint16_t precision) {
        const auto v = static_cast<uint32_t>(value);
        return Request(command, unit, {static_cast<uint16_t>(v >> 16), static_cast<uint16_t>(v), speed, precision});
    }
    static Packet Pair(uint8_t command, uint8_t unit, int32_t first, int32_t second) {
        const auto a = static_cast<uint32_t>(first);
        const auto b = static_cast<uint32_t>(second);
        return Request(command, unit,
                       {static_cast<uint16_t>(a >> 16), static_cast<uint16_t>(a), static_cast<uint16_t>(b >> 16),
                        static_cast<uint16_t>(b)});
    }
};
