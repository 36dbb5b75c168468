// Moved: CoInitialize(Ex) and CoUninitialize live with the apartments now.
#pragma once

#include "platform/com/runtime/apartment.h"
