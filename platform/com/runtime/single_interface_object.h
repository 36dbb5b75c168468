// The IUnknown of an object that hands out one interface: an atomic reference count, and a
// QueryInterface that answers IUnknown, the interface, its bases the class names (such as
// IDispatch) and any further IIDs the class answers with the same pointer (an event
// interface). Naming IAgileObject also marks the object usable from any thread. Every other
// IID gets E_NOINTERFACE and a null out pointer.
//
//   class Thing final : public kp::com::SingleInterfaceObject<IThing, IDispatch, IAgileObject> {...};
//
// An object answering two interfaces, aggregated, or counting on another object writes its own.
#pragma once

#include <atomic>
#include <type_traits>

#include "platform/com/runtime/free_threaded_marshaler.h"
#include "platform/com/runtime/unknwn.h"

namespace kp::com {
namespace detail {

// What the last Release does.
enum class LastRelease {
    Deletes,  // the object lives on the heap and goes with its last reference
    Keeps,    // its owner (a test's stack, a static) ends it; the count only tells who holds it
};

template <bool agile>
struct AgileMark {};
template <>
struct AgileMark<true> : IAgileObject {};

template <class Interface, LastRelease life, class... Bases>
class SingleInterfaceUnknown : public Interface,
                               public AgileMark<(std::is_same_v<Bases, IAgileObject> || ...)> {
public:
    HRESULT QueryInterface(REFIID iid, void** itf) override
    {
        if (!itf) return E_POINTER;
        *itf = nullptr;
        if (iid == IID_IUnknown || iid == IidOf<Interface>() || AnswersAlso(iid))
            *itf = static_cast<Interface*>(this);
        else  // the first named base with that IID
            (void)((iid == IidOf<Bases>() && (*itf = static_cast<Bases*>(this))) || ...);
        if (!*itf) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override
    {
        // acq_rel: whatever another thread did before its release happens before the delete.
        const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if constexpr (life == LastRelease::Deletes) {
            if (left == 0) delete this;
        }
        return left;
    }

    ULONG RefCount() const { return refs_.load(std::memory_order_acquire); }

protected:
    // A new object holds `refs` references: 1 for one made with new and handed to its first
    // holder, 0 for one whose first holder takes its reference through AddRef.
    explicit SingleInterfaceUnknown(ULONG refs = 1) : refs_(refs) {}
    virtual ~SingleInterfaceUnknown() = default;

    // Further IIDs the object answers with the interface's pointer.
    virtual bool AnswersAlso(REFIID) const { return false; }

private:
    std::atomic<ULONG> refs_;
};

}  // namespace detail

// Deleted with its last reference.
template <class Interface, class... Bases>
class SingleInterfaceObject
    : public detail::SingleInterfaceUnknown<Interface, detail::LastRelease::Deletes, Bases...> {
protected:
    using detail::SingleInterfaceUnknown<Interface, detail::LastRelease::Deletes, Bases...>::SingleInterfaceUnknown;
};

// Owned by its maker, who ends it; the count tells who else still holds it.
template <class Interface, class... Bases>
class OwnedSingleInterfaceObject
    : public detail::SingleInterfaceUnknown<Interface, detail::LastRelease::Keeps, Bases...> {
protected:
    using detail::SingleInterfaceUnknown<Interface, detail::LastRelease::Keeps, Bases...>::SingleInterfaceUnknown;
};

}  // namespace kp::com
