// The focus-hold reads and the offset search that the features still ask through one table,
// so that tests can script them. The defaults are harmless: no status, no search.
#pragma once

#include <string>

#include "platform/base/errors.h"
#include "platform/base/types.h"

namespace qxs {

class CKavroQxDevice;

class DataMirrorHooks {
public:
    virtual ~DataMirrorHooks() = default;

    // The defaults, shared by every device that was given no hooks of its own.
    static DataMirrorHooks& Defaults();
};

}  // namespace qxs
