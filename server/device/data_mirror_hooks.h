// What the microscope device object asks of the controller data mirror and the recipe engine.
// Until those exist the defaults here are harmless: the cached parameters count as read, no
// query is answered locally, no recipe runs so there is nothing to abort or wait for.
#pragma once

#include <string>

#include "platform/base/errors.h"
#include "platform/base/types.h"

namespace qxs {

class CKavroQxDevice;

class DataMirrorHooks {
public:
    virtual ~DataMirrorHooks() = default;

    // 0 when the cached parameters and the database mirror were read again after an open.
    virtual int UpdateCachedParam(CKavroQxDevice&) { return 0; }
    // 0 when the command was answered from the local tables; non-zero: not a local query.
    virtual int QueryLocalDatabase(CKavroQxDevice&, BSTR, BSTR*) { return 1; }
    // The memory cache dropped what `command` changes: an element table among it is read again.
    virtual void OnCacheInvalidated(CKavroQxDevice&, const std::string&) {}
    // Empties the focus-hold fit table `index`.
    virtual void ClearLyraFitTable(int) {}
    // IKavroQxDevice::WaitForLyra: the settled focus-hold Z and status.
    virtual HRESULT WaitForLyra(CKavroQxDevice&, LONG, LONG*, LONG*) { return E_NOTIMPL; }

    // The command interpreter's calls.
    // "0500_" reads and writes; the defaults know none of them.
    virtual HRESULT GetDedicatedCommand(CKavroQxDevice&, BSTR, BSTR*) { return E_NOTIMPL; }
    virtual HRESULT SetDedicatedCommand(CKavroQxDevice&, BSTR) { return E_NOTIMPL; }
    // The focus-hold status from the "29B0" reply.
    virtual int GetLyraStatus(CKavroQxDevice&) { return 0; }
    // Custom database codes 300 to 309 in a decoded reply become catalogue entries.
    virtual void MapNosepieceObjectiveCodes(CKavroQxDevice&, std::string&) {}
    virtual void MapFilterBlockCodes(CKavroQxDevice&, std::string&) {}
    virtual void MapFilterWheelCodes(CKavroQxDevice&, std::string&, const std::string&) {}
    // Rewrites of the nosepiece setting and of the mount commands before they are sent; a failure
    // (an upload the controller refused) ends the command with it.
    virtual HRESULT UploadAdditionalObjectives(CKavroQxDevice&, std::string&) { return S_OK; }
    virtual HRESULT PrepareMountCommand(CKavroQxDevice&, std::string&) { return S_OK; }
    // After a successful send: keeps a custom database record (its own codes only).
    virtual HRESULT StoreCustomDatabaseEntry(CKavroQxDevice&, BSTR, BSTR) { return S_OK; }

    // Focus hold: the Z and offset positions, the offset search.
    virtual int GetZPosition(CKavroQxDevice& device);
    virtual int GetLyraOffsetPosition(CKavroQxDevice&) { return 0; }
    virtual int SearchLyra(CKavroQxDevice&, int) { return 0; }

    // The custom optical-element database.
    // 0 to 3; a failure of the server's own sends in *hr ends the client's command with it.
    virtual int ConvertObjectiveSetting(CKavroQxDevice&, const std::string&, const std::string&, HRESULT*) { return -1; }
    // True when a digit-1 "03E0" upload is swallowed after a conversion that absorbed its slot.
    virtual bool AbsorbsObjectiveUpload(CKavroQxDevice&, const std::string&) { return false; }
    virtual int chkIsFLCubeMount(CKavroQxDevice&, int) { return 0; }
    virtual bool NotifyFilterWheelModified(CKavroQxDevice&, const std::string&, const std::string&) { return false; }
    virtual HRESULT OnFilterCodeWritten(CKavroQxDevice&, const std::string&, const std::string&) { return S_OK; }

    // Recipes.
    virtual void AbortRecipe(CKavroQxDevice&, std::string&, int*) {}
    virtual int CompareRunAccessory(CKavroQxDevice&, const std::string&) { return -1; }
    virtual int CompareResumeAccessory(CKavroQxDevice&, const std::string&) { return -1; }
    virtual void ResetResumeAccessory(CKavroQxDevice&) {}
    virtual int CheckResumeZStatus(CKavroQxDevice&, const std::string&) { return 0; }
    virtual bool PrepareRecipeTrigger(CKavroQxDevice&, int, const std::string&) { return false; }
    virtual void NotifyRecipeReset(CKavroQxDevice&, const std::string&) {}
    virtual void RecordResumeTarget(CKavroQxDevice&, const std::string&) {}
    virtual void SaveMoveLimits(CKavroQxDevice&) {}
    virtual void RestoreMoveLimits(CKavroQxDevice&) {}
    virtual void SetRecipeData(CKavroQxDevice&, const std::string&) {}

    // The defaults, shared by every device that was given no hooks of its own.
    static DataMirrorHooks& Defaults();
};

}  // namespace qxs
