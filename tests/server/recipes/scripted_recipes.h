// The recipe feature and its keep-Z peer over one scripted controller, as the feature list hands
// them, with the ways a client and the controller move a recipe on: a client's text or
// SendLongData setting as the feature takes it, a start that went out, and the controller's end
// notification.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/codec/device_packet.h"
#include "server/device/device_calls.h"
#include "server/device/device_feature.h"
#include "server/keepz/keep_z_feature.h"
#include "server/keepz/keep_z_timer.h"
#include "server/commands/command_text.h"
#include "server/recipes/recipe_feature.h"
#include "server/recipes/recipe_notifications.h"
#include "tests/server/device/scripted_controller.h"

struct ScriptedRecipes {
    ScriptedController c;
    qxs::KeepZFeature keepZ{c, c, c, c, c, c, c, c, c};
    qxs::RecipeFeature recipes{c, c, c, c, c, c, c, c, c, c, c, c, c, &keepZ};

    // The recipes are the peer that holds Z, as in the device's feature list.
    ScriptedRecipes() { c.holdsZ = [this] { return recipes.HoldsZ(); }; }
    // The device's close joins the hold's timer.
    ~ScriptedRecipes() { qxs::StopKeepZTimer(keepZ.Device(), keepZ.State()); }

    qxs::RecipeContext Context() { return recipes.Context(); }
    qxs::RecipeRunState& State() { return recipes.State(); }

    // A client's text past the device's own words ("LOCK:", "RECIPE RUN:", "04EB", ...): true
    // when the feature took it, which it must do without a failure.
    bool Take(std::string command)
    {
        std::string argument;
        HRESULT hr = S_OK;
        const bool taken = recipes.TakeCommand(qxs::CommandStage::Parsed, command, argument, &hr);
        EXPECT_EQ(hr, S_OK) << command;
        return taken;
    }
    // A client's SendLongData ("RecipeMode", "RecipeRelativeZ_Line", ...).
    void Setting(const char* name, LONG value)
    {
        HRESULT hr = E_FAIL;
        EXPECT_TRUE(recipes.TakeLongSetting(name, value, &hr)) << name;
        EXPECT_EQ(hr, S_OK) << name;
    }
    // A client's command through the recipes' stages and hooks, as the device hands it on: S_OK
    // once it went out (no reply is read here), else what the recipes answered; *wentOut says
    // which, and `wentOutAs` keeps the text that went out.
    HRESULT Send(const std::string& text, bool* wentOut = nullptr)
    {
        std::string command = text, argument;
        HRESULT hr = S_FALSE;
        if (wentOut) *wentOut = false;
        for (qxs::CommandStage stage : {qxs::CommandStage::Received, qxs::CommandStage::Parsed,
                                        qxs::CommandStage::BeforeOpen, qxs::CommandStage::PortOpen,
                                        qxs::CommandStage::Joined})
            if (recipes.TakeCommand(stage, command, argument, &hr)) return hr;
        qxs::AppendArgument(command, argument);
        if (wentOut) *wentOut = true;
        wentOutAs = command;
        hr = S_OK;
        if (recipes.AfterSend(command, &hr)) return hr;
        recipes.AfterCount(command);
        return S_OK;
    }
    // A start ("26EA,<recipe>") went out and the controller did not refuse it: the recipe runs.
    void Started(const char* start)
    {
        HRESULT hr = E_FAIL;
        EXPECT_TRUE(recipes.AfterSend(start, &hr)) << start;
        EXPECT_EQ(hr, S_OK) << start;
        EXPECT_EQ(State().running, 1);
    }
    // A notification of the controller's (its code, step and line), as the reply reader hands it on.
    void Notify(WORD code, WORD step, WORD line, const char* tag = "SendStringData")
    {
        qxs::Packet p{};
        p[qxs::kCommandOffset] = 0x26;
        const WORD words[3] = {code, step, line};
        for (size_t i = 0; i < 3; ++i) {
            p[qxs::kPayloadOffset + 2 * i] = BYTE(words[i] >> 8);
            p[qxs::kPayloadOffset + 2 * i + 1] = BYTE(words[i]);
        }
        recipes.OnNotification(p, tag);
    }
    // The controller's recipe end notification was read: the recipe no longer runs.
    void Ended()
    {
        Notify(qxs::kRecipeEnd, 0, 0);
        EXPECT_EQ(State().running, 0);
    }
    // The sends since the last call.
    std::vector<std::string> TakeSent() { return std::exchange(c.sent, {}); }
    // The run state a client reads ("RECIPE:").
    int RunState()
    {
        int state = -1;
        recipes.ReportRunState(&state);
        return state;
    }

    // Serves the posted steps one at a time, as the device's window hands them to the feature,
    // until `done`; false when the steps ran out or `most` of them did not get there.
    template <class Done>
    bool ServeStepsUntil(Done done, int most = 100)
    {
        for (int served = 0; served < most && !done(); ++served) {
            const std::optional<int> step = c.TakePostedStep();
            if (!step) return false;
            recipes.DoDeferredWork(*step);
        }
        return done();
    }
    // The posted commands sent, as the device's window sends them.
    void SendPostedCommands()
    {
        std::vector<std::string> commands;
        {
            const std::lock_guard<std::mutex> lock(c.postsMutex);
            commands.swap(c.postedCommands);
        }
        for (const std::string& command : commands) qxs::Send(c, command);
    }
    // Nothing was left for the device's window: no text, no command, no step.
    bool NothingPosted()
    {
        const std::lock_guard<std::mutex> lock(c.postsMutex);
        return c.postedTexts.empty() && c.postedCommands.empty() && c.stepsToServe.empty();
    }
    std::string wentOutAs;

    size_t Sent(const std::string& command) const { return size_t(std::count(c.sent.begin(), c.sent.end(), command)); }
};
