/*
 * Counts one channel's time down on a worker thread that polls every 10 ms. Start only posts the
 * time and a restart flag under lock_; Run takes them up, clears active_ when the count goes below
 * zero and calls onEnd_ with the lock released.
 */
#include "simulator/gui/pages/channel_timer.h"

#include "platform/kernel/event.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/wait.h"

ChannelTimer::ChannelTimer(std::function<void()> onEnd)
    : onEnd_(std::move(onEnd)), stop_(CreateEventA(nullptr, TRUE, FALSE, nullptr))
{
}

ChannelTimer::~ChannelTimer()
{
    Stop();
    CloseHandle(stop_);
}

void ChannelTimer::Stop()
{
    SetEvent(stop_);
    if (worker_.joinable()) worker_.join();
}

void ChannelTimer::StartWorker()
{
    // The stop event is manual-reset and never reset, so no worker starts after Stop.
    if (worker_.joinable() || WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0) return;
    ++starts_;
    worker_ = std::thread([this] { Run(); });
}

void ChannelTimer::Start(int channel, int32_t timeMs)
{
    std::lock_guard<std::mutex> hold(lock_);
    time_ = timeMs;
    restart_ = true;
    active_ = channel + 1;
}

int ChannelTimer::ActiveChannel() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return active_;
}

void ChannelTimer::Run()
{
    int32_t remaining = 0;
    while (WaitForSingleObject(stop_, 10) == WAIT_TIMEOUT) {
        bool ended = false;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (active_ == 0) continue;
            if (restart_) {
                restart_ = false;
                remaining = time_;
            } else {
                // Ending takes a value below zero: 30 ms runs 30, 20, 10, 0 and ends at -10.
                remaining -= 10;
                if (remaining < 0) {
                    active_ = 0;
                    ended = true;
                }
            }
        }
        if (ended) onEnd_();
    }
}
