/*
 * Parses controller range replies and the tail of status texts, without keeping any state.
 */
#include "client/accessories/turret_replies.h"

#include <cstdlib>

#include "platform/text/c_numbers.h"

namespace kavroqx {

namespace {

LONG Number(const std::string& text) { return LONG(kp::text::ReadCLong(text, 10)); }

}  // namespace

// Stops at the first missing comma, leaving later members empty: "0,400" sets only lower, while
// "0,400,1,2" gives 0, 400 and 2.
RangeReply ReadRangeReply(const std::string& reply)
{
    RangeReply range;
    const size_t first = reply.find(',');
    if (first == std::string::npos) return range;
    range.lower = Number(reply.substr(0, first));
    const size_t second = reply.find(',', first + 1);
    if (second == std::string::npos) return range;
    range.upper = Number(reply.substr(first + 1, second - first - 1));
    const size_t third = reply.find(',', second + 1);
    if (third == std::string::npos) return range;
    range.resolution = Number(reply.substr(third + 1));
    return range;
}

LONG StatusTextValue(const std::string& text)
{
    if (text.empty()) return 0;
    const char last = text.back();
    return last >= '0' && last <= '9' ? LONG(last - '0') : 0;
}

// A text shorter than 12 characters is read whole. Going through uint32_t keeps the bits of large
// ticks: 4294967295 becomes -1.
int32_t StatusTextTick12(const std::string& text)
{
    const std::string tail = text.size() > 12 ? text.substr(text.size() - 12) : text;
    return int32_t(uint32_t(kp::text::ReadCUnsigned(tail, 10)));
}

}  // namespace kavroqx
