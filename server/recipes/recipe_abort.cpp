/*
 * Opens the stage limits for a recipe run, puts them back afterwards and handles the abort of a
 * running recipe. Saves are counted, and a restore does nothing unless it can take one from the
 * count. An abort passes through AbortRecipe twice: the first pass blanks a line ahead and posts
 * the original command again, the second posts the line's saved data back. OnRecipeAbortSent then
 * clears the run state and, outside recipe mode, restores the limits.
 */
#include "server/recipes/recipe_abort.h"

#include <cstdio>

#include "platform/base/clock.h"
#include "platform/base/debug.h"
#include "server/device/device_calls.h"
#include "server/recipes/recipe_context.h"
#include "server/recipes/recipe_device.h"
#include "server/recipes/recipe_engine.h"
#include "platform/text/big_endian.h"

namespace qxs::recipe {

namespace {

// One stage axis: the command that reads its limits, the format that sets them (lower first, then
// upper) and the range opened for a run.
struct Axis {
    const char* read;
    const char* set;
    int lower;
    int upper;
};

constexpr Axis kAxes[3] = {{"1EAD", "16AD,%d,%d", -550000, 550000},
                           {"1EAE", "16AE,%d,%d", -375000, 375000},
                           {"1EAB", "16AB,%d,%d", 0, 400000}};

// SaveMoveLimits sends with `withCookie` true and RestoreMoveLimits with false, so the two use
// different overloads of Send.
void SendLimits(const RecipeDevice& dev, int axis, int lower, int upper, bool withCookie)
{
    char command[48];
    std::snprintf(command, sizeof command, kAxes[axis].set, lower, upper);
    if (withCookie) Send(dev.requests, command);
    else Send(dev.requests, command, "");
}

}  // namespace

void SaveMoveLimits(const RecipeContext& ctx)
{
    const RecipeDevice& dev = ctx.dev;
    RecipeEngineState& st = ctx.engine;
    // Cleared first, so that UndoSaveMoveLimits takes nothing back when this save fails to raise
    // the count.
    st.lastSaveRaised = 0;
    if (st.limitSaveCount > 0) {
        st.lastSaveRaised = 1;
        // The limits are open already: what they read now is the opened range.
        ++st.limitSaveCount;
        for (int a = 0; a < 3; ++a) SendLimits(dev, a, kAxes[a].lower, kAxes[a].upper, true);
    } else {
        int lower[3], upper[3];
        bool all = true;
        for (int a = 0; a < 3; ++a) {
            char preset[32];
            std::snprintf(preset, sizeof preset, "%d,%d", kAxes[a].lower, kAxes[a].upper);
            std::string reply;
            // An axis whose read fails keeps the limits saved earlier instead of taking the preset
            // range as if it had been read.
            lower[a] = st.savedLower[size_t(a)];
            upper[a] = st.savedUpper[size_t(a)];
            if (ReadText(dev.requests, kAxes[a].read, preset, reply) != S_OK) {
                all = false;
                continue;
            }
            lower[a] = ParseNumber(reply);
            upper[a] = int(NumberAfterFirstComma(reply, kp::text::NumberRule::Language));
        }
        for (int a = 0; a < 3; ++a) {
            st.savedLower[size_t(a)] = lower[a];
            st.savedUpper[size_t(a)] = upper[a];
        }
        // The limits are opened only when all three axes were read. Otherwise the count stays at
        // 0, and a later RestoreMoveLimits returns without sending limits.
        if (all) {
            st.lastSaveRaised = 1;
            ++st.limitSaveCount;
            for (int a = 0; a < 3; ++a) SendLimits(dev, a, kAxes[a].lower, kAxes[a].upper, true);
        }
    }
    // A Z from an earlier start must not survive: the restore would move to it if this start's
    // read failed.
    st.savedZValid = 0;
    if (ctx.run.relativeZLine != -1) {
        LONG z = 0;
        if (ReadLong(dev.requests, "STL:40", z) == S_OK) {
            st.savedZ = int(z);
            st.savedZValid = 1;
        }
    }
}

void RestoreMoveLimits(const RecipeContext& ctx)
{
    const RecipeDevice& dev = ctx.dev;
    RecipeEngineState& st = ctx.engine;
    int count = st.limitSaveCount;
    // Takes one from the count only while it is positive. A failed exchange reloads `count`, so
    // the test runs again on the new value and two callers cannot take the same save or go below
    // 0.
    do {
        if (count <= 0) return;
    } while (!st.limitSaveCount.compare_exchange_weak(count, count - 1));
    for (int a = 0; a < 3; ++a) SendLimits(dev, a, st.savedLower[size_t(a)], st.savedUpper[size_t(a)], false);
    if (ctx.run.relativeZLine == -1) return;
    dev.overlap.SetOverlapped(1);
    // The return move needs bits 4 to 7 of this value to be below 4: 0x35 gives 3 and lets it go
    // out, 0x42 gives 4 and does not.
    LONG value = 0;
    // Only a Z read at this start is a place to return to.
    if (st.savedZValid == 1 && ReadLong(dev.requests, "STL:21", value) == S_OK && ((value >> 4) & 0x0F) < 4) {
        char move[48];
        std::snprintf(move, sizeof move, "21AB,%d,1,0", int(st.savedZ));
        Send(dev.requests, move);
    }
    dev.overlap.SetOverlapped(0);
}

void UndoSaveMoveLimits(const RecipeContext& ctx)
{
    // The exchange lets one save be undone once only, and a save that raised nothing leaves the
    // counts of earlier saves alone.
    if (ctx.engine.lastSaveRaised.exchange(0) != 1) return;
    // Dropped before the restore, so that the limits go back without a Z move for a start that
    // never went out.
    ctx.engine.savedZValid = 0;
    RestoreMoveLimits(ctx);
}

HRESULT AbortRecipe(const RecipeContext& ctx, std::string& command, int* fromAbort)
{
    const RecipeDevice& dev = ctx.dev;
    RecipeEngineState& st = ctx.engine;
    RecipeRunState& recipe = ctx.run;
    // Only a recipe running outside recipe mode takes the two passes; otherwise the command is
    // left unchanged.
    if (recipe.mode != 0 || recipe.running != 1) {
        // The run ended at the blanked line before the posted abort came: the line still gets
        // its data back.
        const std::string restore = st.TakeAbortLine();
        if (!restore.empty()) {
            st.keepLineCount = 1;
            dev.posts.PostCommand(restore);
            LogDevice(dev.slot, "SendStringData", "2nd Abort (Posting) after the end");
        }
        return S_OK;
    }
    // Bit 0x08 tells the passes apart: it is clear on the first, which sets it through the 0xFF
    // below.
    if (!(recipe.flags & 0x08)) {
        const int line = recipe.currentLine + 2;
        char read[32];
        std::snprintf(read, sizeof read, "0CEA,1,%d", line);
        std::string data;
        // Without the line's data nothing may be blanked: the abort goes out as it came.
        if (ReadText(dev.requests, read, "", data) != S_OK || data.empty()) {
            LogDevice(dev.slot, "Read Recipe Data", "0CEA,1,%d failed: abort sent as it came", line);
            return S_OK;
        }
        st.keepLineCount = 1;
        char restore[320];
        std::snprintf(restore, sizeof restore, "04EA,1,%d,%s", line, data.c_str());
        // Stored before the blank is sent, so the data to restore is already on hand once the line
        // is blanked.
        st.SetAbortLine(restore);
        char blank[48];
        std::snprintf(blank, sizeof blank, "04EA,1,%d,0,0", line);
        const HRESULT blanked = Send(dev.requests, blank);
        if (blanked != S_OK) {
            // A controller that takes no recipe writes while it runs: nothing was blanked, so
            // nothing is to restore, and the trigger's abort mark ends the run at its next pause.
            st.TakeAbortLine();
            st.keepLineCount = 0;
            LogDevice(dev.slot, "SendStringData", "1st Abort: %s refused <%08x>", blank, unsigned(blanked));
        } else {
            LogDevice(dev.slot, "Read Recipe Data", "%s", restore);
        }
        // The caller's command becomes "26EF", while the original is posted to come back for the
        // second pass. This happens whether or not the blank was accepted.
        const std::string original = command;
        command = "26EF";
        recipe.flags |= 0xFF;
        dev.posts.PostCommand(original);
        LogDevice(dev.slot, "SendStringData", "1st Abort (26EF)");
        if (fromAbort) *fromAbort = 1;
        return S_OK;
    }
    LogDevice(dev.slot, "SendStringData", "2nd Abort (26EB)");
    const std::string restore = st.TakeAbortLine();
    // With no line to put back, the end of the recipe is checked instead.
    if (restore.empty()) {
        CheckRecipeEnd(dev, recipe);
        return S_OK;
    }
    st.keepLineCount = 1;
    dev.posts.PostCommand(restore);
    LogDevice(dev.slot, "SendStringData", "2nd Abort (Posting)");
    return S_OK;
}

bool OnRecipeAbortSent(const RecipeContext& ctx)
{
    const RecipeDevice& dev = ctx.dev;
    RecipeRunState& recipe = ctx.run;
    OutputDebugStringA("QxRecipe:: Aborted\n");
    // Taken before `running` is cleared, because the replies below are read only for a recipe that
    // was running.
    int wasRunning = recipe.running;
    recipe.flags &= 0x0F;
    recipe.running = 0;
    recipe.outstandingNotifications = 0;
    // Held at 1 while the replies are read and set back to 0 at the end.
    recipe.resumeCheckSuppressed = 1;
    recipe.pending010F = 0;
    if (wasRunning == 1) {
        dev.replies.ReadReply("RecipeEvent(Abort)", ReplyMode::Notification, 0, 0);
        const Packet& reply = dev.replies.ReplyPacket();
        const int code = kp::text::ReadBigEndian16(reply.data() + 14);
        // The code comes from bytes 14 and 15, high byte first: 00 03 gives 3 and skips the second
        // read, 01 00 gives 256 and does not.
        if (code >= 1 && code <= 15) wasRunning = 0;
    }
    if (recipe.mode == 0) {
        RestoreMoveLimits(ctx);
    } else if (wasRunning == 1) {
        // In recipe mode the second reply is given until 3000 ms from now.
        const uint64_t due = GetTickCount64() + 3000;
        dev.replies.ReadReply("RecipeEvent(Abort2)", ReplyMode::Notification, 1, due);
    }
    recipe.resumeCheckSuppressed = 0;
    return true;
}

HRESULT SendRecipeAbort(const RecipeDevice& dev, const RecipeRunState& recipe)
{
    // Returns 0, the value of S_OK, when nothing is sent, so success does not prove that an abort
    // went out.
    if (!dev.port.IsPortOpen() || recipe.running != 1) return 0;
    char abort[32];
    std::snprintf(abort, sizeof abort, "26EB,%d", int(recipe.abortNumber));
    return Send(dev.requests, abort);
}

}  // namespace qxs::recipe
