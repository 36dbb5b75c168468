#include <gtest/gtest.h>

#include <thread>

#include "platform/com/runtime/apartment.h"

namespace {

TEST(ComInit, CountsNestedCallsAndKeepsTheFirstModel)
{
    EXPECT_EQ(0, kp::com::ThreadInitCount());
    EXPECT_EQ(S_OK, CoInitialize(nullptr));
    EXPECT_EQ(S_FALSE, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    EXPECT_EQ(RPC_E_CHANGED_MODE, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    EXPECT_EQ(2, kp::com::ThreadInitCount());

    // Another thread has its own count and may choose the other model.
    std::thread([] {
        EXPECT_EQ(0, kp::com::ThreadInitCount());
        EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        EXPECT_EQ(RPC_E_CHANGED_MODE, CoInitialize(nullptr));
        CoUninitialize();
    }).join();

    CoUninitialize();
    EXPECT_EQ(1, kp::com::ThreadInitCount());
    CoUninitialize();
    EXPECT_EQ(0, kp::com::ThreadInitCount());
    CoUninitialize();  // unbalanced: ignored
    EXPECT_EQ(0, kp::com::ThreadInitCount());

    // Fully uninitialised, the thread may pick a new model.
    EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    EXPECT_EQ(S_FALSE, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    CoUninitialize();
    CoUninitialize();
}

TEST(ComInit, BadArgumentsAreRefusedAndNotCounted)
{
    int reserved = 0;
    EXPECT_EQ(E_INVALIDARG, CoInitialize(&reserved));
    EXPECT_EQ(E_INVALIDARG, CoInitializeEx(nullptr, 0x40u));
    EXPECT_EQ(0, kp::com::ThreadInitCount());
}

}  // namespace
