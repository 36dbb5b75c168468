// Seeded texts for comparing the toolkit with the copies it replaced: digits, signs, every kind
// of white space, commas, letters, zero and high bytes, long digit runs, the empty text.
#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace kp::text::testing {

inline constexpr size_t kRandomCases = 100000;

class RandomText {
public:
    explicit RandomText(uint64_t seed) : m_random(seed) {}

    std::string Next()
    {
        static const std::string kPieces[] = {"0", "1", "5", "9", "+", "-", " ", "\t", "\n", "\v", "\f", "\r", ",",
                                              "a", "x", "Z", std::string(1, '\0'), "\xA0", "\xFF", "0x",
                                              "f", "X", ".", "e", "E", "p", "inf", "nan"};
        std::string text;
        const int pieces = int(m_random() % 8);
        for (int i = 0; i < pieces; ++i) {
            if (m_random() % 5 == 0) {
                // A run of digits that may pass 2^31, 2^40 or 2^63.
                const int digits = 1 + int(m_random() % 24);
                text += char('1' + m_random() % 9);
                for (int d = 1; d < digits; ++d) text += char('0' + m_random() % 10);
            } else {
                text += kPieces[m_random() % std::size(kPieces)];
            }
        }
        return text;
    }

    uint64_t Bits() { return m_random(); }

private:
    std::mt19937_64 m_random;
};

}  // namespace kp::text::testing
