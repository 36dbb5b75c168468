#include "server/recipes/recipe_feature.h"

#include <cstdio>
#include <cstring>

#include "framework/errors/error_codes.h"
#include "platform/base/clock.h"
#include "platform/base/debug.h"
#include "platform/user/windows.h"
#include "server/commands/command_keywords.h"
#include "server/commands/command_text.h"
#include "server/device/device_calls.h"
#include "server/codec/packet_bytes.h"
#include "server/device/status_texts.h"
#include "server/log/debug_log.h"
#include "server/recipes/deferred_work.h"
#include "server/recipes/focus_hold_reads.h"
#include "server/recipes/focus_hold_resume_check.h"
#include "server/recipes/recipe_abort.h"
#include "server/recipes/recipe_device.h"
#include "server/recipes/recipe_engine.h"
#include "server/recipes/recipe_send_gates.h"
#include "server/recipes/recipe_accessory_guards.h"
#include "server/recipes/recipe_notifications.h"
#include "server/recipes/recipe_run.h"
#include "server/recipes/recipe_settings.h"
#include "server/recipes/recipe_texts.h"
#include "server/recipes/recipe_window.h"
#include "server/recipes/shutter_hooks.h"
#include "server/transport/usb_device_tables.h"

namespace qxs {

// The window registered for the recipe texts is a client's of the open before.
void RecipeFeature::OnOpening()
{
    RecipeWindow() = nullptr;
    RecipeWindowMessage() = 0;
}

// A controller opened again knows nothing of what a run before the close left: an abort's kept
// line count and the turret targets an "UNLOCK" would replay.
void RecipeFeature::OnOpen()
{
    engine_.keepLineCount = 0;
    for (std::atomic<int>& target : engine_.resumeTargets) target = -1;
}

bool RecipeFeature::TakeCommand(CommandStage stage, std::string& command, std::string& argument, HRESULT* hr)
{
    if (stage == CommandStage::Parsed) return TakeParsed(command, argument, hr);
    if (stage == CommandStage::PortOpen) {
        // "26EB" while a recipe runs: the first abort becomes a resume ("26EF") that blanks the
        // line after the current one; the second restores that line.
        abortBecameResume_ = 0;
        if (!BeginsWith(command, send_keyword::kRecipeAbort)) return false;
        const HRESULT aborted = recipe::AbortRecipe(Context(), command, &abortBecameResume_);
        if (aborted == S_OK) return false;
        *hr = aborted;  // reported by the refused write, in the controller's words
        return true;
    }
    if (stage == CommandStage::Joined) return TakeJoined(command, hr);
    return false;
}

bool RecipeFeature::TakeParsed(std::string& command, std::string& argument, HRESULT* hr)
{
    namespace kw = send_keyword;
    // The values may come apart from the head ("04EB" and "1,5"): the recipe steps decide on the
    // joined text, as the controller will read it.
    std::string joined = command;
    AppendArgument(joined, argument);
    if (IsShutterOpen(command)) {
        ShutterPair pair;
        OnShutterOpenCommand(Context(), command, pair);
        shutter_ = pair;
    }
    if (BeginsWith(command, kw::kLock) || BeginsWith(command, kw::kUnlock)) {
        recipe::LockAccessory(Context(), command);
        *hr = S_OK;
        return true;
    }
    OnRecipeData(Context(), joined);
    if (BeginsWith(command, kw::kRecipeLambdaZ)) {
        SetLambdaZMode(dev_, run_, command);
        *hr = S_OK;
        return true;
    }
    OnRecipeAbortReceived(run_, command);
    const std::string before = joined;
    const GateOutcome gate = RunRecipeGates(Context(), joined, "");
    if (joined != before) {
        // A run trigger became the start: it goes out alone.
        command = joined;
        argument.clear();
    }
    if (gate.handled) {
        *hr = dev_.reports.ReportError(gate.result, "");
        return true;
    }
    if (SetRecipeSetting(Context(), command)) {
        *hr = S_OK;
        return true;
    }
    if (BeginsWith(command, kw::kRecipeShutter)) run_.shutterValue = NumberAfterLastComma(joined);
    return false;
}

bool RecipeFeature::TakeJoined(const std::string& command, HRESULT* hr)
{
    namespace kw = send_keyword;
    if (run_.mode == 0 && BeginsWith(command, kw::kRecipeAbort)) {
        // No recipe runs on the controller: nothing to abort. The latest page, not the kept one:
        // the status thread may not have kept a page since the start.
        dev_.latest.TakeLatestAsCheckPage();
        if (!(dev_.checkpage.CheckPage()[5] & 0x40)) {
            // A run the server still counts (a refused start or an end not read yet) ends here as a
            // sent abort ends it: else "RECIPE:" reads 1 and every later start waits for an end
            // that never comes.
            if (run_.running == 1) OnControlSent(command);
            *hr = S_OK;
            return true;
        }
    }
    OnRecipeStartKeepZ(Context(), command);
    // "26EF" (unless a recipe abort became it): the focus hold may hold the resume back.
    if (BeginsWith(command, kw::kRecipeResume) && abortBecameResume_ == 0) {
        if (CheckFocusHoldBeforeResume(dev_, run_) == 4) {
            *hr = S_OK;
            return true;
        }
        recipe::Before010ESend(Context());
    }
    return false;
}

void RecipeFeature::NotSent(const std::string& command)
{
    // A start that could not be written after its limits were saved.
    if (BeginsWith(command, "26EA")) recipe::UndoSaveMoveLimits(Context());
}

bool RecipeFeature::AfterSend(const std::string& command, HRESULT* hr)
{
    const bool start = BeginsWith(command, "26EA");
    if (start) {
        run_.refusedStart = 0;
        run_.startCall = 1;
    }
    if (OnControlSent(command)) {
        *hr = start ? ConfirmStart() : S_OK;
        return true;
    }
    run_.startCall = 0;
    return false;
}

void RecipeFeature::AfterCount(const std::string& command) { AfterCommandSent(Context(), command, shutter_); }

bool RecipeFeature::OnControlSent(const std::string& command)
{
    if (BeginsWith(command, "26EB")) return recipe::OnRecipeAbortSent(Context());
    return recipe::OnRecipeControlSent(dev_, run_, command);
}

// The controller answers a start only to refuse it, and no reply is read for a start: a refusal
// read while the call still runs (by any read) is the caller's; one read later ends the run for
// every client.
HRESULT RecipeFeature::ConfirmStart()
{
    run_.startCall = 0;
    const int refused = run_.refusedStart.exchange(0);
    if (refused == 0) return S_OK;
    char number[16];
    std::snprintf(number, sizeof number, "%d", refused - 1);
    return dev_.reports.ReportError(Internal(QXS_ERROR_DEVICE), number);
}

void RecipeFeature::OnNotification(const Packet& reply, const char* tag) { HandleRecipeNotification(Context(), reply, tag); }

void RecipeFeature::OnRefusal(BYTE deviceCode, WORD error) { recipe::OnRecipeCommandRefused(Context(), deviceCode, error); }

void RecipeFeature::DoDeferredWork(int step)
{
    if (step == kResumeLoopStep) ResumeLoopStep(Context());
    else if (step == kRestartLoopStep) RestartLoopStep(Context());
}

bool RecipeFeature::TakeLongSetting(const std::string& command, LONG value, HRESULT* hr)
{
    char line[96];
    switch (MatchSendLong(command)) {
    case SendLongKeyword::RecipeWinHandle:
        RecipeWindow() = reinterpret_cast<HWND>(static_cast<intptr_t>(value));
        *hr = S_OK;
        return true;
    case SendLongKeyword::RecipeWinMsgID:
        RecipeWindowMessage() = UINT(value);
        *hr = S_OK;
        return true;
    case SendLongKeyword::RecipeMode:
        if (run_.running) WriteDebugLog("SendLongData", "warning RecipeRunning!", 1, dev_.slot.Slot());
        std::snprintf(line, sizeof line, "set Recipe Mode:%d", int(value));
        WriteDebugLog("SendLongData", line, 1, dev_.slot.Slot());
        run_.mode = int(value);
        *hr = S_OK;
        return true;
    case SendLongKeyword::RecipeRelativeZLine:
        run_.relativeZLine = int(value);
        std::snprintf(line, sizeof line, "RecipeRelativeZ_Line = [%d]", int(value));
        WriteDebugLog("SendLongData", line, 0, dev_.slot.Slot());
        *hr = S_OK;
        return true;
    case SendLongKeyword::RecipeLyraCheckLine: {
        // The list holds 1000 lines; one more would be written past its end.
        const int at = run_.focusCheckLineCount;
        if (at < 0 || at >= kMaxFocusCheckLines) {
            *hr = dev_.reports.ReportError(Internal(QXS_ERROR_INVALIDARG), "");
            return true;
        }
        run_.focusCheckLines[size_t(at)] = int(value);
        run_.focusCheckLineCount = at + 1;
        std::snprintf(line, sizeof line, "RecipeLyra_Check_Line[%d] = [%d]", at, int(value));
        WriteDebugLog("SendLongData", line, 0, dev_.slot.Slot());
        *hr = S_OK;
        return true;
    }
    default: return false;
    }
}

bool RecipeFeature::AnswerLongRead(const std::string& command, LONG* value)
{
    const GetLongKeyword keyword = MatchGetLong(command);
    if (keyword == GetLongKeyword::Recipe) {
        int state = 0;
        ReportRunState(&state);
        *value = state;
        return true;
    }
    if (keyword != GetLongKeyword::LyraAllStatus) return false;
    char line[96];
    const int s = ReadFocusHoldStatusAndSwitchOn(dev_.requests, &run_);
    const int before = run_.focusHoldAllStatus;
    std::snprintf(line, sizeof line, "LYRA<1> Status %d All %08x", s, unsigned(before));
    WriteDebugLog("GetLongData", line, 0, dev_.slot.Slot());
    const int word = FocusHoldAllStatusAfter(before, s);
    run_.focusHoldAllStatus = word;
    std::snprintf(line, sizeof line, "LYRA<2> Status %d All %08x", s, unsigned(word));
    WriteDebugLog("GetLongData", line, 0, dev_.slot.Slot());
    *value = LONG(word);
    return true;
}

bool RecipeFeature::ReportRunState(int* state)
{
    *state = run_.running != 1 ? 0 : ((run_.flags & 1) ? 2 : 1);
    return true;
}

void RecipeFeature::OnOverlappedOff()
{
    if (run_.running != 1) return;
    if (run_.mode == 0) recipe::WaitForTriggerReady(dev_, run_);
    if (run_.triggerWait == 1) {
        run_.triggerWait = 0;
        WriteDebugLog("Overlapped OFF<1>", "Wait010E", 0, dev_.slot.Slot());
    } else {
        WriteDebugLog("Overlapped OFF<2>", "Wait010E", 0, dev_.slot.Slot());
    }
}

// While a recipe runs the page feeds the notification checks; only the focus hold's nibble and
// (outside recipe mode) a fresh Z reach the clients.
bool RecipeFeature::TakeStatusPage(const BYTE* page, PageBytes* keep)
{
    if (run_.running != 1) return false;
    const BYTE* kept = dev_.kept.KeptPage();
    if (page[5] == 0x80 && !(run_.flags & 1)) run_.flags = 0;
    OutputDebugStringA("QxRecipe:: Event notified from Qx\n");
    if (!run_.mode) recipe::CheckNotification(dev_, run_);
    else recipe::Wait010FCheck(dev_, run_);
    if ((page[21] >> 4) != (kept[21] >> 4)) {
        const int nibble = page[21] >> 4;
        run_.lastFocusHoldStatus = nibble;
        if (page[21] < 0x40 || page[21] > 0x6F)
            run_.focusHoldAllStatus = (run_.focusHoldAllStatus & ~0xFF) | nibble;
        else
            run_.focusHoldAllStatus = (run_.focusHoldAllStatus & ~0xFF00) | (nibble << 8);
        keep->Add(21, 1);
        // The text shows the page as the device keeps it, with the new byte 21.
        BYTE shown[64];
        std::memcpy(shown, kept, sizeof shown);
        shown[21] = page[21];
        dev_.reports.FireText(StatusUpdateText(GetStatusTime(dev_.slot.Slot()) + 100000, shown));
    }
    if (!run_.mode && std::memcmp(page + 40, kept + 40, 4) != 0) {
        keep->Add(40, 4);
        dev_.reports.FireText(RecipeFreshZText(GetStatusTime(dev_.slot.Slot()), BigEndian32(page + 40)));
    }
    OutputDebugStringA("GetStatus End\n");
    return true;
}

// On the status thread, in recipe mode: the recipe window hears of each line notification and
// of the run's end as the controller announces them.
void RecipeFeature::OnStoredPage(const BYTE* page)
{
    const int slot = dev_.slot.Slot();
    if (page[5] & 0x40) run_.runningMark = 1;
    if (!(page[5] & 0x80) || !run_.mode || run_.completion) return;
    const std::string hex = PageHex(page);
    const DWORD t = GetStatusTime(slot);
    WriteDebugLog("ThreadFunc", hex.c_str(), 1, slot);
    int code;
    if (page[5] & 0x40) {
        if (run_.pending010F > 0) --run_.pending010F;
        code = 0x010F;
    } else {
        for (int i = 0; i < run_.pending010F; ++i) {
            recipe::SendRecipeWindowText(RecipeUpdateText(0x010F, t, page));
            OutputDebugStringA("ThreadFunc 0x010F Fired2\n");
        }
        run_.pending010F = 0;
        // The device thread may see the end at the same moment: the one that sets the mark
        // sends the end, so the window gets it once.
        EnterRecipeState();
        const bool first = run_.completion == 0;
        if (first) run_.completion = 1;
        LeaveRecipeState();
        if (!first) return;
        code = 0x0100;
    }
    if (RecipeWindow() && ::IsWindow(RecipeWindow()) && !run_.windowUpdatesSuppressed) {
        recipe::SendRecipeWindowText(RecipeUpdateText(code, t, page));
        char line[48];
        std::snprintf(line, sizeof line, "ThreadFunc 0x%04x Fired\n", unsigned(code));
        OutputDebugStringA(line);
    }
}

void RecipeFeature::OnDeviceEnding() { recipe::SendRecipeAbort(dev_, run_); }

bool RecipeFeature::HoldsZ() { return run_.running == 1 && (run_.lockFlags[7] == 1 || run_.lockFlags[9] == 1); }

bool IsRecipeRunning(RecipeFeature* recipes) { return recipes && recipes->State().running == 1; }

int RecipeRunPhase(RecipeFeature* recipes)
{
    int state = 0;
    if (recipes) recipes->ReportRunState(&state);
    return state;
}

int FocusHoldAllStatus(RecipeFeature* recipes) { return recipes ? recipes->State().focusHoldAllStatus.load() : 0x501; }

void SetFocusHoldAllStatus(RecipeFeature* recipes, int word)
{
    if (recipes) recipes->State().focusHoldAllStatus = word;
}

FocusHoldCheck LastFocusHoldCheck(RecipeFeature* recipes)
{
    FocusHoldCheck check;
    if (recipes) {
        const recipe::RecipeEngineState& st = recipes->Engine();
        check.z = st.checkZ;
        check.status = st.checkFocusHoldStatus;
        check.time = st.checkTime;
    }
    return check;
}

int ReadFocusHoldStatusAndSwitchOn(DeviceRequests& requests, RecipeFeature* recipes)
{
    return ReadFocusHoldStatusAndSwitchOn(requests, recipes ? &recipes->State() : nullptr);
}

}  // namespace qxs
