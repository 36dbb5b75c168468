/*
 * Builds interleaved sample buffers, the n channel samples of one pixel lying side by side, so
 * channel i of pixel x is at x * n + i within its line. The waveform builder writes channel by
 * channel, then mirrors whole pixels; the line builder needs only one level per channel. Both
 * return without touching the buffer when there are no channels or a size is below 1.
 */
#include "aom/waveform_pattern.h"

#include <algorithm>
#include <cstring>

namespace fotelyn {

namespace {

bool IsOn(const std::vector<int16_t>& bitmap, int64_t index)
{
    // Only the low byte is compared, so 0x0301 is on and 0x0003 is off.
    return index >= 0 && index < int64_t(bitmap.size()) && (bitmap[size_t(index)] & 0xFF) == 1;
}

}  // namespace

void BuildWaveformPattern(int16_t* buffer, int32_t sizeX, int32_t sizeY, int32_t verticalShift, bool bidirectional,
                          const std::vector<WaveformChannel>& channels)
{
    const size_t n = channels.size();
    if (n == 0 || sizeX < 1 || sizeY < 1) return;
    std::memset(buffer, 0, size_t(sizeX) * size_t(sizeY) * n * sizeof(int16_t));
    const int64_t v = verticalShift;
    for (size_t i = 0; i < n; ++i) {
        const WaveformChannel& ch = channels[i];
        const std::vector<int16_t>& bitmap = *ch.bitmap;
        for (int64_t y = 0; y < sizeY; ++y) {
            int16_t* line = buffer + size_t(y) * size_t(sizeX) * n + i;
            if (y < v || y >= sizeY + v) {
                for (int64_t x = 0; x < sizeX; ++x) line[size_t(x) * n] = ch.blank;
                continue;
            }
            const int64_t rowStart = (y - v) * int64_t(ch.rowStride);
            for (int64_t x = 0; x < sizeX; ++x) {
                // Element k of the row shows at pixel x = k + shift.
                int64_t k = x - int64_t(ch.shift);
                int16_t sample;
                // Tested before the bitmap is read, or a shifted line would pick up elements of
                // the neighbouring row: with shift 2, pixel 0 gives k = -2.
                if (k < 0 || k >= sizeX)
                    sample = ch.blank;
                else
                    sample = IsOn(bitmap, rowStart + k) ? ch.on : ch.off;
                line[size_t(x) * n] = sample;
            }
            line[size_t(sizeX - 1) * n] = ch.blank;
        }
    }
    if (!bidirectional) return;
    std::vector<int16_t> old(size_t(sizeX) * n);
    for (int64_t y = 0; y < sizeY; y += 2) {
        int16_t* line = buffer + size_t(y) * size_t(sizeX) * n;
        // The copy is needed because the line is overwritten while it is read backwards. Pixels a
        // b c 0 become 0 c b 0.
        std::copy(line, line + old.size(), old.begin());
        for (int64_t x = 0; x + 1 < sizeX; ++x) {
            std::copy_n(old.begin() + (sizeX - 1 - x) * int64_t(n), n, line + size_t(x) * n);
        }
    }
}

void BuildLinePattern(int16_t* buffer, int32_t sizeX, int32_t sizeY, const std::vector<LineChannel>& channels)
{
    const size_t n = channels.size();
    if (n == 0 || sizeX < 1 || sizeY < 1) return;
    for (int64_t y = 0; y < sizeY; ++y) {
        int16_t* line = buffer + size_t(y) * size_t(sizeX) * n;
        for (int64_t x = 0; x < sizeX; ++x) {
            for (size_t i = 0; i < n; ++i)
                line[size_t(x) * n + i] = x == sizeX - 1 ? channels[i].blank : channels[i].on;
        }
    }
}

}  // namespace fotelyn
