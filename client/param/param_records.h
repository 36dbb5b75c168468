// The static records an owner builds its parameter members from, and the parameter flag word.
#pragma once

#include "platform/base/types.h"

// Bits of a parameter's flag word.
enum ParamFlags : DWORD {
    PARAM_KIND_MASK = 0x3,          // 0 none, 1 range, 2 enumeration (3 is invalid)
    PARAM_KIND_NONE = 0,
    PARAM_KIND_RANGE = 1,
    PARAM_KIND_ENUM = 2,
    PARAM_TYPE_FIXED = 0x4,         // values are converted to the parameter's type
    PARAM_UNIT_OPTION = 0x8,
    PARAM_READ_ONLY = 0x10,
    PARAM_LOCK_KIND = 0x20,
    PARAM_LOCK_TYPE = 0x40,
    PARAM_LOCK_UPPER = 0x80,
    PARAM_LOCK_LOWER = 0x100,
    PARAM_LOCK_INCREMENT = 0x200,
    PARAM_LOCK_ENUMSET = 0x400,
    PARAM_LOCK_UNIT = 0x800,
    PARAM_LOCK_DISPLAY = 0x1000,
    PARAM_LOCK_FORMAT = 0x2000,
    PARAM_LOCK_ALL = 0x7FF0,        // all attribute locks: ResetParameter refuses
    PARAM_WRITE_THROUGH = 0x8000,   // value writes go to the owner's raw property
    PARAM_READ_THROUGH = 0x10000,   // value reads come from the owner's raw property
    PARAM_SPEED_MARK = 0x40000,     // carried, not interpreted
    PARAM_QUERY_MARK = 0x200000,    // carried, not interpreted
    PARAM_LOCK_ENUMSET2 = 0x400000,
};

// One per parameter member.
struct ParamDescriptor {
    const char* name;         // the owner's property name without prefix
    const char* unit;         // null: no unit
    double offset;
    double scale;
    const char* format;       // null: none
    LONG dispid;              // the owner's raw property _X
    DWORD flags;
    const char* description;  // null: none
};

// {initial value, lower bound, upper bound, increment}.
struct ParamRangeLong {
    LONG initial;
    LONG lower;
    LONG upper;
    LONG increment;
};

struct ParamRangeDouble {
    double initial;
    double lower;
    double upper;
    double increment;
};

// A list of {value, name}; the first entry with a null name ends it and holds the initial value.
struct ParamEnumItem {
    LONG value;
    const char* name;
};
