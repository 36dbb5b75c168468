// The probe server's class and AppID, and where the tests find its program.
#pragma once

#include "platform/base/guid.h"

inline constexpr CLSID CLSID_RemoteProbe = kp::guid::Make("{8E1F3C20-5B7A-4D2E-9C41-6A0B3D5E7F10}");
inline constexpr GUID APPID_RemoteProbe = kp::guid::Make("{8E1F3C20-5B7A-4D2E-9C41-6A0B3D5E7F20}");
// The server appends its pid to the file this variable names when it starts serving.
inline constexpr const char* kProbeStartsVariable = "KP_PROBE_STARTS";
// The server appends its pid to the file this variable names when DropLockSinkAfter starts
// blocking its main thread.
inline constexpr const char* kProbeBusyVariable = "KP_PROBE_BUSY";
// When set, names a file: a server that decided to quit appends its pid there and goes on
// serving calls for kProbeSlowExitMs before it quits.
inline constexpr const char* kProbeSlowExitVariable = "KP_PROBE_SLOW_EXIT";
inline constexpr DWORD kProbeSlowExitMs = 2000;
// When set, names a file: a server that decided to quit appends its pid there and waits
// kProbeSuspendDelayMs (serving nothing) before it suspends its classes.
inline constexpr const char* kProbeSuspendDelayVariable = "KP_PROBE_SUSPEND_DELAY";
inline constexpr DWORD kProbeSuspendDelayMs = 1000;
