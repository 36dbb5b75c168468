// The NormalControl page's channel timer: one worker per page that, after a timer command,
// counts the channel's time down in 10 ms steps and then ends the timer.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/gui/gui.h"

class ChannelTimer {
public:
    // `onEnd` runs on the worker each time a count runs out.
    explicit ChannelTimer(std::function<void()> onEnd);
    // Stops the worker and waits for it.
    ~ChannelTimer();
    ChannelTimer(const ChannelTimer&) = delete;
    ChannelTimer& operator=(const ChannelTimer&) = delete;

    // Starts the worker unless it runs already.
    void StartWorker();
    // Ends the worker for good and waits for it; `onEnd` is not called afterwards.
    void Stop();
    int WorkerStarts() const { return starts_.load(); }

    // Any thread: (re)starts the count for channel 0..7; the worker takes it up after its next
    // 10 ms wait, so the count lasts about timeMs + 20 ms.
    void Start(int channel, int32_t timeMs);
    // 0 none, else channel + 1.
    int ActiveChannel() const;

private:
    void Run();

    std::function<void()> onEnd_;
    HANDLE stop_;
    std::thread worker_;
    std::atomic<int> starts_{0};

    mutable std::mutex lock_;
    int active_ = 0;
    bool restart_ = false;
    int32_t time_ = 0;
};
