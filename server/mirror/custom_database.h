// What the other features may ask of the device's custom optical-element database, through the
// mirror feature they are handed. Each is harmless without one (null): nothing is kept, absorbed
// or converted.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace qxs {
class MirrorFeature;
}

namespace qxs::mirror {

// Keeps a custom database record the client wrote (the mirror's own codes only).
HRESULT StoreCustomDatabaseEntry(MirrorFeature* feature, const std::string& command, const std::string& argument);
// True when a digit-1 "03E0" upload is swallowed after a conversion that absorbed its slot.
bool AbsorbsObjectiveUpload(MirrorFeature* feature, const std::string& command);
// 0 to 3, -1 without a mirror; a failure of the server's own sends in *hr.
int ConvertObjectiveSetting(MirrorFeature* feature, const std::string& command, const std::string& argument, HRESULT* hr);
// 1 when the filter block of custom code `code` is mounted.
int IsFilterBlockMounted(MirrorFeature* feature, int code);
bool NotifyFilterWheelModified(MirrorFeature* feature, const std::string& command, const std::string& argument);
HRESULT OnFilterCodeWritten(MirrorFeature* feature, const std::string& command, const std::string& argument);

}  // namespace qxs::mirror
