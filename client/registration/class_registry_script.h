// The registry script of a class of the client library: in process, threading model Both,
// under the versioned and the version-independent program identifier, with the library's type
// library. `Name` is the coclass, `Clsid` its identifier as a braced string literal.
// client/registration/ stands on the platform only: the accessories, the optical elements and
// the library entry use it.
#pragma once

#include "platform/com/atl/class_registry_script.h"

#define KAVROQX_CLASS_SCRIPT(id, Name, Clsid) \
  KP_CLASS_REGISTRY_SCRIPT(id, "Kavro.QxScope.", #Name, Clsid, \
    "            InprocServer32 = s '%MODULE%'" "\n" \
    "            {" "\n" \
    "                val ThreadingModel = s 'Both'" "\n" \
    "            }" "\n", \
    "{5E1B6A01-3F6C-4B52-9A27-0C4D8E7F1A00}")
