// The object runtime in one include, as code written for Windows expects of <objbase.h> and
// <oleauto.h>: interfaces and their identifiers, apartments, activation, class objects of a
// server, marshalling between threads, connection points and the automation types.
#pragma once

#include "platform/base/bstr.h"
#include "platform/com/automation/oaidl.h"
#include "platform/com/rpc/class_registration.h"
#include "platform/com/runtime/apartment.h"
#include "platform/com/runtime/class_activation.h"
#include "platform/com/runtime/free_threaded_marshaler.h"
#include "platform/com/runtime/marshal_stream.h"
#include "platform/com/runtime/object_disconnect.h"
#include "platform/com/runtime/ocidl.h"
#include "platform/com/runtime/unknwn.h"
#include "platform/windows.h"
