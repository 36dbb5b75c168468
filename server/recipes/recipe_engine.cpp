/*
 * Keeps the server's picture of a running recipe in step with the controller. A start sets the run
 * state afresh, a trigger clears the ready bit, and a refused start takes the run back. In
 * between, the waits poll the newest status page and read announced packets until recipe.flags
 * shows ready (1), a notification (2) or the end (4). While a recipe runs, an accessory command
 * may become a resume, a mere wait, or nothing at all. Several threads share the run state, so the
 * end of a run is claimed under the recipe state lock and sent to the window outside it.
 */
#include "server/recipes/recipe_engine.h"

#include <cstring>

#include "platform/base/clock.h"
#include "platform/base/debug.h"
#include "platform/user/messages.h"
#include "platform/user/windows.h"
#include "server/codec/device_packet.h"
#include "server/device/device_calls.h"
#include "server/device/device_hwnd_events.h"
#include "server/log/debug_log.h"
#include "server/recipes/deferred_work.h"
#include "server/recipes/focus_hold_reads.h"
#include "server/recipes/recipe_abort.h"
#include "server/recipes/recipe_context.h"
#include "server/recipes/recipe_accessory_guards.h"
#include "server/recipes/recipe_device.h"
#include "server/recipes/recipe_run.h"
#include "server/recipes/recipe_texts.h"
#include "server/recipes/recipe_window.h"
#include "server/transport/qx_dummy_binding.h"
#include "server/transport/usb_device_tables.h"

namespace qxs::recipe {

namespace {

constexpr int kWaitRounds = 30;
constexpr int kMaxQueuedNotifications = 16;
constexpr DWORD kWaitRoundMs = 50;
// However slow the polls' reads are, a wait holds its thread no longer than this.
constexpr ULONGLONG kWaitBoundMs = 2 * kWaitRounds * kWaitRoundMs;

// The log tags that tell one wait's polls from another's, and whether its polls may rewrite
// focusHoldAllStatus from the page.
struct WaitTags {
    const char* tag;
    const char* hexTag;
    const char* probeTag;
    bool focusUpdate;
};

const WaitTags kReadyTags = {"010E_CHECK", "010E_CHECK RecipeMoving Check", "Send-26EF RecipeMoving Check", true};
const WaitTags kNotifyTags = {"010F_CHECK", "010F_CHECK RecipeMoving", "010F RecipeMoving Check", true};
const WaitTags kEndTags = {"0100 Check", "0100 Check RecipeMoving", "0100 RecipeMoving Check", false};

// Reads one packet that the controller announced; false when the read found none.
bool ReadAnnounced(const RecipeDevice& dev, const char* tag, ReplyMode mode)
{
    // Cleared first, so that a packet left from an earlier read cannot pass for a new one. The
    // reference is taken before the read and judged after it; a packet with a command code other
    // than 0x26 counts as none.
    dev.replies.ClearReplyPacket();
    const Packet& reply = dev.replies.ReplyPacket();
    dev.replies.ReadReply(tag, mode, 0, 0);
    return ReplyCommandCode(reply) == 0x26;
}

// One round of the status poll shared by the waits.
void StatusPoll(const RecipeDevice& dev, RecipeRunState& recipe, const WaitTags& tags, int round, int startAllStatus)
{
    // The poll does not set recipe.flags itself; the callers test them after each round.
    BYTE page[64];
    NewestPage(dev.kept, dev.checkpage, dev.latest, page);
    WriteDebugLogHex(tags.hexTag, page, 1, 64, dev.slot.Slot());
    LogDevice(dev.slot, tags.tag, "Status Time = %08u,Flg = %d", unsigned(GetStatusTime(dev.slot.Slot())), (page[5] >> 7) & 1);
    // Worked out from the value at the start of the wait, not from the last round's result, so
    // repeated polls do not build on one another. The high nibble of byte 21 is the focus-hold
    // status.
    if (tags.focusUpdate)
        recipe.focusHoldAllStatus = FocusHoldAllStatusAfter(startAllStatus, page[21] >> 4);
    if (page[5] & 0x80) {
        // The page announces once for all that are queued: read them all.
        DrainNotifications(dev, kMaxQueuedNotifications, "RecipeResumeCheck", ReplyMode::ResumeCheck);
    } else if (round % 5 == 4) {
        // Rounds count from 0, so rounds 4, 9, 14 and so on send this read when the page announces
        // nothing. The answer is thrown away.
        LogDevice(dev.slot, tags.probeTag, "0801 Getting Test");
        std::string ignored;
        ReadText(dev.requests, "0801", "", ignored);
    }
}

bool NotificationSatisfied(const RecipeRunState& recipe)
{
    // Read once, so that the three tests judge the same value even if another thread changes the
    // flags meanwhile.
    const int f = recipe.flags;
    if (f & 1) return true;
    if (f & 4) return true;
    return (f & 2) && (recipe.remainingRepeats != 0 || recipe.currentLine != recipe.lineCount);
}

void NotificationDebug(const RecipeRunState& recipe, const char* suffix)
{
    const int f = recipe.flags;
    std::string text = (f & 1)   ? "QxRecipe:: Ready for Trigger in CheckNotification func"
                       : (f & 4) ? "QxRecipe:: Recipe end signal in CheckNotification func"
                                 : "QxRecipe:: Got Notification in CheckNotification func";
    OutputDebugStringA((text + suffix + "\n").c_str());
}

void LogRemain(const RecipeDevice& dev, const RecipeRunState& recipe, const char* tag)
{
    LogDevice(dev.slot, tag, "Remain Repeat = %d, MaxLine = %d, CurrentLine = %d", int(recipe.remainingRepeats),
        int(recipe.lineCount), int(recipe.currentLine));
}

}  // namespace

void SendRecipeWindowText(const std::string& text)
{
    // One copy of the handle serves the check, the send and the drop, so a window registered
    // meanwhile is neither sent this text nor dropped for it.
    HWND window = RecipeWindow();
    if (!window || !::IsWindow(window)) return;
    // Widened byte by byte, with no code page conversion.
    std::u16string wide(text.begin(), text.end());
    DWORD_PTR result = 0;
    // A hung window costs the bound once and is then dropped.
    if (!kp::user::ServingSendMessageTimeoutW<12>(window, WM_SETTEXT, 2, reinterpret_cast<LPARAM>(wide.c_str()), SMTO_ABORTIFHUNG,
                             kClientWindowSendTimeoutMs, &result))
        RecipeWindow().compare_exchange_strong(window, nullptr);  // unless another was given meanwhile
}

void SetRecipeData(const RecipeContext& ctx, const std::string& command)
{
    const RecipeDevice& dev = ctx.dev;
    RecipeRunState& recipe = ctx.run;
    RecipeEngineState& st = ctx.engine;
    const size_t c1 = command.find(',');
    if (c1 != std::string::npos) {
        const std::string afterRecipe = command.substr(c1 + 1);
        LogDevice(dev.slot, "SetRecipeData<1>", "%s", afterRecipe.c_str());
        const size_t c2 = afterRecipe.find(',');
        if (c2 != std::string::npos) {
            const std::string fromLine = afterRecipe.substr(c2 + 1);
            LogDevice(dev.slot, "SetRecipeData<2>", "%s", fromLine.c_str());
            const size_t c3 = fromLine.find(',');
            if (c3 == std::string::npos) {
                LogDevice(dev.slot, "SendStringData", "Not Command");
                recipe.lineCount = ParseNumber(fromLine.c_str());
            } else {
                // A keepLineCount of 1 spares the line count for one programmed line and is then
                // used up, so the next line sets the count again.
                if (st.keepLineCount != 1) recipe.lineCount = ParseNumber(fromLine.c_str());
                st.keepLineCount = 0;
                const std::string data = fromLine.substr(c3 + 1);
                LogDevice(dev.slot, "SetRecipeData<3>", "%s", data.c_str());
                // command, device, value, ...
                const size_t d1 = data.find(',');
                const size_t d2 = d1 == std::string::npos ? d1 : data.find(',', d1 + 1);
                const size_t d3 = d2 == std::string::npos ? d2 : data.find(',', d2 + 1);
                // The value must be followed by another comma: "21,AB,1000,0" is examined,
                // "21,AB,1000" is not.
                if (d3 != std::string::npos) {
                    const int op = ParseNumber(data.c_str());
                    const std::string device = data.substr(d1 + 1, d2 - d1 - 1);
                    const int value = ParseNumber(data.c_str() + d2 + 1);
                    if ((op == 21 || op == 22) && (device == "ab" || device == "AB")) {
                        const int n = st.resumeZCount;
                        // The table holds 200 positions. Further ones are logged and dropped,
                        // which keeps the index inside the array.
                        if (n >= kResumeZEntries) {
                            LogDevice(dev.slot, "SetRecipeData", "Setting Error Z Counter Over");
                        } else {
                            // 21 gives an absolute position, 22 a distance from the entry before
                            // it: 1000 followed by a 22 with 50 is stored as 1050. The sum is made
                            // in 64 bits so that the addition itself cannot overflow.
                            if (op == 21) st.resumeZ[size_t(n)] = value;
                            else if (n >= 1) st.resumeZ[size_t(n)] = int(int64_t(value) + st.resumeZ[size_t(n - 1)]);
                            else LogDevice(dev.slot, "SetRecipeData", "Setting Error Z(0)");
                            LogDevice(dev.slot, "SendStringData", "m_lResumeZPosition = %d", int(st.resumeZ[size_t(n)]));
                            st.resumeZCount = n + 1;
                        }
                    }
                }
                LogDevice(dev.slot, "SendStringData", "m_nRecipeLineCount = %d", int(recipe.lineCount));
            }
        }
    }
    if (recipe.lineCount == 0) {
        LogDevice(dev.slot, "SendStringData", "RecipeSet ZValue Clear");
        recipe.lambdaZMode = 0;
        for (auto& z : st.resumeZ) z = -1;
        st.resumeZCount = 0;
        recipe.focusCheckLineCount = 0;
        recipe.relativeZLine = -1;
    }
}

void After26EAProc(const RecipeDevice& dev, RecipeRunState& recipe)
{
    // Puts the run state back to its beginning, so that ready or end bits and line counters of the
    // run before cannot satisfy a wait of this one. -1 stands for no focus-hold status seen yet.
    recipe.lastFocusHoldStatus = -1;
    recipe.focusHoldAllStatus = 0x401;
    recipe.triggerWait = 0;
    LogDevice(dev.slot, "After26EAProc", "SET m_lLYRA_ALL_STATUS = 0x0401");
    recipe.currentLine = 0;
    recipe.remainingRepeats = 0;
    recipe.running = 1;
    recipe.flags = 0;
    // Status checks queued before the start are dropped.
    dev.checks.DropStatusChecks();
    LogDevice(dev.slot, "After26EAProc", "IsRecipeLocked[%d]", int(recipe.lockFlag));
    recipe.lockFlag = 1;
}

bool OnRecipeControlSent(const RecipeDevice& dev, RecipeRunState& recipe, const std::string& command)
{
    if (BeginsWith(command, "26EA")) {
        OutputDebugStringA("QxRecipe:: Just Start\n");
        After26EAProc(dev, recipe);
        recipe.controllerReady = 1;
        // The started recipe: its pauses and restarts name it, and an abort stops it.
        recipe.number = NumberAfterLastComma(command);
        recipe.abortNumber = NumberAfterLastComma(command);
        // Both counters start from the shutter value but are used up separately: Wait010FCheck
        // drains the outstanding packets at the end, while the status thread counts pending010F
        // down and sends the window the texts still owed.
        recipe.outstandingNotifications = int(recipe.shutterValue);
        recipe.pending010F = int(recipe.shutterValue);
        // completion is what the device thread and the status thread compete for at the end of a
        // run, so it is reopened under the same lock.
        EnterRecipeState();
        recipe.completion = 0;
        LeaveRecipeState();
        recipe.resumeCheckSuppressed = 0;
        const int start = recipe.abortNumber;
        // Numbers up to 2 skip the shutter wait. Above that bit 1 picks the shutter: 3 and 6 read
        // "STL:23", 4 and 5 read "STL:22".
        if (start > 2) {
            // The shutter bytes: 22 for shutter 1, 23 for shutter 2; bit 5 is open.
            const std::string read = (start & 2) ? "STL:23" : "STL:22";
            const ULONGLONG first = GetTickCount64();
            for (;;) {
                LONG v = 0;
                // A failed read ends the wait as an open shutter does. After 200 ms the timeout is
                // logged, and the start still counts as sent.
                if (ReadLong(dev.requests, read, v) != S_OK || (v & 0x20)) break;
                if (GetTickCount64() - first >= 200) {
                    LogDevice(dev.slot, "SendStringData", "Error Shutter Open Timeout!");
                    break;
                }
                if (!dev.waits.Pause(5)) break;
            }
        }
        return true;
    }
    if (BeginsWith(command, "26EF")) {
        OutputDebugStringA("QxRecipe:: Fire Trigger to Shutter & DSC\n");
        // Keeps bits 0x02, 0x04 and 0x10, drops the ready bit that this trigger has used, and sets
        // 0x08 for a trigger sent: 0x03 becomes 0x0A. Without the drop, the next wait would take
        // the old ready signal for a new one.
        recipe.flags = (recipe.flags & 0x16) | 0x08;
        // Unless the triggered line is the relative Z line, the focus-hold word goes back to its
        // starting value.
        if (recipe.relativeZLine != recipe.triggerLine) {
            recipe.focusHoldAllStatus = 0x401;
            LogDevice(dev.slot, "After Send 26EF", "None Z Line SET m_lLYRA_ALL_STATUS = 0x0401");
        }
        return true;
    }
    // "26EB" does not reach this point from the feature, whose OnControlSent hands it to the abort
    // code first.
    return false;
}

// Its debug texts keep the name the readers of those texts know it by.
void WaitForTriggerReady(const RecipeDevice& dev, RecipeRunState& recipe)
{
    // Waits for the ready bit alone; a plain notification (2) does not end it. Nothing is
    // returned, so a caller must look at the flags to tell ready, end and timeout apart.
    if (recipe.flags & 1) {
        OutputDebugStringA("QxRecipe:: Ready for Trigger in IsReadyTrig func\n");
        return;
    }
    LogDevice(dev.slot, "010E_CHECK", "Resume Check is start!");
    const int startAll = recipe.focusHoldAllStatus;
    const ULONGLONG began = GetTickCount64();
    for (int round = 0; round < kWaitRounds && GetTickCount64() - began < kWaitBoundMs; ++round) {
        LogDevice(dev.slot, "010E_CHECK", "count [%d]", round);
        StatusPoll(dev, recipe, kReadyTags, round, startAll);
        if (recipe.flags & 1) {
            OutputDebugStringA("QxRecipe:: Ready for Trigger in IsReadyTrig func<1>\n");
            return;
        }
        // The end signal leaves through the same log line as a timeout, since no ready signal came
        // in either case.
        if (recipe.flags & 4) {
            OutputDebugStringA("QxRecipe:: Recipe end signal in IsReadyTrig func<1>\n");
            break;
        }
        if (!dev.waits.Pause(kWaitRoundMs)) break;
    }
    LogDevice(dev.slot, "010E_CHECK", "Can not recevie 010E response for 30 times and send resume command!");
}

void CheckNotification(const RecipeDevice& dev, RecipeRunState& recipe)
{
    LogDevice(dev.slot, "010F_CHECK", "Resume command's value is not Same (010F Checking)");
    OutputDebugStringA("QxRecipe:: Wait Recipe Notfication\n");
    // A notification that has already arrived is accepted without a poll. If none comes, the wait
    // ends silently and the caller carries on.
    if (NotificationSatisfied(recipe)) {
        NotificationDebug(recipe, "");
        return;
    }
    const int startAll = recipe.focusHoldAllStatus;
    const ULONGLONG began = GetTickCount64();
    for (int round = 0; round < kWaitRounds && GetTickCount64() - began < kWaitBoundMs; ++round) {
        LogDevice(dev.slot, "010F_CHECK", "COUNT [%d]", round);
        StatusPoll(dev, recipe, kNotifyTags, round, startAll);
        if (NotificationSatisfied(recipe)) {
            NotificationDebug(recipe, "<1>");
            return;
        }
        if (!dev.waits.Pause(kWaitRoundMs)) return;
    }
}

void CheckRecipeEnd(const RecipeDevice& dev, RecipeRunState& recipe)
{
    LogDevice(dev.slot, "0100_CHECK", "(0100 Checking)");
    // The end is awaited only on the last line with no repeats left; anywhere else the call
    // returns at once.
    if (recipe.remainingRepeats != 0 || recipe.currentLine != recipe.lineCount) return;
    const ULONGLONG first = GetTickCount64();
    for (int round = 0; round < 100; ++round) {
        LogDevice(dev.slot, "0100_CHECK", "0100 Check ALL [%d]", round);
        // kEndTags turns the focus update off, so the status passed here is not used.
        StatusPoll(dev, recipe, kEndTags, round, recipe.focusHoldAllStatus);
        if (recipe.flags & 4) return;
        if (!dev.waits.Pause(kWaitRoundMs)) return;
        if (GetTickCount64() - first > 5000) return;
    }
}

void DrainNotifications(const RecipeDevice& dev, int count, const char* tag, ReplyMode mode)
{
    // A count of 0 reads nothing.
    for (int i = 0; i < count; ++i)
        if (!ReadAnnounced(dev, tag, mode)) break;
}

void Wait010FCheck(const RecipeDevice& dev, RecipeRunState& recipe)
{
    BYTE page[64];
    NewestPage(dev.kept, dev.checkpage, dev.latest, page);
    WriteDebugLogHex("010F_CHECK RecipeMoving", page, 1, 64, dev.slot.Slot());
    LogDevice(dev.slot, "010F_CHECK", "Status Time = %08u,Flg = %d", unsigned(GetStatusTime(dev.slot.Slot())), (page[5] >> 7) & 1);
    // The simulator's status thread reads no pages: the run is seen here as well.
    if (page[5] & 0x40) recipe.runningMark = 1;
    // A page that shows the run stopped reports the end before the announced packet is read,
    // which may be the end notification itself.
    const bool stopped = recipe.runningMark == 1 && !(page[5] & 0x40) && recipe.running == 1;
    if (!stopped) {
        if (page[5] & 0x80) {
            ReadAnnounced(dev, "RecipeResumeCheck", ReplyMode::ResumeCheck);
            if (recipe.flags & 7) NotificationDebug(recipe, "<1>");
        }
        if (recipe.runningMark != 1) return;
        // Reading the packet takes time, so a newer page decides whether the run has ended. If it
        // still shows the run, or the server no longer counts one, there is nothing to finish.
        NewestPage(dev.kept, dev.checkpage, dev.latest, page);
        if ((page[5] & 0x40) || recipe.running != 1) return;
    }
    char line[96];
    std::snprintf(line, sizeof line, "QxRecipe::Got Finish Message from Qx(0x010F) repeat:%d\n",
                  int(recipe.outstandingNotifications));
    OutputDebugStringA(line);
    // The notifications still owed are read before the end is judged. If one of them sets the end
    // bit, the window text below is not sent from here.
    DrainNotifications(dev, recipe.outstandingNotifications, "RecipeResumeCheck(010F)", ReplyMode::ResumeCheck);
    recipe.outstandingNotifications = 0;
    if (recipe.flags & 4) return;
    EnterRecipeState();
    // Only the thread that finds completion at 0 sends the end; the status thread makes the same
    // claim in OnStoredPage.
    const bool fire = recipe.completion == 0;
    if (fire) recipe.completion = 1;
    LeaveRecipeState();
    if (fire) {
        WriteDebugLogHex("Wait010FCheck", page, 1, 64, dev.slot.Slot());
        // The window gets the end once; the send is bounded, outside the recipe lock.
        SendRecipeWindowText(RecipeUpdateText(0x0100, GetStatusTime(dev.slot.Slot()), page));
        OutputDebugStringA("ThreadFunc 0x0100 Fired2\n");
    }
    ReadAnnounced(dev, "RecipeResumeCheck(010F)", ReplyMode::ResumeCheck);
}

void OnRecipeCommandRefused(const RecipeContext& ctx, unsigned char deviceCode, unsigned short error)
{
    const RecipeDevice& dev = ctx.dev;
    RecipeRunState& recipe = ctx.run;
    LogDevice(dev.slot, "SendStringData", "Recipe Command 26%02X Refused: Error %d", unsigned(deviceCode), int(error));
    if (deviceCode != 0xEA) return;
    // Stored one higher so that 0 can mean no refusal: error 5 is kept as 6, and ConfirmStart
    // subtracts 1 again. It is stored before startCall is read below, while ConfirmStart clears
    // startCall before it takes this value, so a refusal arriving between the two is not lost.
    recipe.refusedStart = int(error) + 1;
    if (recipe.running != 1) return;
    // The start never ran: no recipe, no lock, and the limits opened for it closed again.
    OutputDebugStringA("QxRecipe:: Start refused\n");
    recipe.running = 0;
    recipe.controllerReady = 0;
    // The end bit alone: a wait still polling for this run stops at it instead of running to its
    // time limit.
    recipe.flags = 0x04;
    LogDevice(dev.slot, "SendStringData", "XXX--IsRecipeLocked[%d]", int(recipe.lockFlag));
    recipe.lockFlag = 0;
    UndoSaveMoveLimits(ctx);
    // The start's call has ended with success: the clients that watch the run hear its end.
    if (recipe.startCall != 1) dev.posts.PostText("DEVICE VALUE: RECIPE ABORT START");
}

bool PrepareRecipeTrigger(const RecipeContext& ctx, int comparison, const std::string& command)
{
    const RecipeDevice& dev = ctx.dev;
    RecipeRunState& recipe = ctx.run;
    // The comparison chooses the path: 0 turns the command into a resume, 1 only waits for a
    // notification, and other values leave it to the lock test. Only a command that passes the
    // lock test as well returns false and is sent.
    if (comparison == 0) {
        WaitForTriggerReady(dev, recipe);
        // If the run ended during the wait there is nothing to resume, so the command is queued
        // again to be handled afresh. Otherwise the resume step is posted in its place, even when
        // the wait timed out.
        if (recipe.flags & 4) {
            LogDevice(dev.slot, "SendString", "Check Reume Get 0100, then RePost");
            dev.posts.PostCommand(command);
        } else {
            OutputDebugStringA("QxRecipe::Prepare Trigger Command sending\n");
            PostRecipeStep(ctx, kResumeLoopStep);
            // Clears the mark of the earlier trigger, so that NotifyRecipeReset does not take the
            // next "26EF" for a doubled one.
            recipe.flags &= ~0x08;
        }
        LogRemain(dev, recipe, "After 010E");
        return true;
    }
    if (comparison == 1) {
        LogDevice(dev.slot, "Before 010F", "010F Call <command:[%s]>", command.substr(0, 4).c_str());
        CheckNotification(dev, recipe);
        LogRemain(dev, recipe, "After 010F");
        return true;
    }
    if (IsCommandRecipeLocked(ctx, command)) {
        LogDevice(dev.slot, "SendStringData", "XXX--The command is not resume command and is locked!");
        if (BeginsWith(command, "21AD") || BeginsWith(command, "21AE")) {
            // A negative relativeZLine means no such line is set. The choice is kept in
            // triggerWait, which OnOverlappedOff reads and clears.
            if (recipe.relativeZLine < 0) {
                recipe.triggerWait = 1;
                LogDevice(dev.slot, "SendStringData", "Next Overlapped Off WAIT --- [%d]", int(recipe.relativeZLine));
            } else {
                recipe.triggerWait = 0;
                LogDevice(dev.slot, "SendStringData", "Next Overlapped Off No WAIT!!! [%d]", int(recipe.relativeZLine));
            }
        }
        return true;
    }
    return false;
}

void NotifyRecipeReset(const RecipeDevice& dev, RecipeRunState& recipe, const std::string& command)
{
    if (command.find("26EF") == std::string::npos) return;
    // 0x08 still set means that an earlier trigger went out and has not been followed by a resume
    // step, so the ready signal is awaited first.
    if (recipe.flags & 0x08) {
        LogDevice(dev.slot, "SendStringData", "26EF Check Not Checking After 010E Received, (Doubled 26EF)");
        WaitForTriggerReady(dev, recipe);
    }
    if (recipe.flags & 1) {
        char text[96];
        std::snprintf(text, sizeof text, "DEVICE VALUE: RECIPE RESET START %04d %04d %d", int(recipe.triggerStep),
                      int(recipe.triggerLine), int(recipe.lastFocusHoldStatus));
        dev.posts.PostText(text);
    }
}

void Before010ESend(const RecipeContext& ctx)
{
    const RecipeDevice& dev = ctx.dev;
    RecipeRunState& recipe = ctx.run;
    RecipeEngineState& st = ctx.engine;
    LogDevice(dev.slot, "Before010ESend", "Start");
    // The count is cut to the size of the list so that the loop stays inside it.
    const int count = std::min<int>(recipe.focusCheckLineCount, int(recipe.focusCheckLines.size()));
    if (count == 0) return;
    LogDevice(dev.slot, "Before010ESend", "Check1 Count = %d", count);
    for (int i = 0; i < count; ++i) {
        // The first entry equal to the trigger line takes the record and returns, so a line listed
        // twice is read once. With no match the previous record stays, and LastFocusHoldCheck goes
        // on returning it.
        if (recipe.focusCheckLines[size_t(i)] != recipe.triggerLine) continue;
        LogDevice(dev.slot, "Before010ESend", "Check2 No Line is Hit [%d,%d]", int(recipe.triggerLine), recipe.focusCheckLines[size_t(i)]);
        st.checkZ = ReadZPosition(dev.requests);
        st.checkFocusHoldStatus = ReadFocusHoldStatusAndSwitchOn(dev.requests, &recipe);
        // A 32-bit millisecond count that wraps after about 49.7 days, so it suits differences
        // between readings rather than a plain comparison.
        st.checkTime = GetTickCount();
        LogDevice(dev.slot, "Before010ESend", "End Z:%d,LYRA:%d,UpdateTime=%u", int(st.checkZ), int(st.checkFocusHoldStatus),
            unsigned(st.checkTime));
        return;
    }
}

}  // namespace qxs::recipe
