// The base of single-interface objects: which IIDs its QueryInterface answers, its count under
// several threads, and the delete with the last reference.
#include "platform/com/runtime/single_interface_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/com/automation/dispatch.h"

// The protected destructor keeps callers from deleting through the interface; an object goes only
// by Release or by its owner.
struct ISingleThing : IDispatch {
    virtual LONG Value() = 0;

protected:
    ~ISingleThing() = default;
};
KP_DECLARE_IID(ISingleThing, "5B0C7E21-44A9-4F61-9D2E-8C3A17F0B6D4");

namespace {

// This IID and the next differ from that of ISingleThing only in one digit of the first group (21,
// 22, 23), so a comparison that skips part of an IID would show up.
constexpr IID kAlsoAnswered = kp::guid::Make("{5B0C7E22-44A9-4F61-9D2E-8C3A17F0B6D4}");
constexpr IID kNeverAnswered = kp::guid::Make("{5B0C7E23-44A9-4F61-9D2E-8C3A17F0B6D4}");

// One test class for each variant of the base: the template argument decides which interfaces are
// answered and whether the last Release deletes.
template <class Base>
class Thing final : public Base {
public:
    // `refs` is the starting count. The default 1 is the creator's own reference; 0 lets a test
    // see the first reference being added.
    explicit Thing(std::atomic<int>* deleted = nullptr, ULONG refs = 1) : Base(refs), deleted_(deleted) {}
    ~Thing() override
    {
        // Several objects may share one counter, and without a counter the delete goes unrecorded.
        if (deleted_) ++*deleted_;
    }
    // The IDispatch methods are there only to make the class concrete; the tests look at identity
    // and lifetime, not at calls.
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    LONG Value() override { return 7; }

    bool answersAlso = false;

private:
    // The hook by which a class answers an IID beyond those its base names. It reads the switch on
    // every query, so a test may set it after construction.
    bool AnswersAlso(REFIID iid) const override { return answersAlso && iid == kAlsoAnswered; }
    std::atomic<int>* deleted_;
};

using Dispatching = Thing<kp::com::OwnedSingleInterfaceObject<ISingleThing, IDispatch>>;
using Plain = Thing<kp::com::OwnedSingleInterfaceObject<ISingleThing>>;
using Deleting = Thing<kp::com::SingleInterfaceObject<ISingleThing, IDispatch>>;

// Asks `thing` for `iid`: the result, and whether it came back as the interface's pointer.
HRESULT Ask(ISingleThing* thing, REFIID iid, bool* same)
{
    void* out = reinterpret_cast<void*>(uintptr_t(0x5A5A));  // must be cleared on failure
    const HRESULT hr = thing->QueryInterface(iid, &out);
    *same = out == static_cast<void*>(thing);
    // A success brought a reference, which is given back here so that the caller finds the count
    // unchanged. A failure must have replaced the marker with null.
    if (FAILED(hr)) {
        EXPECT_EQ(nullptr, out);
    } else {
        static_cast<IUnknown*>(out)->Release();
    }
    return hr;
}

TEST(SingleInterfaceObject, AnswersItsInterfaceItsNamedBasesAndWhatTheClassAddsWithOnePointer)
{
    struct Case {
        const char* name;
        // A reference is enough, because each row names an IID constant that outlives the table.
        const IID& iid;
        bool namesIDispatch;
        bool answersAlso;
        HRESULT expected;
    };
    const Case cases[] = {
        {"IUnknown", IID_IUnknown, false, false, S_OK},
        {"the interface", IID_ISingleThing, false, false, S_OK},
        {"IDispatch named", IID_IDispatch, true, false, S_OK},
        {"IDispatch not named", IID_IDispatch, false, false, E_NOINTERFACE},
        {"added by the class", kAlsoAnswered, true, true, S_OK},
        {"not added by the class", kAlsoAnswered, true, false, E_NOINTERFACE},
        {"another interface", IID_IClassFactory, true, true, E_NOINTERFACE},
        {"IAgileObject not named", IID_IAgileObject, true, true, E_NOINTERFACE},
        {"an unknown IID", kNeverAnswered, true, true, E_NOINTERFACE},
        {"IID_NULL", IID_NULL, true, true, E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dispatching dispatching;
        Plain plain;
        dispatching.answersAlso = plain.answersAlso = c.answersAlso;
        // Both objects are made for each row but only one is asked: the first names IDispatch as
        // an extra base, the second does not.
        ISingleThing* thing = c.namesIDispatch ? static_cast<ISingleThing*>(&dispatching) : &plain;
        bool same = false;
        EXPECT_EQ(c.expected, Ask(thing, c.iid, &same));
        // The pointer has to match exactly when the query succeeds; on failure it is null and
        // `same` is false.
        EXPECT_EQ(c.expected == S_OK, same);
        EXPECT_EQ(1u, c.namesIDispatch ? dispatching.RefCount() : plain.RefCount());
    }
}

TEST(SingleInterfaceObject, NamingIAgileObjectAnswersItWithItsOwnPointer)
{
    Thing<kp::com::OwnedSingleInterfaceObject<ISingleThing, IDispatch, IAgileObject>> agile;
    void* out = nullptr;
    ASSERT_EQ(S_OK, agile.QueryInterface(IID_IAgileObject, &out));
    // IAgileObject is a separate base with a pointer of its own, so this answer is compared with
    // that base and not with ISingleThing.
    EXPECT_EQ(static_cast<IAgileObject*>(&agile), out);
    EXPECT_EQ(2u, agile.RefCount());
    // A Release through the second base lowers the same count, from 2 to 1.
    EXPECT_EQ(1u, static_cast<IAgileObject*>(out)->Release());
    ASSERT_EQ(S_OK, agile.QueryInterface(IID_IDispatch, &out));
    EXPECT_EQ(static_cast<ISingleThing*>(&agile), out);
    agile.Release();
}

TEST(SingleInterfaceObject, AnAnswerHoldsAReferenceAndANullOutPointerIsRefused)
{
    // Starts at zero, so the 1 seen after the query is the reference that the query itself added.
    Dispatching thing(nullptr, 0);
    void* out = nullptr;
    ASSERT_EQ(S_OK, thing.QueryInterface(IID_IDispatch, &out));
    EXPECT_EQ(1u, thing.RefCount());
    EXPECT_EQ(E_POINTER, thing.QueryInterface(IID_IUnknown, nullptr));
    EXPECT_EQ(1u, thing.RefCount());
    // Brings the count to zero on a stack object, which works because this variant of the base
    // does not delete itself.
    EXPECT_EQ(0u, static_cast<IDispatch*>(out)->Release());
}

TEST(SingleInterfaceObject, TheLastReleaseDeletesAndEarlierOnesDoNot)
{
    std::atomic<int> deleted{0};
    // Must be on the heap, since its last Release deletes it.
    auto* thing = new Deleting(&deleted);
    EXPECT_EQ(2u, thing->AddRef());
    EXPECT_EQ(1u, thing->Release());
    EXPECT_EQ(0, deleted.load());
    EXPECT_EQ(0u, thing->Release());
    EXPECT_EQ(1, deleted.load());

    // One the caller keeps: the count only tells who holds it.
    Dispatching kept(&deleted);
    EXPECT_EQ(0u, kept.Release());
    EXPECT_EQ(1, deleted.load());
    EXPECT_EQ(1u, kept.AddRef());
}

// Threads take and drop references, through AddRef and QueryInterface, while the first holder
// keeps its own: no count is lost and the object goes once, with the last release.
TEST(SingleInterfaceObject, ReferencesFromSeveralThreadsAreAllCountedAndTheObjectGoesOnce)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    std::atomic<int> deleted{0};
    auto* thing = new Deleting(&deleted);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        thing->AddRef();  // each thread's own, dropped as its last act
        // `t` is captured by value because the loop goes on changing it. The rest is captured by
        // reference, which holds because all threads are joined before the test returns.
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            // Even rounds use AddRef and odd ones QueryInterface, 10000 each; the thread's number
            // picks the interface asked for.
            for (int i = 0; i < kRounds; ++i) {
                if (i % 2 == 0) {
                    thing->AddRef();
                } else {
                    void* out = nullptr;
                    EXPECT_EQ(S_OK, thing->QueryInterface(t % 2 ? IID_IDispatch : IID_ISingleThing, &out));
                }
            }
            // Each round took exactly one reference whichever way it went, so as many releases
            // balance them; the one after the loop drops the thread's own.
            for (int i = 0; i < kRounds; ++i) thing->Release();
            thing->Release();
        });
    }
    // Set once all threads exist, so that their rounds overlap instead of running one after
    // another.
    go = true;
    for (std::thread& th : threads) th.join();
    // 1 + 8 + 160000 references taken less 160008 dropped leaves the creator's one.
    EXPECT_EQ(1u, thing->RefCount());
    EXPECT_EQ(0, deleted.load());
    EXPECT_EQ(0u, thing->Release());
    EXPECT_EQ(1, deleted.load());
}

}  // namespace
