/*
 * Reads a decimal integer under one of several rules that differ in the leading space they skip,
 * the signs they take and what happens to a number that is too large. ReadDecimal picks the
 * template instance for the rule. Digits gather in an unsigned magnitude, and the sign is applied
 * at the end. Text without digits gives 0.
 */
#include "platform/text/decimal_number.h"

#include <cstdint>

#include "platform/text/characters.h"

namespace kp::text {

namespace {

constexpr uint64_t kInt32Bound = uint64_t(INT32_MAX) + 1;  // past it the saturated answer stays
constexpr uint64_t kInt64Bound = uint64_t(INT64_MAX) + 1;
// Digits stop counting once the magnitude reaches this, so it stays below 10 * 2^40 and cannot
// overflow.
constexpr uint64_t kPacketFieldStop = uint64_t(1) << 40;

constexpr bool Saturates32(NumberRule rule)
{
    return rule == NumberRule::Language || rule == NumberRule::Setting || rule == NumberRule::Bare32;
}

// One body per rule, so the rule's tests are settled when it compiles (the codec reads every
// argument of every command through it).
template <NumberRule rule>
int64_t ReadDecimalBy(std::string_view text)
{
    const size_t n = text.size();
    size_t i = 0;
    if constexpr (rule == NumberRule::Language || rule == NumberRule::CLong)
        while (i < n && IsSpace(text[i])) ++i;
    else if constexpr (rule == NumberRule::Wide || rule == NumberRule::Setting)
        while (i < n && IsBlank(text[i])) ++i;
    bool negative = false;
    // Wide takes a '+' and then a '-', so "+-5" is -5; under the other rules the second sign ends
    // the number and gives 0.
    if constexpr (rule == NumberRule::Wide) {
        if (i < n && text[i] == '+') ++i;
        if (i < n && text[i] == '-') {
            negative = true;
            ++i;
        }
    } else if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i++] == '-';
    }
    // Wide: the largest magnitude that still fits.
    const uint64_t wideLimit = negative ? kInt64Bound : uint64_t(INT64_MAX);
    uint64_t magnitude = 0;
    for (; i < n && IsDecimalDigit(text[i]); ++i) {
        if constexpr (rule == NumberRule::PacketField)
            if (magnitude >= kPacketFieldStop) break;
        const auto digit = uint64_t(text[i] - '0');
        // Wide answers 0 for a number out of range instead of saturating.
        if (rule == NumberRule::Wide && magnitude > (wideLimit - digit) / 10) return 0;
        // 922337203685477580 still takes an 8, giving 2^63, but a 9 clamps; once clamped, each
        // further digit lands here again.
        if (rule == NumberRule::CLong && magnitude > (kInt64Bound - digit) / 10) {
            magnitude = kInt64Bound;
            continue;
        }
        magnitude = magnitude * 10 + digit;
        // Clamping after each digit keeps the next product small, however many digits follow.
        if (Saturates32(rule) && magnitude > kInt32Bound) magnitude = kInt32Bound;
    }
    if (Saturates32(rule)) {
        // The bound is 2^31, one more than INT32_MAX, so the negative side reaches INT32_MIN.
        if (negative) return -int64_t(magnitude);
        return magnitude > uint64_t(INT32_MAX) ? INT32_MAX : int64_t(magnitude);
    }
    if (rule == NumberRule::CLong && !negative && magnitude > uint64_t(INT64_MAX)) return INT64_MAX;
    if (!negative) return int64_t(magnitude);
    // 2^63 has no positive int64_t, so it cannot be converted and then negated.
    return magnitude == kInt64Bound ? INT64_MIN : -int64_t(magnitude);
}

}  // namespace

int64_t ReadDecimal(std::string_view text, NumberRule rule)
{
    switch (rule) {
    case NumberRule::Language: return ReadDecimalBy<NumberRule::Language>(text);
    case NumberRule::Wide: return ReadDecimalBy<NumberRule::Wide>(text);
    case NumberRule::PacketField: return ReadDecimalBy<NumberRule::PacketField>(text);
    case NumberRule::Setting: return ReadDecimalBy<NumberRule::Setting>(text);
    case NumberRule::CLong: return ReadDecimalBy<NumberRule::CLong>(text);
    case NumberRule::Bare32: return ReadDecimalBy<NumberRule::Bare32>(text);
    }
    return 0;
}

// Saturates at 64 bits, then keeps the low 32: "4294967297" gives 1, and a number past INT64_MAX
// gives -1.
int ReadCInt(std::string_view text) { return int(uint32_t(uint64_t(ReadDecimal(text, NumberRule::CLong)))); }

}  // namespace kp::text
