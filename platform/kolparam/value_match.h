// How the enumeration list decides that a value is one of its items.
#pragma once

#include "platform/com/automation/variant.h"

namespace kp::kolparam {

// True when `candidate`, converted to the type of `item`, holds the same value: numbers by
// value, texts by their characters (null and empty alike), interfaces by identity of the
// pointer. A candidate that does not convert never matches.
bool ValueMatches(const VARIANT& candidate, const VARIANT& item);

}  // namespace kp::kolparam
