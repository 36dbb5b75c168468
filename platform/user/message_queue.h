// A thread's message queue: posted messages (FIFO), incoming sent messages, the quit flag and
// the thread's windows. All fields are guarded by the one user lock (Lock()).
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/kernel/thread.h"
#include "platform/user/sent_params.h"
#include "platform/user/window_table.h"

namespace kp::user {

class Window;

// One message handed to another thread with SendMessage; shared by sender and receiver.
struct SentMessage {
    enum State { kQueued, kRunning, kDone, kFailed };

    SentMessage(std::shared_ptr<Window> target, UINT msg, WPARAM wParam, LPARAM lParam, Charset sender,
                Charset windowCharset)
        : window(std::move(target)), message(msg), params(msg, wParam, lParam, sender, windowCharset)
    {
    }

    std::shared_ptr<Window> window;
    UINT message;
    SentParams params;
    kern::Ref<kern::Thread> sender;  // woken when the state changes
    std::atomic<int> state{kQueued};
    LRESULT result = 0;
    // A message nobody waits for (one from another process): called once it ran or failed,
    // with the lock not held.
    std::function<void(SentMessage&)> answer;

    // With the lock held, or from the receiver alone.
    void Complete(int finalState, LRESULT value);
};

// Lock not held: answers the messages in `done` that have an answer to give.
void AnswerSent(const std::vector<std::shared_ptr<SentMessage>>& done);

struct PostedMessage {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
};

class Queue : public std::enable_shared_from_this<Queue> {
public:
    explicit Queue(kern::Thread& thread);
    ~Queue();
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    DWORD ThreadId() const { return thread_->Id(); }
    kern::Thread& Thread() const { return *thread_; }
    // Signalled when the owning thread ends: senders wait on it.
    HANDLE ThreadHandle() const { return threadHandle_; }
    bool OnCurrentThread() const;
    // False once the thread ended (or is ending).
    bool Alive() const { return !ended && !thread_->Finished(); }
    void Wake() { thread_->Wake(); }
    // Not waiting for messages and not looked at its queue for 5 s.
    bool Hung() const;
    void Touched();
    // The owning thread waits for messages (or for a reply, serving sends) between these, so it
    // is not hung. The end counts as a look before the mark goes: a thread that waited long is
    // not hung as it wakes.
    void BeginWaiting() { waiting.fetch_add(1, std::memory_order_relaxed); }
    void EndWaiting()
    {
        Touched();
        waiting.fetch_sub(1, std::memory_order_release);
    }
    // Lock held. The first posted message that passes the filter (hwnd null: any; min = max = 0:
    // any number; WM_QUIT passes every number filter), else the quit flag as WM_QUIT.
    bool Take(HWND hwnd, UINT filterMin, UINT filterMax, bool remove, MSG* out);

    // Lock held: the messages sent to this thread that wait for it, oldest first. Every change
    // goes through these, which keep the count that MaySent reads.
    void AddSent(std::shared_ptr<SentMessage> sm);
    std::shared_ptr<SentMessage> TakeSent();  // null when none
    // Removes and returns those `pick` chooses.
    std::vector<std::shared_ptr<SentMessage>> RemoveSent(const std::function<bool(const SentMessage&)>& pick);
    bool HasSent() const { return !sent_.empty(); }
    // Without the lock: false means none waits. A wait that finds none goes on to its own check
    // under the lock, and a sender wakes the thread after adding one.
    bool MaySent() const { return sentCount_.load(std::memory_order_acquire) != 0; }

    std::deque<PostedMessage> posted;
    bool quit = false;
    int quitCode = 0;
    bool ended = false;
    bool hooked = false;  // the owning thread cleans up at its end
    std::atomic<int> waiting{0};  // in a message wait, so not hung
    std::atomic<uint64_t> lastLook{0};
    std::vector<std::shared_ptr<Window>> windows;

private:
    std::deque<std::shared_ptr<SentMessage>> sent_;
    std::atomic<size_t> sentCount_{0};  // sent_.size()
    kern::Ref<kern::Thread> thread_;
    HANDLE threadHandle_ = nullptr;
};

// The one lock of windows and queues. Never held while a window procedure runs.
std::mutex& Lock();
// With the lock held.
WindowTable& Windows();

// The calling thread's queue, made on first need.
std::shared_ptr<Queue> OwnQueue();
// With the lock held: the queue of a running thread of this process (made on first need,
// so a thread has a queue from its start); empty when there is no such thread.
std::shared_ptr<Queue> QueueOfThread(DWORD threadId);

// Lock not held: runs the sent messages waiting in `own` (the caller's queue).
int RunSentMessages(Queue& own);

}  // namespace kp::user
