// Records of interface descriptions: freeing and copying the values a record holds.
#pragma once

#include "platform/com/automation/description.h"

namespace kp::com {

// Frees the record's BSTRs (nested records included) and zeroes its memory.
KP_API void RecordClear(const RecordDesc& record, void* data);

// A deep copy of `src` into `dst`, whose old contents are not freed.
KP_API HRESULT RecordCopy(const RecordDesc& record, const void* src, void* dst);

// Zeroed memory for one record, null when memory runs out.
KP_API void* RecordAlloc(const RecordDesc& record);
// RecordClear and then frees the memory; null is ignored.
KP_API void RecordFree(const RecordDesc& record, void* data);

}  // namespace kp::com
