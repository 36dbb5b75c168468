// The recipe engine and the focus hold as the device's data-mirror hooks: one object per device,
// working on the state of the device's recipe feature; install it with CKavroQxDevice::SetHooks. The element
// database hooks go to the mirror it is given (none: the defaults).
#pragma once

#include <memory>
#include <string>

#include "server/device/data_mirror_hooks.h"

namespace qxs::recipe {

class RecipeHooks : public DataMirrorHooks {
public:
    RecipeHooks() = default;
    explicit RecipeHooks(std::unique_ptr<DataMirrorHooks> mirror) : mirror_(std::move(mirror)) {}

    // The element database: the mirror's.
    int UpdateCachedParam(CKavroQxDevice& dev) override { return Mirror().UpdateCachedParam(dev); }
    int QueryLocalDatabase(CKavroQxDevice& dev, BSTR command, BSTR* reply) override
    {
        return Mirror().QueryLocalDatabase(dev, command, reply);
    }
    void MapNosepieceObjectiveCodes(CKavroQxDevice& dev, std::string& reply) override
    {
        Mirror().MapNosepieceObjectiveCodes(dev, reply);
    }
    void MapFilterBlockCodes(CKavroQxDevice& dev, std::string& reply) override { Mirror().MapFilterBlockCodes(dev, reply); }
    void MapFilterWheelCodes(CKavroQxDevice& dev, std::string& reply, const std::string& name) override
    {
        Mirror().MapFilterWheelCodes(dev, reply, name);
    }
    HRESULT UploadAdditionalObjectives(CKavroQxDevice& dev, std::string& command) override
    {
        return Mirror().UploadAdditionalObjectives(dev, command);
    }
    HRESULT PrepareMountCommand(CKavroQxDevice& dev, std::string& command) override
    {
        return Mirror().PrepareMountCommand(dev, command);
    }
    HRESULT StoreCustomDatabaseEntry(CKavroQxDevice& dev, BSTR command, BSTR argument) override
    {
        return Mirror().StoreCustomDatabaseEntry(dev, command, argument);
    }
    int ConvertObjectiveSetting(CKavroQxDevice& dev, const std::string& command, const std::string& argument,
                                HRESULT* hr) override
    {
        return Mirror().ConvertObjectiveSetting(dev, command, argument, hr);
    }
    bool AbsorbsObjectiveUpload(CKavroQxDevice& dev, const std::string& command) override
    {
        return Mirror().AbsorbsObjectiveUpload(dev, command);
    }
    int chkIsFLCubeMount(CKavroQxDevice& dev, int code) override { return Mirror().chkIsFLCubeMount(dev, code); }
    bool NotifyFilterWheelModified(CKavroQxDevice& dev, const std::string& command, const std::string& argument) override
    {
        return Mirror().NotifyFilterWheelModified(dev, command, argument);
    }
    HRESULT OnFilterCodeWritten(CKavroQxDevice& dev, const std::string& command, const std::string& argument) override
    {
        return Mirror().OnFilterCodeWritten(dev, command, argument);
    }

    // The recipe engine and the focus hold.
    void ClearLyraFitTable(int table) override;
    HRESULT WaitForLyra(CKavroQxDevice& dev, LONG waitMs, LONG* value, LONG* status) override;
    HRESULT GetDedicatedCommand(CKavroQxDevice& dev, BSTR command, BSTR* reply) override;
    HRESULT SetDedicatedCommand(CKavroQxDevice& dev, BSTR command) override;
    int GetLyraStatus(CKavroQxDevice& dev) override;
    int GetZPosition(CKavroQxDevice& dev) override;
    int GetLyraOffsetPosition(CKavroQxDevice& dev) override;
    int SearchLyra(CKavroQxDevice& dev, int mode) override;

    void AbortRecipe(CKavroQxDevice& dev, std::string& command, int* fromAbort) override;
    int CompareRunAccessory(CKavroQxDevice& dev, const std::string& command) override;
    int CompareResumeAccessory(CKavroQxDevice& dev, const std::string& command) override;
    void ResetResumeAccessory(CKavroQxDevice& dev) override;
    int CheckResumeZStatus(CKavroQxDevice& dev, const std::string& command) override;
    bool PrepareRecipeTrigger(CKavroQxDevice& dev, int comparison, const std::string& command) override;
    void NotifyRecipeReset(CKavroQxDevice& dev, const std::string& command) override;
    void RecordResumeTarget(CKavroQxDevice& dev, const std::string& command) override;
    void SaveMoveLimits(CKavroQxDevice& dev) override;
    void RestoreMoveLimits(CKavroQxDevice& dev) override;
    void SetRecipeData(CKavroQxDevice& dev, const std::string& command) override;

private:
    DataMirrorHooks& Mirror() { return mirror_ ? *mirror_ : DataMirrorHooks::Defaults(); }

    std::unique_ptr<DataMirrorHooks> mirror_;
};

}  // namespace qxs::recipe
