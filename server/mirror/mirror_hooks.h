// The database mirror installed on one microscope device: the device's data-mirror hooks answer
// from it, and it reaches the controller through the device.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "server/device/data_mirror_hooks.h"
#include "server/mirror/database_mirror.h"

namespace qxs {

// A forward declaration is enough here, as this header uses the device only by reference.
class CKavroQxDevice;

// The mirror's way to the controller, carried out by one device. It keeps a reference and owns
// nothing of the device, so the device must outlive it; the only state of its own is the set of
// loaded markers.
class DeviceControllerLink final : public mirror::ControllerLink {
public:
    explicit DeviceControllerLink(CKavroQxDevice& device) : m_device(device) {}
    HRESULT Query(const std::string& command, std::string& reply) override;
    HRESULT Read(const std::string& command, std::string& reply) override;
    HRESULT SendDirect(const std::string& command, const std::string& argument) override;
    HRESULT Send(const std::string& command, const std::string& argument) override;
    void PostText(const std::string& text) override;
    void PostDeferredSend(const std::string& command) override;
    // Gives an empty string when nothing is cached, never an error.
    std::string Cached(const std::string& code) override;
    void SetCached(const std::string& code, const std::string& text) override;
    std::string& LoadedMarker(int table) override;
    int LyraUnitType() override;
    bool FirmwareV510() override;
    bool SecondCassette() override;
    void Log(const char* tag, const std::string& text) override;

private:
    CKavroQxDevice& m_device;
    // "TRUE" once the mirror loaded the element table; emptied when the cache drops it.
    std::array<std::string, 5> m_markers;
};

// Subclassed further by the recipe side; install with CKavroQxDevice::SetHooks. Lives as long as
// the device it serves.
class MirrorHooks : public DataMirrorHooks {
public:
    // The link is bound to this device for good; the device passed to each hook later doesn't
    // change where the mirror sends.
    explicit MirrorHooks(CKavroQxDevice& device, mirror::MirrorPaths paths = mirror::MirrorPaths::Default());
    // The reference is valid only as long as this hooks object.
    mirror::DatabaseMirror& Mirror() { return m_mirror; }
    DeviceControllerLink& Link() { return m_link; }

    int UpdateCachedParam(CKavroQxDevice&) override;
    void OnCacheInvalidated(CKavroQxDevice& device, const std::string& command) override;
    // Returns 0 when answered, 1 when the mirror has no answer and 2 on a null pointer.
    int QueryLocalDatabase(CKavroQxDevice& device, BSTR command, BSTR* reply) override;
    void MapNosepieceObjectiveCodes(CKavroQxDevice&, std::string& reply) override;
    void MapFilterBlockCodes(CKavroQxDevice&, std::string& reply) override;
    void MapFilterWheelCodes(CKavroQxDevice&, std::string& reply, const std::string& name) override;
    HRESULT UploadAdditionalObjectives(CKavroQxDevice&, std::string& command) override;
    HRESULT PrepareMountCommand(CKavroQxDevice&, std::string& command) override;
    HRESULT StoreCustomDatabaseEntry(CKavroQxDevice&, BSTR command, BSTR argument) override;
    // Returns 0 or 2 for a dashed argument (slot not mounted or mounted), and 1 or 3 for a record
    // (dealt with by the mirror or not). Here hr may be null.
    int ConvertObjectiveSetting(CKavroQxDevice&, const std::string& command, const std::string& argument,
                                HRESULT* hr) override;
    bool AbsorbsObjectiveUpload(CKavroQxDevice&, const std::string& command) override;
    int chkIsFLCubeMount(CKavroQxDevice&, int code) override;
    bool NotifyFilterWheelModified(CKavroQxDevice&, const std::string& command, const std::string& argument) override;
    HRESULT OnFilterCodeWritten(CKavroQxDevice&, const std::string& command, const std::string& argument) override;

private:
    // Must stay declared before the mirror: members are built in this order, and the mirror's
    // constructor is given the link.
    DeviceControllerLink m_link;
    mirror::DatabaseMirror m_mirror;
};

}  // namespace qxs
