/*
 * Turns a failure code into text through the platform's message lookup.
 */
#include "server/process/failure_text.h"

#include "platform/module/format_message.h"

namespace qxs {

std::string SystemText(DWORD code) { return kp::SystemMessageText(code); }

}  // namespace qxs
