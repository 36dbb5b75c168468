// What the turret accessories read from the controller and the server: the range reply of
// "28<code>" and the value and tick of their status texts.
#pragma once

#include <optional>
#include <string>

#include "platform/base/types.h"

namespace kavroqx {

// "lower,upper,x,resolution": the lower bound counts only when a comma follows it, the upper
// only when a second comma follows, the resolution is the text after the third comma.
struct RangeReply {
    std::optional<LONG> lower;
    std::optional<LONG> upper;
    std::optional<LONG> resolution;
};
RangeReply ReadRangeReply(const std::string& reply);

// The number in the last character of a status text (0 when it is no digit).
LONG StatusTextValue(const std::string& text);

// The tick of a "... %010d %d" status text: the number its last 12 characters begin with.
int32_t StatusTextTick12(const std::string& text);

}  // namespace kavroqx
