#include "simulator/engine/engine_seams.h"

#include "platform/base/clock.h"
#include "platform/base/random.h"
#include "platform/kernel/event.h"
#include "platform/kernel/wait.h"

RealSeams::RealSeams() : stop_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

uint64_t RealSeams::MonotonicMs() { return GetTickCount64(); }

int64_t RealSeams::WallMs() { return kp::UnixTimeMillis(); }

int RealSeams::Random() { return kp::Rand15(); }

bool RealSeams::Pause(DWORD ms) {
    if (stop_ == nullptr) {
        Sleep(ms);
        return true;
    }
    return WaitForSingleObject(stop_, ms) == WAIT_TIMEOUT;
}

void RealSeams::Stop() {
    if (stop_ != nullptr) {
        SetEvent(stop_);
    }
}
