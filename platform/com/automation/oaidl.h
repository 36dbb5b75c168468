// Everything of the automation layer in one include, for code written against the
// platform's automation headers.
#pragma once

#include "platform/com/automation/date_text.h"
#include "platform/com/automation/dispatch.h"
#include "platform/com/automation/enum_variant.h"
#include "platform/com/automation/error_info.h"
#include "platform/com/automation/number_parse.h"
#include "platform/com/automation/safearray.h"
#include "platform/com/automation/variant.h"
#include "platform/com/automation/vartype.h"
