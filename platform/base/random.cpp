#include "platform/base/random.h"

#include <sys/random.h>
#include <time.h>

#include <mutex>
#include <random>

namespace kp {

namespace {

struct RandState {
    std::mutex lock;
    std::mt19937 engine;
};

uint32_t InitialSeed()
{
    uint32_t seed = 0;
    if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) != sizeof seed) {
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        seed = uint32_t(ts.tv_nsec) ^ uint32_t(ts.tv_sec);
    }
    return seed;
}

// Immortal: threads may still draw while the process exits.
RandState& State()
{
    static RandState* state = [] {
        auto* s = new RandState;
        s->engine.seed(InitialSeed());
        return s;
    }();
    return *state;
}

}  // namespace

int Rand15()
{
    RandState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    return int(s.engine() >> 17);  // the top 15 bits of a uniform 32-bit value
}

void SeedRand15(uint32_t seed)
{
    RandState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    s.engine.seed(seed);
}

}  // namespace kp
