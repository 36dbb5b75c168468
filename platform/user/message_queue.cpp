#include "platform/user/message_queue.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>

#include "platform/base/clock.h"
#include "platform/kernel/handle_table.h"
#include "platform/user/window.h"

namespace kp::user {

namespace {

void ThreadEnded(void* holder);
void EndCurrentThread();

struct State {
    std::mutex lock;
    WindowTable windows;
    std::vector<std::shared_ptr<Queue>> queues;  // keeps every live queue reachable
    pthread_key_t endKey;
};

State& S()
{
    static State* s = [] {
        auto* state = new State;  // immortal
        // A key destructor runs when a thread ends, not at process exit: the main thread's
        // windows are not torn down while the process goes away.
        pthread_key_create(&state->endKey, ThreadEnded);
        // Threads of the layer end their queue before their handle is signalled.
        kern::SetThreadEndHook(EndCurrentThread);
        return state;
    }();
    return *s;
}

thread_local Queue* t_queue = nullptr;

// Lock held.
void Forget(Queue* q)
{
    void* expected = q;
    q->Thread().QueueSlot().compare_exchange_strong(expected, nullptr);
    auto& all = S().queues;
    auto it = std::find_if(all.begin(), all.end(), [q](const auto& p) { return p.get() == q; });
    if (it != all.end()) all.erase(it);
}

// Lock held. Drops queues that others made for threads that ended without reading them.
void Sweep()
{
    std::vector<Queue*> gone;
    for (auto& q : S().queues)
        if (!q->hooked && q->Thread().Finished()) gone.push_back(q.get());
    for (Queue* q : gone) Forget(q);
}

// Lock held.
std::shared_ptr<Queue> Register(kern::Thread& thread)
{
    Sweep();
    auto q = std::make_shared<Queue>(thread);
    S().queues.push_back(q);
    thread.QueueSlot().store(q.get());
    return q;
}

// The end of the owning thread: its windows are destroyed here, waiting senders fail.
void EndQueue(const std::shared_ptr<Queue>& q)
{
    std::vector<std::shared_ptr<Window>> windows;
    std::vector<std::shared_ptr<SentMessage>> failed;
    {
        std::lock_guard<std::mutex> lock(S().lock);
        q->ended = true;
        windows.swap(q->windows);
        failed = q->RemoveSent([](const SentMessage&) { return true; });
        for (auto& sm : failed) sm->Complete(SentMessage::kFailed, 0);
        q->posted.clear();
    }
    AnswerSent(failed);
    for (auto& w : windows) DestroyWindowRecord(w);
    std::lock_guard<std::mutex> lock(S().lock);
    Forget(q.get());
}

void ThreadEnded(void* holder)
{
    auto* h = static_cast<std::shared_ptr<Queue>*>(holder);
    std::shared_ptr<Queue> q = std::move(*h);
    delete h;
    if (t_queue == q.get()) t_queue = nullptr;
    EndQueue(q);
}

void EndCurrentThread()
{
    if (void* holder = pthread_getspecific(S().endKey)) {
        pthread_setspecific(S().endKey, nullptr);
        ThreadEnded(holder);
    }
}

}  // namespace

void SentMessage::Complete(int finalState, LRESULT value)
{
    result = value;
    state.store(finalState, std::memory_order_release);
    if (sender) sender->Wake();
}

void AnswerSent(const std::vector<std::shared_ptr<SentMessage>>& done)
{
    for (const auto& sm : done)
        if (sm->answer) {
            sm->answer(*sm);
            sm->answer = nullptr;  // whatever it holds goes now
        }
}

namespace {
// Milliseconds for the hung test: the coarse clock suffices for its seconds and costs far less
// than a precise read, which every look at the queue would pay.
uint64_t LookClockMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}
}  // namespace

Queue::Queue(kern::Thread& thread) : lastLook(LookClockMs())
{
    thread.AddRef();
    thread_ = kern::Ref<kern::Thread>(&thread);
    thread.AddRef();
    threadHandle_ = kern::InsertHandle(&thread);
}

Queue::~Queue() { CloseHandle(threadHandle_); }

bool Queue::OnCurrentThread() const { return thread_.get() == &kern::CurrentThread(); }

bool Queue::Hung() const
{
    return waiting.load(std::memory_order_acquire) == 0 && LookClockMs() - lastLook.load(std::memory_order_relaxed) > 5000;
}

void Queue::Touched() { lastLook.store(LookClockMs(), std::memory_order_relaxed); }

void Queue::AddSent(std::shared_ptr<SentMessage> sm)
{
    sent_.push_back(std::move(sm));
    sentCount_.store(sent_.size(), std::memory_order_release);
}

std::shared_ptr<SentMessage> Queue::TakeSent()
{
    if (sent_.empty()) return nullptr;
    std::shared_ptr<SentMessage> sm = std::move(sent_.front());
    sent_.pop_front();
    sentCount_.store(sent_.size(), std::memory_order_release);
    return sm;
}

std::vector<std::shared_ptr<SentMessage>> Queue::RemoveSent(const std::function<bool(const SentMessage&)>& pick)
{
    std::vector<std::shared_ptr<SentMessage>> removed;
    std::erase_if(sent_, [&](const std::shared_ptr<SentMessage>& sm) {
        if (!pick(*sm)) return false;
        removed.push_back(sm);
        return true;
    });
    sentCount_.store(sent_.size(), std::memory_order_release);
    return removed;
}

bool Queue::Take(HWND hwnd, UINT filterMin, UINT filterMax, bool remove, MSG* out)
{
    Touched();
    bool anyNumber = filterMin == 0 && filterMax == 0;
    for (auto it = posted.begin(); it != posted.end(); ++it) {
        if (hwnd && it->hwnd != hwnd) continue;
        if (!anyNumber && it->message != WM_QUIT && (it->message < filterMin || it->message > filterMax)) continue;
        *out = MSG{it->hwnd, it->message, it->wParam, it->lParam, it->time};
        if (remove) posted.erase(it);
        return true;
    }
    if (quit && !hwnd) {
        *out = MSG{nullptr, WM_QUIT, WPARAM(quitCode), 0, GetTickCount()};
        if (remove) quit = false;
        return true;
    }
    return false;
}

std::mutex& Lock() { return S().lock; }

WindowTable& Windows() { return S().windows; }

std::shared_ptr<Queue> OwnQueue()
{
    if (t_queue) return t_queue->shared_from_this();
    kern::Thread& thread = kern::CurrentThread();
    std::shared_ptr<Queue> q;
    {
        std::lock_guard<std::mutex> lock(S().lock);
        void* slot = thread.QueueSlot().load();
        q = slot ? static_cast<Queue*>(slot)->shared_from_this() : Register(thread);
        q->hooked = true;
    }
    pthread_setspecific(S().endKey, new std::shared_ptr<Queue>(q));
    t_queue = q.get();
    return q;
}

std::shared_ptr<Queue> QueueOfThread(DWORD threadId)
{
    kern::Ref<kern::Thread> thread = kern::FindThread(threadId);
    if (!thread) return {};
    if (void* slot = thread->QueueSlot().load()) {
        auto q = static_cast<Queue*>(slot)->shared_from_this();
        return q->Alive() ? q : nullptr;
    }
    return Register(*thread);
}

}  // namespace kp::user
