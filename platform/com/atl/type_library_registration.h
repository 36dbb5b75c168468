// Registration of a type library described by idlc tables: HKCR\TypeLib\{LIBID}\<major.minor>
// (the library's help string) with 0\linux64 = the module's path, FLAGS and HELPDIR.
// Interfaces get no HKCR\Interface keys: marshalling reads the compiled descriptions.
#pragma once

#include "platform/com/automation/description.h"

// `helpDir` null: the module's folder. Errors: HRESULT_FROM_WIN32 of the registry failure,
// E_INVALIDARG for a missing path.
KP_API HRESULT RegisterTypeLib(const kp::com::LibraryDesc& library, const char* fullPath, const char* helpDir);
// Removes the version's registration (the LIBID key too when no other version is left).
// TYPE_E_REGISTRYACCESS when that version is not registered.
KP_API HRESULT UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid);
