// The client watch: clients that ask for it prove they live by holding a named mutex; one
// thread waits on the first registered mutex after the other and stops the server when a
// client ended (or died) still owning its mutex.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "platform/base/types.h"
#include "server/process/client_check_list.h"

namespace qxs {

class ClientWatch {
public:
    // Runs on the watch thread when it stops the server (the module reports the stop and
    // posts WM_QUIT to its main thread).
    void SetStopAction(std::function<void()> stop);

    // 1 when `name` is a client's liveness-mutex name not yet in the list, else 0.
    LONG IsNewClientCheck(const std::string& name);
    // Appends a well-formed name and starts the watch thread unless it runs; other texts are
    // not watched.
    void AddClientCheck(const std::string& name);

    // Waits for the watch thread at most `ms`, then closes its handle (shutdown). The thread
    // is never started again.
    void EndThread(DWORD ms);
    // Forgets a thread of an earlier run (the module's start-up).
    void ClearThread();
    bool ThreadStarted();
    DWORD ThreadId();

    static DWORD ClientCheckThreadFunc(void* parameter);
    void WatchClientMutexes();

private:
    // Waits on one client's mutex; true when the client is gone without releasing it (or the
    // server is closing).
    bool WatchOne(const std::string& name);

    ClientCheckList list_;
    std::mutex threadLock_;
    HANDLE thread_ = nullptr;
    DWORD threadId_ = 0;
    bool started_ = false;
    std::function<void()> stop_;
};

// The server's one watch (immortal).
ClientWatch& TheClientWatch();

// What the device's GetLongData and SendLongData call for "Global\KavroQxSClientCheck" texts.
LONG IsNewClientCheck(const char* name);
void AddClientCheck(const char* name);

}  // namespace qxs
