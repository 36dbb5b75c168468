#include "server/laser/polling_event_manager.h"

#include <utility>

#include "platform/base/clock.h"
#include "platform/user/messages.h"

namespace qxs {

namespace {

constexpr UINT kPollMessage = WM_USER + 1;
// A poll waits for the device's thread at most this long; the next poll tries again.
constexpr UINT kPollCallTimeoutMs = 30000;

}  // namespace

CPollingEventManager::CPollingEventManager(std::function<void()> poll, int intervalMs) : m_nInterval(intervalMs)
{
    m_hStopEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    InitializeCriticalSection(&m_cs);
    m_window.poll = std::move(poll);
    m_window.polls = &m_nPolls;
    RECT rect{0, 0, 0, 0};
    m_window.Create(nullptr, rect, u"LaserPollWindow", WS_POPUP, 0);
    if (!m_window.IsWindow()) return;
    m_bRun = 1;
    m_hThread = CreateThread(nullptr, 0, &CPollingEventManager::ThreadFunc, this, 0, &m_dwThreadId);
    if (!m_hThread) m_bRun = 0;
}

CPollingEventManager::~CPollingEventManager()
{
    m_bRun = 0;
    SetEvent(m_hStopEvent);
    if (m_hThread) {
        // The thread may be waiting for a poll, a message it sends to this thread: serve sent
        // messages only. Dispatching all would run other clients' calls and this thread's
        // posted work in the middle of the stop.
        while (kp::user::ServingMsgWait<9>(1, &m_hThread, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1)
            kp::user::ServingSentMessages<9>();
        CloseHandle(m_hThread);
    }
    if (m_window.IsWindow()) m_window.DestroyWindow();
    DeleteCriticalSection(&m_cs);
    CloseHandle(m_hStopEvent);
}

LRESULT CPollingEventManager::PollWindow::OnPoll(UINT, WPARAM, LPARAM, BOOL&)
{
    if (poll) poll();
    ++*polls;
    return 0;
}

DWORD CPollingEventManager::ThreadFunc(void* parameter)
{
    auto* self = static_cast<CPollingEventManager*>(parameter);
    const HWND window = self->m_window.m_hWnd;
    while (self->m_bRun) {
        if (WaitForSingleObject(self->m_hStopEvent, 100) != WAIT_TIMEOUT) break;
        WaitForSingleObject(self->m_hStopEvent, DWORD(self->m_nInterval));
        if (self->m_bRun && TryEnterCriticalSection(&self->m_cs)) {
            DWORD_PTR result = 0;
            kp::user::ServingSendMessageTimeoutW<24>(window, kPollMessage, 0, 0, SMTO_NORMAL, kPollCallTimeoutMs, &result);
            LeaveCriticalSection(&self->m_cs);
        }
    }
    self->m_bRun = 0;
    return 0;
}

}  // namespace qxs
