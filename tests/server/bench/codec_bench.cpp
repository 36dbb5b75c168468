// Figures of the packet codec: one command built and summed, one reply decoded.
#include <benchmark/benchmark.h>

#include <string>

#include "server/codec/packet_codec.h"

namespace {

// Times the full send path in the order the codec needs: header, command, check word.
void EncodeWithChecksum(benchmark::State& state, const char* command)
{
    qxs::PacketCodec codec;
    for (auto _ : state) {
        // Belongs inside the loop: it clears the packet, so no iteration encodes over the bytes of
        // the one before.
        codec.BuildPacketHeader(0, 1, 1);
        benchmark::DoNotOptimize(codec.EncodeCommand(command));
        codec.SetPacketChecksum();
        benchmark::DoNotOptimize(codec.CommandPacket().data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(EncodeWithChecksum, move_21A0, "21A0,123456,0,0");
BENCHMARK_CAPTURE(EncodeWithChecksum, setting_03E0, "03E0,5,PlanApo,1,2,3,4,Objective");
BENCHMARK_CAPTURE(EncodeWithChecksum, program_step_04EA, "04EA,1,3,10,FF,6,7,100");

// The command byte carries reply kind bits above its low six: 0x59 is code 19 with 0x40 added.
void Decode(benchmark::State& state, BYTE command, BYTE device)
{
    qxs::PacketCodec codec;
    qxs::Packet& reply = codec.ReplyPacket();
    // Letters A to Z, then from A again, leave no zero byte that would end a text field early.
    for (size_t i = 0; i < qxs::kPayloadSize; ++i) reply[qxs::kPayloadOffset + i] = BYTE(0x41 + i % 26);
    reply[qxs::kCommandOffset] = command;
    reply[qxs::kDeviceCodeOffset] = device;
    // Lives outside the loop, so its storage can be reused between iterations.
    std::string text;
    for (auto _ : state) {
        codec.DecodeReply(text);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(Decode, positions_19A0, BYTE(0x59), BYTE(0xA0));
BENCHMARK_CAPTURE(Decode, setting_09E0, BYTE(0x49), BYTE(0xE0));
BENCHMARK_CAPTURE(Decode, floats_28AB, BYTE(0x68), BYTE(0xAB));
BENCHMARK_CAPTURE(Decode, default_21_values, BYTE(0x45), BYTE(0xA0));

}  // namespace

BENCHMARK_MAIN();
