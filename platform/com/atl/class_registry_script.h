// The registry script of one class: its versioned and version-independent program identifiers
// ("<Prefix><Name>.1" and "<Prefix><Name>"), its CLSID key with the server entry `ServerKey`
// (whole lines, indented as the key's values) and its type library. All arguments are string
// literals; `Clsid` and `TypeLib` are braced.
#pragma once

#include "platform/com/atl/registry_resources.h"

#define KP_CLASS_REGISTRY_SCRIPT(id, Prefix, Name, Clsid, ServerKey, TypeLib) \
  {id, \
    "HKCR" "\n" \
    "{" "\n" \
    "    " Prefix Name ".1 = s '" Name " Class'" "\n" \
    "    {" "\n" \
    "        CLSID = s '" Clsid "'" "\n" \
    "    }" "\n" \
    "    " Prefix Name " = s '" Name " Class'" "\n" \
    "    {" "\n" \
    "        CLSID = s '" Clsid "'" "\n" \
    "        CurVer = s '" Prefix Name ".1'" "\n" \
    "    }" "\n" \
    "    NoRemove CLSID" "\n" \
    "    {" "\n" \
    "        ForceRemove " Clsid " = s '" Name " Class'" "\n" \
    "        {" "\n" \
    "            ProgID = s '" Prefix Name ".1'" "\n" \
    "            VersionIndependentProgID = s '" Prefix Name "'" "\n" \
    ServerKey \
    "            'TypeLib' = s '" TypeLib "'" "\n" \
    "        }" "\n" \
    "    }" "\n" \
    "}"}
