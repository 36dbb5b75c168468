// The object framework in one include.
#pragma once

#include "platform/com/atl/class_info.h"
#include "platform/com/atl/com_bstr.h"
#include "platform/com/atl/com_coclass.h"
#include "platform/com/atl/com_critical_section.h"
#include "platform/com/atl/com_module.h"
#include "platform/com/atl/com_object.h"
#include "platform/com/atl/com_object_root.h"
#include "platform/com/atl/com_ptr.h"
#include "platform/com/atl/com_variant.h"
#include "platform/com/atl/connection_point.h"
#include "platform/com/atl/disp_event.h"
#include "platform/com/atl/dispatch_impl.h"
#include "platform/com/atl/registry_resources.h"
#include "platform/com/atl/report_error.h"
#include "platform/com/atl/type_library_registration.h"
#include "platform/registry/registrar.h"
