/*
 * Watches the mutexes that clients hold for as long as they live, and stops the server when one is
 * lost. Adding a name starts a single background thread, which takes the names one after another
 * from the list, waits on each mutex and finally runs the stop action. The thread's handle, its id
 * and the stop action share one lock.
 */
#include "server/process/client_watch.h"

#include "platform/base/clock.h"
#include "platform/kernel/kernel.h"
#include "server/log/close_flag.h"
#include "server/process/client_check_name.h"

namespace qxs {

void ClientWatch::SetStopAction(std::function<void()> stop)
{
    std::lock_guard<std::mutex> hold(threadLock_);
    stop_ = std::move(stop);
}

LONG ClientWatch::IsNewClientCheck(const std::string& name)
{
    if (!IsClientCheckName(name)) return 0;
    // A name stays listed while it is being watched, so it isn't new again until its watch ends.
    return list_.Contains(name) ? 0 : 1;
}

void ClientWatch::AddClientCheck(const std::string& name)
{
    if (!IsClientCheckName(name)) return;
    list_.Add(name);
    std::lock_guard<std::mutex> hold(threadLock_);
    // One thread serves all names. If its creation fails the flag stays false, and the next added
    // name tries again.
    if (started_) return;
    DWORD id = 0;
    thread_ = CreateThread(nullptr, 0, ClientCheckThreadFunc, this, 0, &id);
    if (thread_) {
        threadId_ = id;
        started_ = true;
    }
}

void ClientWatch::EndThread(DWORD ms)
{
    HANDLE thread = nullptr;
    {
        // Taking the handle out under the lock means only one caller waits on it and closes it;
        // the wait itself runs unlocked.
        std::lock_guard<std::mutex> hold(threadLock_);
        thread = thread_;
        thread_ = nullptr;
    }
    if (!thread) return;
    WaitForSingleObject(thread, ms);
    CloseHandle(thread);
}

void ClientWatch::ClearThread()
{
    std::lock_guard<std::mutex> hold(threadLock_);
    thread_ = nullptr;
    threadId_ = 0;
}

bool ClientWatch::ThreadStarted()
{
    std::lock_guard<std::mutex> hold(threadLock_);
    return started_;
}

DWORD ClientWatch::ThreadId()
{
    std::lock_guard<std::mutex> hold(threadLock_);
    return threadId_;
}

DWORD ClientWatch::ClientCheckThreadFunc(void* parameter)
{
    static_cast<ClientWatch*>(parameter)->WatchClientMutexes();
    return 0;
}

bool ClientWatch::WatchOne(const std::string& name)
{
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
    if (!mutex) return false;  // the client never made it: nothing to watch
    DWORD result = WAIT_TIMEOUT;
    do {
        // Short waits let the thread notice a closing server within about 100 ms.
        result = WaitForSingleObject(mutex, 100);
    } while (result == WAIT_TIMEOUT && !Closing());
    // The wait made this thread the owner; give it back.
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    Sleep(100);
    // A mutex the client released gives WAIT_OBJECT_0 and the watch goes on. An owner that ended
    // without releasing it gives WAIT_ABANDONED, which stops the server, as does a failed wait.
    return result != WAIT_OBJECT_0;
}

void ClientWatch::WatchClientMutexes()
{
    for (;;) {
        if (Closing()) break;
        Sleep(50);
        if (Closing()) break;
        bool stop = false;
        std::string name;
        while (!stop && list_.Front(name)) {
            Sleep(1);
            stop = WatchOne(name);
            list_.Remove(name);
        }
        if (stop) {
            g_bClose.store(1, std::memory_order_release);
            break;
        }
    }
    Sleep(1);
    std::function<void()> stop;
    {
        std::lock_guard<std::mutex> hold(threadLock_);
        // Copied so that the action runs without the lock and may itself call methods that take
        // it.
        stop = stop_;
    }
    if (stop) stop();
}

ClientWatch& TheClientWatch()
{
    static ClientWatch* watch = new ClientWatch;  // immortal: its thread may outlive main
    return *watch;
}

LONG IsNewClientCheck(const char* name) { return TheClientWatch().IsNewClientCheck(name ? name : ""); }

void AddClientCheck(const char* name) { TheClientWatch().AddClientCheck(name ? name : ""); }

}  // namespace qxs
