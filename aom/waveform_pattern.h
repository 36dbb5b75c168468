// The sample patterns played by the output task: DAC codes laid out line by line, pixel by
// pixel, with one sample per channel of the pattern at each pixel.
#pragma once

#include <cstdint>
#include <vector>

namespace fotelyn {

// Samples the object's buffer holds (64 MiB).
inline constexpr int64_t kSampleBufferSize = 33554432;

// One channel of a waveform pattern.
struct WaveformChannel {
    int16_t off = 0;    // pixel off: the background power
    int16_t on = 0;     // pixel on: the normal power
    int16_t blank = 0;  // 0 %
    int32_t shift = 0;  // pixels the line moves right (negative: left)
    int32_t rowStride = 0;
    const std::vector<int16_t>* bitmap = nullptr;  // on where the low byte is 1
};

// Fills sizeX x sizeY x channels.size() samples: each line y shows bitmap row y - verticalShift
// (blank where there is none), moved by the channel's shift, its last sample blank; with
// `bidirectional` every even line is mirrored, its last sample staying. Elements beyond a
// channel's bitmap count as off. The caller checks that the pattern fits `buffer`.
void BuildWaveformPattern(int16_t* buffer, int32_t sizeX, int32_t sizeY, int32_t verticalShift, bool bidirectional,
                          const std::vector<WaveformChannel>& channels);

// One channel of a line pattern: its level on every sample, blank at each line's end.
struct LineChannel {
    int16_t on = 0;
    int16_t blank = 0;
};

void BuildLinePattern(int16_t* buffer, int32_t sizeX, int32_t sizeY, const std::vector<LineChannel>& channels);

}  // namespace fotelyn
