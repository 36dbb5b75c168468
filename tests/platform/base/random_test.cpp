#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "platform/base/random.h"

namespace {

TEST(Rand15, StaysInRangeReachesBothEndsAndIsEven)
{
    kp::SeedRand15(7);
    bool sawMin = false, sawMax = false;
    int buckets[16] = {};
    const int draws = 320000;
    for (int i = 0; i < draws; ++i) {
        int v = kp::Rand15();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 32767);
        sawMin |= v == 0;
        sawMax |= v == 32767;
        ++buckets[v / 2048];
    }
    // Each end has about a 1 in 17000 chance of being missed by this seeded run; keep drawing.
    for (int i = 0; i < 2000000 && !(sawMin && sawMax); ++i) {
        int v = kp::Rand15();
        sawMin |= v == 0;
        sawMax |= v == 32767;
    }
    EXPECT_TRUE(sawMin);
    EXPECT_TRUE(sawMax);
    for (int count : buckets) {  // expected 20000 each; 5% is about 7 standard deviations
        EXPECT_GT(count, 19000);
        EXPECT_LT(count, 21000);
    }
}

TEST(Rand15, SeedRepeatsTheSequenceAcrossThreads)
{
    const int perThread = 20000, threads = 4;
    kp::SeedRand15(12345);
    std::vector<int> serial(perThread * threads);
    for (int& v : serial) v = kp::Rand15();

    // The same seed drawn from several threads at once gives the same values: no draw is
    // lost or repeated by a race on the generator.
    kp::SeedRand15(12345);
    std::vector<std::vector<int>> parts(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&parts, t] {
            for (int i = 0; i < perThread; ++i) parts[t].push_back(kp::Rand15());
        });
    for (auto& th : pool) th.join();
    std::vector<int> parallel;
    for (auto& p : parts) parallel.insert(parallel.end(), p.begin(), p.end());
    std::sort(serial.begin(), serial.end());
    std::sort(parallel.begin(), parallel.end());
    EXPECT_EQ(serial, parallel);
}

}  // namespace
