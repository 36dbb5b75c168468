// Recipes as a feature of the device: the recipe settings the server keeps, the accessory lock,
// the gates that start, trigger, resume or hold back commands around a recipe, the shutter pause
// of a running recipe, and the bookkeeping once a start, trigger or abort went out. The accessory
// lock is part of it: "LOCK:" and "UNLOCK" rewrite the RUN tables, the resume texts and the lock
// flags that the gates read, and stop the resume loop. Only recipes/ and its tests include this.
#pragma once

#include "server/device/device_feature.h"
#include "server/recipes/shutter_hooks.h"

namespace qxs {

class CKavroQxDevice;

class RecipeFeature final : public DeviceFeature {
public:
    explicit RecipeFeature(CKavroQxDevice& dev) : dev_(dev) {}

    bool TakeCommand(CommandStage stage, std::string& command, std::string& argument, HRESULT* hr) override;
    void NotSent(const std::string& command) override;
    bool AfterSend(const std::string& command, HRESULT* hr) override;
    void AfterCount(const std::string& command) override;

private:
    bool TakeParsed(std::string& command, const std::string& argument, HRESULT* hr);
    bool TakeJoined(const std::string& command, HRESULT* hr);
    // After a sent "26EA": S_OK, or the controller's refusal of the start when it was read within
    // the call.
    HRESULT ConfirmStart();

    CKavroQxDevice& dev_;
    // What the shutter pause handed out for the shutter command on its way; nested sends are
    // never shutter commands, so they leave it alone.
    ShutterPair shutter_;
};

}  // namespace qxs
