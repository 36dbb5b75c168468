// The direct send of one text command: encoded and sent as the send path does, but past its
// pseudo-commands, hooks, caches and recipe handling.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace qxs {

class DeviceReports;
class PortExchange;
class PortMutex;
class SettingCache;

HRESULT SendByteData2(PortExchange& exchange, PortMutex& mutex, SettingCache& cache, DeviceReports& reports,
                      const std::string& command, const std::string& argument);

}  // namespace qxs
