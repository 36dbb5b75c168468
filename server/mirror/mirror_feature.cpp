#include "server/mirror/mirror_feature.h"

#include <iterator>

#include "platform/base/bstr.h"
#include "platform/com/atl/com_bstr.h"
#include "server/commands/command_keywords.h"
#include "server/commands/command_text.h"
#include "server/device/device_calls.h"
#include "server/device/setting_memory_cache.h"
#include "server/log/debug_log.h"
#include "server/mirror/custom_database.h"
#include "server/mirror/element_text.h"

namespace qxs {

namespace {

// The mirror reads its texts as the client's wide text narrowed, as it always did.
std::string Narrowed(const std::string& utf8)
{
    return mirror::NarrowBstr(CComBSTR::FromUtf8(utf8));
}

// The commands whose codes the mirror maps before they go out.
bool IsMountCommand(const std::string& command)
{
    const std::string name = command.substr(0, 4);
    return name == "11A0" || name == "11a0" || name == "11A3" || name == "11A4" || name == "11A5" ||
           name == "11A6";
}

}  // namespace

MirrorFeature::MirrorFeature(DeviceRequests& requests, ControllerReads& reads, DeferredPosts& posts, KeptPages& kept,
                             DeviceSlot& slot, DeviceReports& reports, ControllerFacts& controller, SettingCache& cache,
                             PortExchange& exchange, PortMutex& mutex, mirror::MirrorPaths paths)
    : dev_{requests, reads, posts, kept, slot, reports, controller, cache, exchange, mutex}, m_link(dev_),
      m_mirror(m_link, std::move(paths))
{
}

bool MirrorFeature::TakeCommand(CommandStage stage, std::string& command, std::string& argument, HRESULT* hr)
{
    if (stage != CommandStage::PortOpen) return false;
    // A mount command's codes may come apart from its head ("11A0" and "170,0,0,0,0,0"): the
    // codes are mapped in the joined text, which is what goes out.
    if (!argument.empty() && IsMountCommand(command)) {
        AppendArgument(command, argument);
        argument.clear();
    }
    // The nosepiece setting and the mount commands name their custom entries by catalogue
    // codes the controller knows; a refused upload ends the command.
    HRESULT result = S_OK;
    if ((BeginsWith(command, "11A0") || BeginsWith(command, "11a0")) &&
        FAILED(result = m_mirror.UploadAdditionalObjectives(command))) {
        *hr = dev_.reports.ReportError(result, "");
        return true;
    }
    if (FAILED(result = m_mirror.PrepareMountCommand(command))) {
        *hr = dev_.reports.ReportError(result, "");
        return true;
    }
    return false;
}

void MirrorFeature::AfterSucceeded(const std::string& command, const std::string& argument)
{
    m_mirror.StoreCustomDatabaseEntry(Narrowed(command), Narrowed(argument));
}

int MirrorFeature::ReadSettingsAtOpen() { return int(m_mirror.UpdateCachedParam()); }

bool MirrorFeature::TakeLocalRead(BSTR command, BSTR* reply)
{
    std::string answer;
    if (m_mirror.QueryLocalDatabase(mirror::NarrowBstr(command), answer) != 0) return false;
    SysFreeString(*reply);
    *reply = mirror::WidenToBstr(answer);
    return true;
}

void MirrorFeature::OnReadReply(const std::string& command, std::string& text)
{
    if (BeginsWith(command, "19A0") || BeginsWith(command, "19a0")) m_mirror.MapNosepieceObjectiveCodes(text);
    else if (BeginsWith(command, "19A3") || BeginsWith(command, "19A4")) m_mirror.MapFilterBlockCodes(text);
    else if (BeginsWith(command, "19A5") || BeginsWith(command, "19A6"))
        m_mirror.MapFilterWheelCodes(text, command.substr(0, 4));
}

void MirrorFeature::OnCacheDropped(const std::string& command)
{
    for (int table = 0; table < int(std::size(kDatabaseTableCodes)); ++table) {
        if (!IsCachedCommand(command, kDatabaseTableCodes[table])) continue;
        m_link.LoadedMarker(table).clear();
        WriteDebugLog("DEBUG:ClearMemData", kDatabaseTableCodes[table], 1, dev_.slot.Slot());
    }
}

void MirrorFeature::OnLongReadValue(const std::string& command, LONG* value)
{
    // The controller counts only its own catalogue; the mirror's files add entries beyond it. From
    // firmware V5.10 on the controller counts the filter entries itself.
    if (Contains(command, "09E1")) *value += m_mirror.AdditionalCount(mirror::kObjectives);
    if (m_link.FirmwareV510()) return;
    if (Contains(command, "09E5")) *value += m_mirror.AdditionalCount(mirror::kFilterBlocks);
    else if (Contains(command, "09E7")) *value += m_mirror.AdditionalCount(mirror::kExcitationFilters);
    else if (Contains(command, "09E9")) *value += m_mirror.AdditionalCount(mirror::kBarrierFilters);
}

namespace mirror {

HRESULT StoreCustomDatabaseEntry(MirrorFeature* feature, const std::string& command, const std::string& argument)
{
    return feature ? feature->Mirror().StoreCustomDatabaseEntry(Narrowed(command), Narrowed(argument)) : S_OK;
}

bool AbsorbsObjectiveUpload(MirrorFeature* feature, const std::string& command)
{
    return feature && feature->Mirror().AbsorbsUpload(command);
}

int ConvertObjectiveSetting(MirrorFeature* feature, const std::string& command, const std::string& argument, HRESULT* hr)
{
    if (!feature) return -1;
    HRESULT result = S_OK;
    const int r = feature->Mirror().ConvertObjectiveSetting(command, argument, &result);
    if (hr) *hr = result;
    return r;
}

int IsFilterBlockMounted(MirrorFeature* feature, int code) { return feature ? feature->Mirror().chkIsFLCubeMount(code) : 0; }

bool NotifyFilterWheelModified(MirrorFeature* feature, const std::string& command, const std::string& argument)
{
    return feature && feature->Mirror().NotifyFilterWheelModified(command, argument);
}

HRESULT OnFilterCodeWritten(MirrorFeature* feature, const std::string& command, const std::string& argument)
{
    return feature ? feature->Mirror().OnFilterCodeWritten(command, argument) : S_OK;
}

}  // namespace mirror

}  // namespace qxs
