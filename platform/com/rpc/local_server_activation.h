// Creating an object of a local server from a client process: the connection to the server
// of the class's AppID (one per process, reused), starting the server when none serves it.
#pragma once

#include "platform/base/guid.h"

namespace kp::com {

// How long an activation waits for a server it started to serve.
inline constexpr DWORD kServerStartWaitMs = 30000;

// CoCreateInstance's path for a class registered only as a local server. Clients that ask at
// the same moment start one server (the AppID's spawn lock). Results: the object's, or
// CO_E_SERVER_EXEC_FAILURE (the program could not be started, ended before serving, or did
// not serve within 30 s), E_ACCESSDENIED (a server of another user),
// HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE), RPC_E_TIMEOUT, CO_E_SERVER_STOPPING (three
// servers in a row were stopping, or a stopping one still served its endpoint after 30 s).
// A server that answers CO_E_SERVER_STOPPING is not asked again: the next try waits until it
// no longer serves the endpoint and then meets (or starts) its successor.
KP_API HRESULT ActivateLocalServer(REFCLSID clsid, REFIID iid, void** ppv);

}  // namespace kp::com
