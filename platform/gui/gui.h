// The dialog kit in one include.
#pragma once

#include "platform/gui/dialog_impl.h"
#include "platform/gui/dialog_template.h"
#include "platform/gui/gui_api.h"
#include "platform/gui/gui_types.h"
#include "platform/user/user.h"
