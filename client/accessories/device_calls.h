// Server calls the accessory classes make beyond the templates' commands, with the link's
// cookie. Without a device they answer kErrorNoDevice and call nothing.
#pragma once

#include <string>

#include "idl/KavroQx.h"

namespace kavroqx {

// GetStringData: `*reply` goes in as the preset and holds the answer on success.
HRESULT QueryDeviceString(IDevice* device, const std::string& cookie, const char* query, std::string* reply);
HRESULT QueryDeviceStatus(IDevice* device, const std::string& cookie, const char* query, EnumStatus* status);
HRESULT SendDeviceLong(IDevice* device, const std::string& cookie, const char* command, LONG value);
// The number of comma-separated fields of a reply (0 for an empty one).
size_t ReplyFieldCount(const std::string& reply);

}  // namespace kavroqx

namespace kavroqx {

// SendStatusData: a status text for the server to pass to every client, this one included.
HRESULT SendDeviceStatus(IDevice* device, const std::string& cookie, const char* text, EnumStatus status);

}  // namespace kavroqx
