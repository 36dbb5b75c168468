// libKavroQx.so: the client object library's module entry and version marker. Its message
// table (the parameter objects' texts) comes with the parameter code.
#include "platform/module/module_entry.h"
#include "platform/module/version_marker.h"

KP_DECLARE_VERSION();

namespace {

BOOL Entry(HMODULE, DWORD) { return TRUE; }
KP_MODULE_ENTRY(Entry);

}  // namespace
