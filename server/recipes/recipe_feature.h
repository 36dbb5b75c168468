// Recipes as a feature of the device: the recipe settings the server keeps, the accessory lock,
// the gates that start, trigger, resume or hold back commands around a recipe, the shutter pause
// of a running recipe, the bookkeeping once a start, trigger or abort went out, the controller's
// recipe notifications, the status pages while a recipe runs and the resume and restart loops.
// The accessory lock is part of it: "LOCK:" and "UNLOCK" rewrite the RUN tables, the resume texts
// and the lock flags that the gates read, and stop the resume loop. It is the one owner of the
// recipe state. Only recipes/ and its tests include this; other folders use recipe_run.h.
#pragma once

#include "server/device/device_feature.h"
#include "server/device/feature_roles.h"
#include "server/recipes/recipe_context.h"
#include "server/recipes/recipe_device.h"
#include "server/recipes/recipe_engine_state.h"
#include "server/recipes/recipe_run_state.h"
#include "server/recipes/shutter_hooks.h"

namespace qxs {

class RecipeFeature final : public DeviceFeature,
                            public PortLifecycle,
                            public ExchangeWatcher,
                            public ReplySideReader,
                            public AnsweredReads,
                            public StatusPageTaker {
public:
    RecipeFeature(DeviceRequests& requests, DeferredPosts& posts, DeferredSteps& steps, StatusChecks& checks,
                  KeptPages& kept, StatusCheckPage& checkpage, LatestPages& latest, DeviceSlot& slot,
                  DeviceReports& reports, PortOpening& port, OverlappedMode& overlap, DeviceWaits& waits,
                  ReplyReading& replies, KeepZFeature* keepZ)
        : dev_{requests, posts, steps, checks, kept, checkpage, latest, slot, reports, port, overlap, waits, replies, keepZ}
    {
    }

    void OnOpening() override;
    void OnOpen() override;
    bool TakeCommand(CommandStage stage, std::string& command, std::string& argument, HRESULT* hr) override;
    void NotSent(const std::string& command) override;
    bool AfterSend(const std::string& command, HRESULT* hr) override;
    void AfterCount(const std::string& command) override;
    void OnNotification(const Packet& reply, const char* tag) override;
    void DoDeferredWork(int step) override;
    bool TakeLongSetting(const std::string& command, LONG value, HRESULT* hr) override;
    bool AnswerLongRead(const std::string& command, LONG* value) override;
    bool ReportRunState(int* state) override;
    void OnOverlappedOff() override;
    bool TakeStatusPage(const BYTE* page, PageBytes* keep) override;
    void OnStoredPage(const BYTE* page) override;
    void OnRefusal(BYTE deviceCode, WORD error) override;
    void OnDeviceEnding() override;
    bool HoldsZ() override;

    RecipeRunState& State() { return run_; }
    recipe::RecipeEngineState& Engine() { return engine_; }
    RecipeSendMarks& Marks() { return marks_; }
    // What the recipe steps work on, handed down from the members here.
    RecipeContext Context() { return {dev_, run_, engine_, marks_, *this}; }

private:
    bool TakeParsed(std::string& command, std::string& argument, HRESULT* hr);
    bool TakeJoined(const std::string& command, HRESULT* hr);
    // After "26EA", "26EF" and "26EB" were written: true, no reply is read.
    bool OnControlSent(const std::string& command);
    // After a sent "26EA": S_OK, or the controller's refusal of the start when it was read within
    // the call.
    HRESULT ConfirmStart();

    RecipeDevice dev_;
    RecipeRunState run_;
    recipe::RecipeEngineState engine_;
    RecipeSendMarks marks_;
    // What the shutter pause handed out for the shutter command on its way; nested sends are
    // never shutter commands, so they leave it alone.
    ShutterPair shutter_;
    // 1 when this command's recipe abort became a resume.
    int abortBecameResume_ = 0;
};

}  // namespace qxs
