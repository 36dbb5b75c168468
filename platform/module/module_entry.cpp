#include "platform/module/module_entry.h"

#include <dlfcn.h>
#include <pthread.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "platform/base/debug.h"
#include "platform/base/errors.h"
#include "platform/module/loaded_modules.h"
#include "platform/module/module_attach.h"
#include "platform/module/process_exit_handler.h"

namespace kp::module {

namespace {

enum class Phase { NoHook, Waiting, Attaching, Attached, Failed, Detaching, Detached };

struct Module {
    void* base = nullptr;
    EntryFunction entry = nullptr;
    uint64_t order = 0;             // registration order
    Phase phase = Phase::NoHook;
    pthread_t attacher{};           // valid while Attaching or Detaching
    int references = 0;             // LoadLibraryA references
    bool pinned = false;            // attached other than by LoadLibraryA: detached only at exit
    void* dl = nullptr;
};

struct State {
    std::mutex lock;
    std::condition_variable changed;
    std::map<void*, Module> modules;
    std::vector<void*> attachOrder;  // attached modules, oldest first
    uint64_t nextOrder = 1;
};

// Immortal: threads may call in while the process exits.
State& S()
{
    static State* s = new State;
    return *s;
}

thread_local int t_loading = 0;

Module& Get(State& s, void* base)
{
    Module& m = s.modules[base];
    m.base = base;
    return m;
}

// Runs the hook of `m` (phase Waiting or Detached) with the lock released. Returns with the
// lock held and the phase Attached or Failed.
void RunAttach(State& s, std::unique_lock<std::mutex>& held, Module& m, bool pinned)
{
    m.phase = Phase::Attaching;
    m.attacher = pthread_self();
    EntryFunction entry = m.entry;
    void* base = m.base;
    held.unlock();
    BOOL ok = entry(base, DLL_PROCESS_ATTACH);
    // Registered after the module's constructors and its attach, so it runs before their
    // static destructors.
    if (ok) detail::RegisterExitHandler();
    held.lock();
    m.phase = ok ? Phase::Attached : Phase::Failed;
    if (ok) {
        m.pinned = m.pinned || pinned;
        s.attachOrder.push_back(base);
    } else {
        kp::debug::Printf("module %s: attach failed\n", detail::PathOf(base).c_str());
    }
    s.changed.notify_all();
}

// `loading`: the module LoadLibraryA hands out, which FreeLibrary may detach again.
void AttachWaiting(State& s, std::unique_lock<std::mutex>& held, void* loading = nullptr)
{
    for (;;) {
        Module* next = nullptr;
        for (auto& [base, m] : s.modules)
            if (m.phase == Phase::Waiting && (!next || m.order < next->order)) next = &m;
        if (!next) return;
        RunAttach(s, held, *next, next->base != loading);
    }
}

// Brings `m` to Attached or Failed; false when that cannot happen on this thread now.
bool Settle(State& s, std::unique_lock<std::mutex>& held, Module& m, bool pinned)
{
    for (;;) {
        switch (m.phase) {
        case Phase::NoHook:
        case Phase::Attached: return true;
        case Phase::Failed: return false;
        case Phase::Waiting:
        case Phase::Detached: RunAttach(s, held, m, pinned); break;
        case Phase::Attaching:
        case Phase::Detaching:  // an attach never overlaps the detach of FreeLibrary
            if (pthread_equal(m.attacher, pthread_self())) return false;
            s.changed.wait(held);
            break;
        }
    }
}

}  // namespace

int RegisterEntry(const void* addressInModule, EntryFunction entry)
{
    void* base = detail::BaseOf(addressInModule);
    if (!base || !entry) return 0;
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    Module& m = Get(s, base);
    if (m.phase != Phase::NoHook) return 0;  // one hook per module
    m.entry = entry;
    m.order = s.nextOrder++;
    m.phase = Phase::Waiting;
    return 0;
}

bool EnsureAttached(const void* addressInModule)
{
    void* base = detail::BaseOf(addressInModule);
    if (!base || t_loading) return false;
    detail::AttachPending();
    State& s = S();
    std::unique_lock<std::mutex> held(s.lock);
    auto it = s.modules.find(base);
    if (it == s.modules.end()) return true;
    return Settle(s, held, it->second, true);
}

namespace detail {

LoadingScope::LoadingScope() { ++t_loading; }
LoadingScope::~LoadingScope() { --t_loading; }

void AttachPending()
{
    if (t_loading) return;
    State& s = S();
    std::unique_lock<std::mutex> held(s.lock);
    AttachWaiting(s, held);
}

bool AttachForLoad(void* base, void* dl)
{
    State& s = S();
    std::unique_lock<std::mutex> held(s.lock);
    AttachWaiting(s, held, base);
    Module& m = Get(s, base);
    if (!Settle(s, held, m, false)) {
        held.unlock();
        if (dl) dlclose(dl);
        SetLastError(ERROR_DLL_INIT_FAILED);
        return false;
    }
    // Taken with the attach, so a FreeLibrary in between cannot detach what is handed out.
    ++m.references;
    if (!m.dl) {
        m.dl = dl;
        dl = nullptr;
    }
    held.unlock();
    // Never under our lock: constructors take it while the loader holds its own.
    if (dl) dlclose(dl);  // mapped for good (RTLD_NODELETE); one loader handle is enough
    return true;
}

bool AttachFailed(void* base)
{
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.modules.find(base);
    return it != s.modules.end() && it->second.phase == Phase::Failed;
}

bool ReleaseReference(void* base)
{
    State& s = S();
    std::unique_lock<std::mutex> held(s.lock);
    auto it = s.modules.find(base);
    if (it == s.modules.end() || it->second.references <= 0) return false;
    Module& m = it->second;
    if (--m.references > 0 || m.pinned || m.phase != Phase::Attached) return true;
    m.phase = Phase::Detaching;
    m.attacher = pthread_self();
    std::erase(s.attachOrder, base);
    EntryFunction entry = m.entry;
    held.unlock();
    entry(base, DLL_PROCESS_DETACH);
    held.lock();
    m.phase = Phase::Detached;
    s.changed.notify_all();
    return true;
}

void* LoaderHandle(void* base)
{
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.modules.find(base);
    return it == s.modules.end() ? nullptr : it->second.dl;
}

void DetachAll()
{
    State& s = S();
    for (;;) {
        std::unique_lock<std::mutex> held(s.lock);
        if (s.attachOrder.empty()) return;
        void* base = s.attachOrder.back();
        s.attachOrder.pop_back();
        Module& m = s.modules[base];
        m.phase = Phase::Detached;
        EntryFunction entry = m.entry;
        held.unlock();
        entry(base, DLL_PROCESS_DETACH);
    }
}

}  // namespace detail

}  // namespace kp::module
