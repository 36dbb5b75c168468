/*
 * Reports success for any security settings and applies none of them.
 */
#include "platform/com/runtime/call_security.h"

#include "platform/base/errors.h"

HRESULT CoInitializeSecurity(PSECURITY_DESCRIPTOR, LONG, void*, void*, DWORD, DWORD, void*, DWORD, void*)
{
    return S_OK;
}
