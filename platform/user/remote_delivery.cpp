#include "platform/user/remote_delivery.h"

#include "platform/base/errors.h"
#include "platform/user/local_send.h"
#include "platform/user/messages.h"
#include "platform/user/remote_message.h"
#include "platform/user/window_table.h"

namespace kp::user {

std::vector<uint8_t> ServeRemoteMessage(std::span<const uint8_t> payload)
{
    RemoteMessage m;
    RemoteReply reply;
    if (!DecodeRemoteMessage(payload, m)) {
        reply.lastError = ERROR_INVALID_PARAMETER;
        return EncodeRemoteReply(reply);
    }
    if (!CrossesProcesses(m.message)) {
        reply.lastError = ERROR_ACCESS_DENIED;
        return EncodeRemoteReply(reply);
    }
    LPARAM lParam = LPARAM(m.lParam);
    if (m.kind == RemoteMessage::kText) lParam = reinterpret_cast<LPARAM>(m.text.c_str());
    else if (m.kind == RemoteMessage::kNullText) lParam = 0;
    LRESULT result = 0;
    // The text arrives as UTF-8 and is converted to the window's charset on the way in.
    switch (SendLocal(HandleOf(m.hwnd), m.message, WPARAM(m.wParam), lParam, Charset::Ansi, m.flags & SMTO_ABORTIFHUNG,
                      INFINITE, result)) {
    case Sent::Done: reply.result = int64_t(result); break;
    case Sent::Gone: reply.lastError = ERROR_INVALID_WINDOW_HANDLE; break;
    case Sent::TimedOut: reply.lastError = ERROR_TIMEOUT; break;
    }
    return EncodeRemoteReply(reply);
}

}  // namespace kp::user
