#include "platform/com/runtime/apartment.h"

#include <cstdlib>
#include <utility>

#include "platform/com/runtime/apartment_channel.h"
#include "platform/com/runtime/apartment_window.h"
#include "platform/com/runtime/object_exports.h"
#include "platform/kernel/wait.h"
#include "platform/user/messages.h"
#include "platform/user/windows.h"

namespace {

struct ThreadCom {
    int count = 0;
    DWORD model = COINIT_MULTITHREADED;
    std::shared_ptr<kp::com::Apartment> sta;
};

thread_local ThreadCom t_com;

// KAVRO_CALL_TIMEOUT_MS, read at each call so tests can set it; INFINITE when unset.
DWORD CallTimeout()
{
    const char* text = std::getenv("KAVRO_CALL_TIMEOUT_MS");
    if (!text || !*text) return INFINITE;
    char* end = nullptr;
    uint64_t ms = std::strtoull(text, &end, 10);
    if (*end || ms >= INFINITE) return INFINITE;
    return DWORD(ms);
}

}  // namespace

extern "C" {

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit)
{
    if (reserved || (coInit & ~COINIT_APARTMENTTHREADED) != 0) return E_INVALIDARG;
    if (t_com.count > 0) {
        if (t_com.model != coInit) return RPC_E_CHANGED_MODE;
        ++t_com.count;
        return S_FALSE;
    }
    if (coInit == COINIT_APARTMENTTHREADED) {
        t_com.sta = kp::com::Apartment::OpenSta();
        if (!t_com.sta) return E_OUTOFMEMORY;
    }
    t_com.model = coInit;
    t_com.count = 1;
    return S_OK;
}

void CoUninitialize()
{
    // An unbalanced call is ignored rather than driving the count negative.
    if (t_com.count == 0) return;
    if (--t_com.count > 0) return;
    if (std::shared_ptr<kp::com::Apartment> sta = std::move(t_com.sta)) sta->Close();
}

}  // extern "C"

namespace kp::com {

int ThreadInitCount() { return t_com.count; }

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

std::shared_ptr<Apartment> Apartment::Current() { return t_com.sta ? t_com.sta : Mta(); }

bool Apartment::IsCurrent() const { return sta_ ? t_com.sta.get() == this : !t_com.sta; }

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
    if (const std::shared_ptr<Apartment>& self = t_com.sta) {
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
