// The registry script of a class of the client library: in process, threading model Both,
// under the versioned and the version-independent program identifier, with the library's type
// library. `Name` is the coclass, `Clsid` its identifier as a braced string literal.
#pragma once

#include "platform/com/atl/registry_resources.h"

#define KAVROQX_CLASS_SCRIPT(id, Name, Clsid) \
  {id, \
    "HKCR" "\n" \
    "{" "\n" \
    "    Kavro.QxScope." #Name ".1 = s '" #Name " Class'" "\n" \
    "    {" "\n" \
    "        CLSID = s '" Clsid "'" "\n" \
    "    }" "\n" \
    "    Kavro.QxScope." #Name " = s '" #Name " Class'" "\n" \
    "    {" "\n" \
    "        CLSID = s '" Clsid "'" "\n" \
    "        CurVer = s 'Kavro.QxScope." #Name ".1'" "\n" \
    "    }" "\n" \
    "    NoRemove CLSID" "\n" \
    "    {" "\n" \
    "        ForceRemove " Clsid " = s '" #Name " Class'" "\n" \
    "        {" "\n" \
    "            ProgID = s 'Kavro.QxScope." #Name ".1'" "\n" \
    "            VersionIndependentProgID = s 'Kavro.QxScope." #Name "'" "\n" \
    "            InprocServer32 = s '%MODULE%'" "\n" \
    "            {" "\n" \
    "                val ThreadingModel = s 'Both'" "\n" \
    "            }" "\n" \
    "            'TypeLib' = s '{5E1B6A01-3F6C-4B52-9A27-0C4D8E7F1A00}'" "\n" \
    "        }" "\n" \
    "    }" "\n" \
    "}"}
