// Events are never fired while the firing thread holds the parameter's write lock: a sink may
// wait for other threads that use the parameter. Events raised under the lock arrive in order
// once it is released.
#include <atomic>
#include <thread>
#include <vector>

#include "platform/com/runtime/apartment.h"
#include "tests/client/param/param_fixture.h"

namespace {

using kp::testing::Descriptor;
using kp::testing::LongOf;
using kp::testing::ParamTest;

// The owner's raw property fires value changed during a write-through; the sink then waits
// for another thread that reads the parameter.
TEST_F(ParamTest, SinkMayWaitForAReaderDuringWriteThrough)
{
    owner->fireInRaw = true;
    Advise(&owner->m_Position, sink);
    std::vector<LONG> seen;
    sink.onValue = [&] {
        LONG read = -1;
        std::thread reader([&] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            CComVariant v;
            if (owner->m_Position.get_Value(&v) == S_OK) read = v.lVal;
            CoUninitialize();
        });
        reader.join();
        seen.push_back(read);
    };
    EXPECT_EQ(S_OK, owner->m_Position.put_Value(CComVariant(1234)));
    // The raw property's event and put_Value's own, both after the value was stored.
    EXPECT_EQ((std::vector<LONG>{1234, 1234}), seen);
}

// The same during a read-through: the raw getter's event waits until the reader has let go.
TEST_F(ParamTest, SinkMayWaitForAWriterDuringReadThrough)
{
    owner->fireInRawGet = true;
    Advise(&owner->m_Position, sink);
    std::atomic<int> writes{0};
    sink.onValue = [&] {
        if (writes++ > 0) return;  // the writer's own event
        std::thread writer([&] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            owner->m_Position.put_Value(CComVariant(77));
            CoUninitialize();
        });
        writer.join();
    };
    CComVariant v;
    EXPECT_EQ(S_OK, owner->m_Position.get_Value(&v));
    EXPECT_EQ(0, LongOf(v));  // read before the sink's write
    EXPECT_EQ(77, LongOf(owner->m_Position.StoredValue()));
}

// An owner that reports another parameter's change from inside a write-through: that event too
// waits until the thread holds no parameter lock.
TEST_F(ParamTest, EventOfAnotherParameterWaitsForTheLock)
{
    owner->onRawPut = [&] {
        owner->m_IsOpened.StoreReportedValue(1);
        owner->m_IsOpened.FireParameterValueChanged();
    };
    Advise(&owner->m_IsOpened, otherSink);
    LONG read = -1;
    otherSink.onValue = [&] {
        std::thread reader([&] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            CComVariant v;
            if (owner->m_Position.get_Value(&v) == S_OK) read = v.lVal;
            CoUninitialize();
        });
        reader.join();
    };
    EXPECT_EQ(S_OK, owner->m_Position.put_Value(CComVariant(321)));
    EXPECT_EQ(321, read);
    EXPECT_EQ(1, otherSink.valueEvents.load());
}

// Nested operations raise their events under the outer lock: they come afterwards, in order.
TEST_F(ParamTest, NestedEventsFollowTheOuterLockInOrder)
{
    CKolParMemRange<LONG, VT_I4> param(nullptr, Descriptor("Count", 0, 0), {3, 0, 10, 1});
    std::vector<int> order;
    class Recorder final : public IDispatch {
    public:
        explicit Recorder(std::vector<int>& order, CKolParamImpl& param)
            : order_(order), param_(param), main_(std::this_thread::get_id())
        {
        }
        HRESULT QueryInterface(REFIID iid, void** ppv) override
        {
            // Only what it is: the connection point asks a sink whether it is a proxy.
            const bool mine = iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IKolParameterEvents;
            *ppv = mine ? this : nullptr;
            return mine ? S_OK : E_NOINTERFACE;
        }
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }
        HRESULT GetTypeInfoCount(UINT* n) override { return *n = 0, S_OK; }
        HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
        HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
        HRESULT Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
        {
            if (std::this_thread::get_id() != main_) return S_OK;  // the writer's own event
            // Another thread must be able to take the write lock while the event runs.
            std::thread writer([&] { param_.put_IsReadOnly(VARIANT_FALSE); });
            writer.join();
            order_.push_back(int(dispid));
            return S_OK;
        }

    private:
        std::vector<int>& order_;
        CKolParamImpl& param_;
        std::thread::id main_;
    } recorder(order, param);
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, AtlAdvise(static_cast<IKolParameter*>(&param), &recorder, IID_IKolParameterEvents, &cookie));
    // put_DataType resets the parameter (info, value), then reports its own change (info, value).
    ASSERT_EQ(S_OK, param.put_DataType(VT_R8));
    ASSERT_EQ(S_OK, AtlUnadvise(static_cast<IKolParameter*>(&param), IID_IKolParameterEvents, cookie));
    // put_IsDataTypeFixed nested inside adds its own info change between them.
    EXPECT_EQ((std::vector<int>{2, 1, 2, 2, 1}), order);
}

// Readers and a writer on several threads at once.
TEST_F(ParamTest, ReadersAndWritersTogether)
{
    Advise(&owner->m_Position, sink);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            for (int i = 0; i < 2000; ++i) {
                if (t == 0) {
                    if (FAILED(owner->m_Position.put_Value(CComVariant(i)))) ++failures;
                } else {
                    CComVariant v;
                    CComBSTR text;
                    if (owner->m_Position.get_Value(&v) != S_OK || v.vt != VT_I4) ++failures;
                    if (owner->m_Position.get_Text(&text) != S_OK) ++failures;
                }
            }
            CoUninitialize();
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(1999, LongOf(owner->m_Position.StoredValue()));
    EXPECT_EQ(1999, sink.valueEvents.load());  // the first write of 0 changed nothing
}

}  // namespace
