// What a failed registration entry point could not do, in words, for the codes such entry
// points return; a code the system has a text for gets that text.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace kp::regsvr {

// "" when there are no words for `hr`.
std::string RegistrationFailureText(HRESULT hr, bool unregister);

}  // namespace kp::regsvr
