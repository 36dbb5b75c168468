// The recipe engine and the focus hold as the device's data-mirror hooks: one object per device,
// holding the engine's own state; install it with CKavroQxDevice::SetHooks.
#pragma once

#include <string>

#include "server/device/data_mirror_hooks.h"
#include "server/recipes/recipe_engine_state.h"

namespace qxs::recipe {

class RecipeHooks : public DataMirrorHooks {
public:
    HRESULT SendRecipeAbort(CKavroQxDevice& dev) override;
    void IsReadyTrig(CKavroQxDevice& dev) override;
    void CheckNotification(CKavroQxDevice& dev) override;
    void Wait010FCheck(CKavroQxDevice& dev) override;
    void ClearLyraFitTable(int table) override;
    HRESULT WaitForLyra(CKavroQxDevice& dev, LONG waitMs, LONG* value, LONG* status) override;
    HRESULT GetDedicatedCommand(CKavroQxDevice& dev, BSTR command, BSTR* reply) override;
    HRESULT SetDedicatedCommand(CKavroQxDevice& dev, BSTR command) override;
    int GetLyraStatus(CKavroQxDevice& dev) override;
    int LockAccessory(CKavroQxDevice& dev, const std::string& command) override;

    RecipeEngineState& State() { return state_; }

private:
    RecipeEngineState state_;
};

}  // namespace qxs::recipe
