// The client-check handshake: the first binding of an object to a device proves to the server
// that the client lives. The server watches one named mutex per binding thread
// ("Global\KavroQxSClientCheck-<process id>_<thread id>"), which the library's keeper thread
// owns until the object that registered it goes (client_check_keeper.h).
#pragma once

#include <string>

#include "idl/KavroQx.h"

namespace kavroqx {

// The name for the calling thread.
std::string MakeClientCheckName();

// Asks the server whether it watches `name` yet (GetLongData); when it answers 1, takes the
// mutex and registers the name (SendLongData). Returns the owned mutex, or null when the
// server declined or a step failed; no failure is reported.
HANDLE RegisterClientCheck(IDevice* device, const std::string& cookie, const std::string& name);

}  // namespace kavroqx
