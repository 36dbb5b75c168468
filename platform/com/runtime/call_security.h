// Process-wide call security. Every connection between processes is checked for the same user
// on both sides (SO_PEERCRED), and that check replaces what a security descriptor,
// authentication and impersonation levels would decide: the call is accepted and changes
// nothing.
#pragma once

#include "platform/base/types.h"

#define RPC_C_AUTHN_LEVEL_DEFAULT 0u
#define RPC_C_AUTHN_LEVEL_PKT 4u
#define RPC_C_IMP_LEVEL_IMPERSONATE 3u
#define EOAC_NONE 0u

using PSECURITY_DESCRIPTOR = void*;

extern "C" {
// S_OK; the arguments are not looked at.
KP_API HRESULT CoInitializeSecurity(PSECURITY_DESCRIPTOR securityDescriptor, LONG authServices,
                                    void* authServiceList, void* reserved1, DWORD authnLevel, DWORD impLevel,
                                    void* authList, DWORD capabilities, void* reserved3);
}
