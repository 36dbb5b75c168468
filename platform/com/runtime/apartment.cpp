#include "platform/com/runtime/apartment.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/com/runtime/apartment_channel.h"
#include "platform/com/runtime/apartment_window.h"
#include "platform/com/runtime/object_exports.h"
#include "platform/kernel/sleep_hook.h"
#include "platform/kernel/wait.h"
#include "platform/rpc/waiting_reader.h"
#include "platform/user/messages.h"
#include "platform/user/windows.h"

namespace {

// The most connections an STA's waits read at once; beyond them, the oldest is dropped.
constexpr size_t kMaxCallSources = kp::kern::kMaxPollFds;

// An STA's message waits read the connections its calls come on.
class StaSleep final : public kp::kern::SleepHook {
public:
    void Sleep(kp::kern::Thread& self, uint32_t seq, const kp::kern::Deadline& deadline) override
    {
        if (sta) sta->CallSources(sources);
        if (sta && !sources.empty()) kp::rpc::SleepReadingAll(self, seq, deadline, sources);
        else kp::kern::SleepOnWord(self, seq, deadline);
        sources.clear();
    }
    std::shared_ptr<kp::com::Apartment> sta;
    std::vector<std::shared_ptr<kp::rpc::Connection>> sources;  // reused from sleep to sleep
};

// Threads of the application with an apartment (the pool's threads do not count).
std::atomic<int> g_applicationThreads{0};

struct ThreadCom {
    int count = 0;
    bool runtime = false;  // a thread of the call pool
    DWORD model = COINIT_MULTITHREADED;
    std::shared_ptr<kp::com::Apartment> sta;
    StaSleep sleep;
    kp::kern::SleepHook* outerHook = nullptr;
};

// Heap state behind a plain pointer: a thread_local with a destructor would be gone before
// the exit hooks run, and a module's detach at exit still calls CoUninitialize. The key's
// destructor frees it when a thread ends (it does not run for the exiting main thread).
thread_local ThreadCom* t_state = nullptr;

pthread_key_t StateKey()
{
    static pthread_key_t key = [] {
        pthread_key_t k;
        pthread_key_create(&k, [](void* state) {
            auto* com = static_cast<ThreadCom*>(state);
            if (kp::kern::CurrentSleepHook() == &com->sleep) kp::kern::SetSleepHook(com->outerHook);
            delete com;
        });
        return k;
    }();
    return key;
}

ThreadCom& Com()
{
    if (!t_state) {
        t_state = new ThreadCom;
        pthread_setspecific(StateKey(), t_state);
    }
    return *t_state;
}

// KAVRO_CALL_TIMEOUT_MS, read at the first call (a test sets it before); INFINITE when unset.
DWORD CallTimeout()
{
    static const DWORD timeout = [] {
        const char* text = std::getenv("KAVRO_CALL_TIMEOUT_MS");
        if (!text || !*text) return DWORD(INFINITE);
        char* end = nullptr;
        uint64_t ms = std::strtoull(text, &end, 10);
        if (*end || ms >= INFINITE) return DWORD(INFINITE);
        return DWORD(ms);
    }();
    return timeout;
}

}  // namespace

extern "C" {

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit)
{
    if (reserved || (coInit & ~COINIT_APARTMENTTHREADED) != 0) return E_INVALIDARG;
    if (Com().count > 0) {
        if (Com().model != coInit) return RPC_E_CHANGED_MODE;
        ++Com().count;
        return S_FALSE;
    }
    if (coInit == COINIT_APARTMENTTHREADED) {
        Com().sta = kp::com::Apartment::OpenSta();
        if (!Com().sta) return E_OUTOFMEMORY;
        Com().sleep.sta = Com().sta;
        Com().outerHook = kp::kern::SetSleepHook(&Com().sleep);
    }
    Com().model = coInit;
    Com().count = 1;
    if (!Com().runtime) g_applicationThreads.fetch_add(1, std::memory_order_acq_rel);
    return S_OK;
}

void CoUninitialize()
{
    // An unbalanced call is ignored rather than driving the count negative.
    if (Com().count == 0) return;
    if (--Com().count > 0) return;
    if (std::shared_ptr<kp::com::Apartment> sta = std::move(Com().sta)) {
        if (kp::kern::CurrentSleepHook() == &Com().sleep) kp::kern::SetSleepHook(Com().outerHook);
        Com().sleep.sta.reset();
        sta->Close();
    }
    // The process's COM ends with its last apartment, as it ends for its peers when the process
    // exits: an object they still hold (one of the MTA, whose release a pool thread would run
    // later, perhaps after the exit) goes now, on this thread.
    if (!Com().runtime && g_applicationThreads.fetch_sub(1, std::memory_order_acq_rel) == 1)
        kp::com::DisconnectAllExports();
}

}  // extern "C"

namespace kp::com {

int ThreadInitCount() { return Com().count; }

void MarkRuntimeThread() { Com().runtime = true; }

std::shared_ptr<Apartment> Apartment::Mta()
{
    static auto* mta = new std::shared_ptr<Apartment>(std::make_shared<Apartment>(false));  // immortal
    return *mta;
}

std::shared_ptr<Apartment> Apartment::OpenSta()
{
    auto sta = std::make_shared<Apartment>(true);
    sta->window_ = CreateApartmentWindow(sta);
    if (!sta->window_) return nullptr;
    return sta;
}

std::shared_ptr<Apartment> Apartment::Current() { return Com().sta ? Com().sta : Mta(); }

bool Apartment::IsCurrent() const { return sta_ ? Com().sta.get() == this : !Com().sta; }

std::shared_ptr<Channel> Apartment::ChannelTo()
{
    std::lock_guard lock(mutex_);
    if (!channel_) channel_ = std::make_shared<ApartmentChannel>(weak_from_this());
    return channel_;
}

bool Apartment::Post(Work work)
{
    std::lock_guard lock(mutex_);
    if (closed_ || !sta_) return false;
    queue_.push_back(std::move(work));
    // One doorbell per call, rung under the lock, so calls and doorbells keep one order.
    if (!RingDoorbell(window_)) {
        queue_.pop_back();
        return false;
    }
    return true;
}

bool Apartment::RunNext()
{
    Work work;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return false;
        work = std::move(queue_.front());
        queue_.pop_front();
    }
    work(S_OK);
    return true;
}

bool Apartment::HasQueuedWork()
{
    std::lock_guard lock(mutex_);
    return !queue_.empty();
}

void Apartment::NoteCallSource(const std::shared_ptr<rpc::Connection>& source)
{
    auto same = [&source](const std::weak_ptr<rpc::Connection>& known) {
        return !known.owner_before(source) && !source.owner_before(known);
    };
    std::lock_guard lock(mutex_);
    if (std::any_of(callSources_.begin(), callSources_.end(), same)) return;
    if (callSources_.size() >= kMaxCallSources) {
        std::erase_if(callSources_, [](const std::weak_ptr<rpc::Connection>& known) { return known.expired(); });
        if (callSources_.size() >= kMaxCallSources) callSources_.erase(callSources_.begin());
    }
    callSources_.push_back(source);
}

void Apartment::CallSources(std::vector<std::shared_ptr<rpc::Connection>>& out)
{
    out.clear();
    std::lock_guard lock(mutex_);
    std::erase_if(callSources_, [&out](const std::weak_ptr<rpc::Connection>& known) {
        std::shared_ptr<rpc::Connection> c = known.lock();
        if (!c || !c->IsOpen()) return true;
        out.push_back(std::move(c));
        return false;
    });
}

Apartment::~Apartment()
{
    // Whatever is still queued would otherwise leave its caller waiting for good.
    for (Work& work : queue_) work(RPC_E_DISCONNECTED);
}

void Apartment::Abandon()
{
    std::deque<Work> failed;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        window_ = nullptr;
        failed.swap(queue_);
    }
    for (Work& work : failed) work(RPC_E_DISCONNECTED);
}

void Apartment::Close()
{
    HWND window;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        window = std::exchange(window_, nullptr);
    }
    // Drops the doorbells still queued; the calls behind them fail below.
    if (window) DestroyWindow(window);
    Abandon();
    DisconnectApartment(*this);
}

HRESULT Apartment::WaitForReply(const std::function<bool()>& done, void* doneEvent)
{
    HWND window = nullptr;
    if (const std::shared_ptr<Apartment>& self = Com().sta) {
        std::lock_guard lock(self->mutex_);
        window = self->window_;
    }
    HANDLE handles[1] = {doneEvent};
    // A null window serves only the sent messages, which a thread without windows never gets.
    DWORD r = user::WaitServingWindow(doneEvent ? 1 : 0, handles, CallTimeout(), window, done);
    if (r == WAIT_TIMEOUT) return RPC_E_TIMEOUT;
    if (r == WAIT_FAILED) return HRESULT_FROM_WIN32(GetLastError());
    return S_OK;
}

}  // namespace kp::com
