/*
 * Connects the keep-Z hold to the device's events: open, close, commands, moves and status pages.
 * They share one KeepZState with the timer thread and the tick, and steer the hold mostly by
 * changing its state and posting ticks. The free functions at the end give other features the same
 * state and accept a null hold.
 */
#include "server/keepz/keep_z_feature.h"

#include <cstring>

#include "platform/base/clock.h"
#include "server/device/device_calls.h"
#include "server/codec/packet_bytes.h"
#include "server/commands/command_text.h"
#include "server/keepz/keep_z_command.h"
#include "server/keepz/keep_z_hold.h"
#include "server/keepz/keep_z_tick.h"
#include "server/keepz/keep_z_timer.h"

namespace qxs {

void KeepZFeature::OnOpen()
{
    KeepZState& z = state_;
    // The handle is dropped here, not closed, so the timer of the previous open must have been
    // joined by OnClose.
    z.thread = nullptr;
    z.running = 0;
    z.interval = 600;
    z.tolerance = 2;
    z.speed = 1;
    z.state = 0;
}

void KeepZFeature::OnClose() { StopKeepZTimer(dev_, state_); }

// "21BC": the keep-Z position hold; never sent to the controller.
bool KeepZFeature::TakeCommand(CommandStage stage, std::string& command, std::string& argument, HRESULT* hr)
{
    if (stage != CommandStage::Received || !BeginsWith(command, "21BC")) return false;
    // The fields may come apart from the head ("21BC" and "1,2,5,3,"): they are read from the
    // joined text.
    std::string joined = command;
    AppendArgument(joined, argument);
    *hr = dev_.reports.ReportError(RunKeepZCommand(dev_, state_, joined), "");
    // True claims the command even when it failed; the failure travels in hr.
    return true;
}

// A move of Z that succeeded: while the hold is on, its target is where Z is now.
void KeepZFeature::AfterSucceeded(const std::string& command, const std::string&)
{
    if ((BeginsWith(command, "21AB") || BeginsWith(command, "22AB")) && state_.state > 0)
        state_.target = ReadZPosition(dev_.requests);
}

void KeepZFeature::OnStatusPage(const BYTE* page)
{
    KeepZState& z = state_;
    const BYTE* kept = dev_.kept.KeptPage();
    const bool a = page[30] & 0x10, b = page[18] & 0x40, c = page[21] & 0x02, d = page[18] & 0x80, e = page[31] & 0x10;
    // Any of the five bits pauses a running hold, but d alone does not keep the tick below from
    // being posted.
    if ((a || b || c || d || e) && z.state > 1) {
        z.state = 1;
        z.timer = 0;
    }
    if (!a && !b && !c && !e) {
        if (z.state == 1) {
            // The settle time is set once per pause; later pages find it nonzero and do not push
            // it back.
            if (z.timer == 0) z.timer = GetTickCount() + 1000;
            PostKeepZTick(dev_, z);
        } else if (z.state > 1 && std::memcmp(page + 40, kept + 40, 4) != 0) {
            // Bytes 40 to 43 hold Z; a change from the kept page asks for a check at once instead
            // of after the interval.
            z.state = 3;
            PostKeepZTick(dev_, z);
        }
    }
    // Three bits from bit 2 up: 0x14 gives 5. A value of 0 never counts as a change.
    const int n = (page[6] >> 2) & 7;
    if (n != ((kept[6] >> 2) & 7) && n != 0 && z.state > 1) {
        z.target = BigEndian32(page + 40);
        z.outOfBand = 0;
        z.state = 4;
    }
}

void KeepZFeature::DoDeferredWork(int) { KeepZTick(dev_, state_); }

int KeepZPhase(KeepZFeature* hold) { return hold ? hold->State().state.load() : 0; }

void LowerKeepZState(KeepZFeature* hold)
{
    if (!hold) return;
    KeepZState& z = hold->State();
    if (z.state > 1) z.state = 1;
}

void PauseKeepZAfterMove(KeepZFeature* hold)
{
    if (!hold) return;
    KeepZState& z = hold->State();
    // A hold already paused keeps its running settle time.
    if (z.state <= 2) return;
    z.state = 1;
    z.timer = 0;
}

KeepZSettings KeepZSettingsOf(KeepZFeature* hold)
{
    if (!hold) return KeepZSettings{};
    const KeepZState& z = hold->State();
    return KeepZSettings{z.tolerance, z.interval.load()};
}

}  // namespace qxs
