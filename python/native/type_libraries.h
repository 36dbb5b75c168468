// The type libraries this package knows (their descriptions are linked in): interfaces by
// name and the event interface a class of an interface fires.
#pragma once

#include <string>
#include <vector>

#include "platform/com/automation/description.h"

namespace kavroqx {

// The described interface of this name (any of the libraries), else null.
const kp::com::InterfaceDesc* InterfaceNamed(const std::string& name);
// The default source of the class whose default interface is `iid`, else null.
const IID* DefaultSourceOf(REFIID iid);
// Every event interface (dispinterface) of the libraries.
std::vector<IID> EventInterfaces();
// The Python module (kavroqx.KavroQx, kavroqx.KavroQxS or kavroqx.KolParam2) holding the IntEnum of the
// enumeration `typeName`, else null.
const char* EnumModuleOf(const char* typeName);

}  // namespace kavroqx
