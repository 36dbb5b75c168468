// The object framework in one include, as code written for Windows expects of <atlbase.h> and
// <atlcom.h>: the module, object roots and maps, smart pointers, connection points, event
// sinks and the registrar, with the object runtime beneath them.
#pragma once

#include "platform/com/atl/atlcom.h"
#include "platform/objbase.h"
