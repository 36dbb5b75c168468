// A sink's queue of status texts: called one at a time in order, the oldest waiting text given
// up past the bound (counted and noted), nothing more once closed. The sinks here are objects
// of this process, so the pump hands their calls to the sink call pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/sink_text_delivery.h"
#include "platform/base/debug.h"
#include "platform/com/runtime/single_interface_object.h"
#include "tests/framework/fw_test_classes.h"

namespace {

// Records each text; every call waits until `go`.
class HeldSink final : public kp::com::OwnedSingleInterfaceObject<IDispatch> {
public:
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override
    {
        std::unique_lock<std::mutex> hold(lock);
        if (++inside > 1) overlapped = true;
        if (id == 1 && p && p->cArgs == 1 && p->rgvarg[0].vt == VT_BSTR)
            texts.push_back(kp::bstr::ToUtf8(p->rgvarg[0].bstrVal));
        changed.notify_all();
        changed.wait(hold, [this] { return go; });
        --inside;
        return S_OK;
    }
    // Waits (10 s at most) until `n` texts came.
    bool WaitFor(size_t n)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(10), [&] { return texts.size() >= n; });
    }
    void Go()
    {
        std::lock_guard<std::mutex> hold(lock);
        go = true;
        changed.notify_all();
    }

    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> texts;
    int inside = 0;  // calls under way
    bool overlapped = false;
    bool go = false;
};

void Push(const std::shared_ptr<CSinkTextQueue>& queue, HeldSink& sink, const std::string& text)
{
    BSTR b = kp::bstr::FromUtf8(text);
    EXPECT_TRUE(queue->Push(queue, &sink, b));
    SysFreeString(b);
}

// Waits (10 s at most) until the queue let go of the sink.
bool LetGo(HeldSink& sink)
{
    for (int i = 0; i < 1000 && sink.RefCount() != 1; ++i) Sleep(10);
    return sink.RefCount() == 1;
}

TEST(SinkTextQueue, ASinkThatFallsBehindGetsItsNewestTextsInOrderAndTheDropIsCountedAndNoted)
{
    kp::testing::FwModule();
    std::mutex notesLock;
    std::vector<std::string> notes;
    kp::debug::Sink previous = kp::debug::SetSink([&](const std::string& line) {
        std::lock_guard<std::mutex> hold(notesLock);
        notes.push_back(line);
    });
    HeldSink sink;
    auto queue = std::make_shared<CSinkTextQueue>(4);
    Push(queue, sink, "text 0");
    ASSERT_TRUE(sink.WaitFor(1));  // under way, held
    for (int i = 1; i <= 10; ++i) Push(queue, sink, "text " + std::to_string(i));
    EXPECT_EQ(6u, queue->Dropped());
    // Another sink's text meanwhile has the pump look at every queue: this one's next call
    // still waits for the one under way.
    HeldSink other;
    other.Go();
    auto otherQueue = std::make_shared<CSinkTextQueue>(4);
    Push(otherQueue, other, "elsewhere");
    ASSERT_TRUE(other.WaitFor(1));
    ASSERT_TRUE(LetGo(other));
    sink.Go();
    ASSERT_TRUE(sink.WaitFor(5));
    ASSERT_TRUE(LetGo(sink));
    const std::vector<std::string> expected{"text 0", "text 7", "text 8", "text 9", "text 10"};
    EXPECT_EQ(expected, sink.texts);
    EXPECT_FALSE(sink.overlapped) << "two calls of one sink at once";
    kp::debug::SetSink(previous);
    std::lock_guard<std::mutex> hold(notesLock);
    EXPECT_EQ(1, std::count(notes.begin(), notes.end(), "kavro: a sink fell behind by more than 4 status texts: 6 dropped\n"));
}

TEST(SinkTextQueue, AClosedQueueCallsNothingMoreAndLetsGoOfItsSinkOnceTheCallUnderWayEnds)
{
    kp::testing::FwModule();
    HeldSink sink;
    auto queue = std::make_shared<CSinkTextQueue>();
    Push(queue, sink, "under way");
    ASSERT_TRUE(sink.WaitFor(1));
    Push(queue, sink, "waiting");
    queue->Close();
    Push(queue, sink, "after");
    EXPECT_GT(sink.RefCount(), 1u);  // the call under way holds it
    sink.Go();
    ASSERT_TRUE(LetGo(sink));
    EXPECT_EQ(std::vector<std::string>{"under way"}, sink.texts);
    EXPECT_EQ(0u, queue->Dropped());
}

}  // namespace
