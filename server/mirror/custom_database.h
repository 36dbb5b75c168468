// What the other features may ask of the device's custom optical-element database. Each is
// harmless on a device whose services gave it no mirror: nothing is kept, absorbed or converted.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace qxs {
class FeatureHost;
}

namespace qxs::mirror {

// Keeps a custom database record the client wrote (the mirror's own codes only).
HRESULT StoreCustomDatabaseEntry(FeatureHost& dev, const std::string& command, const std::string& argument);
// True when a digit-1 "03E0" upload is swallowed after a conversion that absorbed its slot.
bool AbsorbsObjectiveUpload(FeatureHost& dev, const std::string& command);
// 0 to 3, -1 without a mirror; a failure of the server's own sends in *hr.
int ConvertObjectiveSetting(FeatureHost& dev, const std::string& command, const std::string& argument, HRESULT* hr);
// 1 when the filter block of custom code `code` is mounted.
int IsFilterBlockMounted(FeatureHost& dev, int code);
bool NotifyFilterWheelModified(FeatureHost& dev, const std::string& command, const std::string& argument);
HRESULT OnFilterCodeWritten(FeatureHost& dev, const std::string& command, const std::string& argument);

}  // namespace qxs::mirror
