#include "platform/user/remote_send.h"

#include <unistd.h>

#include <chrono>
#include <cstring>

#include "platform/base/errors.h"
#include "platform/base/text.h"
#include "platform/kernel/wait.h"
#include "platform/user/message_queue.h"
#include "platform/user/remote_message.h"

namespace kp::user {

namespace {

// The text of WM_SETTEXT as UTF-8; false when it is above the bound (read no further than that).
bool TextOf(LPARAM lParam, Charset from, std::string& out)
{
    if (from == Charset::Ansi) {
        const char* s = reinterpret_cast<const char*>(lParam);
        size_t n = strnlen(s, kMaxRemoteText + 1);
        if (n > kMaxRemoteText) return false;
        out.assign(s, n);
        return true;
    }
    const char16_t* s = reinterpret_cast<const char16_t*>(lParam);
    size_t n = 0;
    // Every UTF-16 unit gives at least one UTF-8 byte.
    while (n <= kMaxRemoteText && s[n]) ++n;
    if (n > kMaxRemoteText) return false;
    out = text::ToUtf8(std::u16string_view(s, n));
    return out.size() <= kMaxRemoteText;
}

bool Fail(DWORD error, LRESULT& result)
{
    result = 0;
    SetLastError(error);
    return false;
}

}  // namespace

bool FindForeignWindow(HWND hwnd, ForeignWindow& out)
{
    WindowOwner owner;
    if (!SharedWindowTable::Get().Lookup(HandleValue(hwnd), owner) || owner.pid == getpid()) return false;
    std::shared_ptr<rpc::Connection> c = rpc::FindConnection(owner.pid);
    // The connection must be to the very process that owns the window, not one that reused its pid.
    if (!c || !c->IsOpen() || c->PeerStartTime() != owner.startTime) return false;
    out.owner = owner;
    out.connection = std::move(c);
    return true;
}

bool SendToForeign(const ForeignWindow& target, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, Charset from,
                   UINT flags, DWORD timeoutMs, LRESULT& result)
{
    result = 0;
    if (!CrossesProcesses(message)) return Fail(ERROR_ACCESS_DENIED, result);
    RemoteMessage m;
    m.hwnd = HandleValue(hwnd);
    m.message = message;
    m.wParam = uint64_t(wParam);
    m.flags = flags & SMTO_ABORTIFHUNG;
    if (message == WM_SETTEXT) {
        m.kind = lParam ? RemoteMessage::kText : RemoteMessage::kNullText;
        if (lParam && !TextOf(lParam, from, m.text)) return Fail(ERROR_INVALID_PARAMETER, result);
    } else {
        m.lParam = uint64_t(lParam);
    }
    std::shared_ptr<rpc::PendingReply> pending = target.connection->Request(rpc::FrameType::WinMsg, EncodeRemoteMessage(m));
    if (!pending) return Fail(ERROR_INVALID_WINDOW_HANDLE, result);

    std::shared_ptr<Queue> own = OwnQueue();
    {
        std::lock_guard<std::mutex> lock(Lock());
        own->BeginWaiting();  // a thread waiting for a reply still serves sends: it is not hung
    }
    const bool serve = (flags & SMTO_BLOCK) == 0;
    const bool bounded = timeoutMs != INFINITE;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(bounded ? timeoutMs : 0);
    bool timedOut = false;
    for (;;) {
        if (serve) RunSentMessages(*own);
        if (pending->Done()) break;
        DWORD left = INFINITE;
        if (bounded) {
            auto now = std::chrono::steady_clock::now();
            left = now >= deadline ? 0
                                   : DWORD(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1);
        }
        DWORD r = left == 0 ? WAIT_TIMEOUT : kern::WaitAny(0, nullptr, left, [&] {
            if (pending->Done()) return true;
            if (!serve) return false;
            std::lock_guard<std::mutex> lock(Lock());
            return own->HasSent();
        });
        if (r == WAIT_TIMEOUT) {
            timedOut = !pending->Done();
            break;
        }
    }
    {
        std::lock_guard<std::mutex> lock(Lock());
        own->EndWaiting();
    }
    // A reply that comes after the time-out is dropped with `pending`.
    if (timedOut) return Fail(ERROR_TIMEOUT, result);
    rpc::Frame frame;
    RemoteReply reply;
    if (!pending->Wait(0, frame)) {
        // Given up because the owner, alive, reads nothing (stopped): a time-out, the window
        // stays. Else the connection closed first: the owner process is gone.
        return Fail(GetLastError() == ERROR_TIMEOUT ? ERROR_TIMEOUT : ERROR_INVALID_WINDOW_HANDLE, result);
    }
    if (!DecodeRemoteReply(frame.payload, reply)) return Fail(ERROR_INVALID_WINDOW_HANDLE, result);
    if (reply.lastError != 0) return Fail(reply.lastError, result);
    result = LRESULT(reply.result);
    return true;
}

}  // namespace kp::user
