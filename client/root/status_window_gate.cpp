#include "client/root/status_window_gate.h"

#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/base/bstr.h"
#include "platform/base/process.h"

namespace {

struct Gate {
    IUnknown* object = nullptr;
    LONG* count = nullptr;  // null: aggregated
    DWORD thread = 0;       // the window's
    int marked = 0;         // deliveries under way (aggregated only)
};

// Immortal: an object may end while the process exits.
struct Gates {
    std::mutex mutex;
    std::condition_variable unmarked;
    std::map<HWND, Gate> byWindow;
};
Gates& AllGates()
{
    static auto* gates = new Gates;
    return *gates;
}

// A reference on an object whose count has not reached zero; false once it has.
bool TakeLiveReference(LONG* count)
{
    LONG seen = __atomic_load_n(count, __ATOMIC_SEQ_CST);
    while (seen > 0)
        if (__atomic_compare_exchange_n(count, &seen, seen + 1, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) return true;
    return false;
}

}  // namespace

void OpenStatusWindowGate(HWND window, IUnknown* object, LONG* count)
{
    std::lock_guard lock(AllGates().mutex);
    AllGates().byWindow[window] = Gate{object, count, GetCurrentThreadId(), 0};
}

void CloseStatusWindowGate(HWND window)
{
    Gates& gates = AllGates();
    std::unique_lock lock(gates.mutex);
    auto found = gates.byWindow.find(window);
    if (found == gates.byWindow.end()) return;
    // An object that counts its own references has none left, so no delivery holds it. An
    // aggregated one waits for a delivery on its window's thread, unless that is this thread.
    if (found->second.thread != GetCurrentThreadId())
        gates.unmarked.wait(lock, [&found] { return found->second.marked == 0; });
    gates.byWindow.erase(found);
}

StatusWindowHold::StatusWindowHold(HWND window) : window_(window)
{
    std::lock_guard lock(AllGates().mutex);
    auto found = AllGates().byWindow.find(window);
    if (found == AllGates().byWindow.end()) return;
    Gate& gate = found->second;
    if (!gate.count) {
        ++gate.marked;
        marked_ = true;
    } else if (TakeLiveReference(gate.count)) {
        reference_ = gate.object;
    }
}

StatusWindowHold::~StatusWindowHold()
{
    if (reference_) {
        reference_->Release();  // maybe the object's end, here
        return;
    }
    if (!marked_) return;
    std::lock_guard lock(AllGates().mutex);
    auto found = AllGates().byWindow.find(window_);
    if (found == AllGates().byWindow.end()) return;  // ended inside the delivery
    --found->second.marked;
    AllGates().unmarked.notify_all();
}
