// A diagnostic table of every present interface device of a class, logged when a microscope
// device opens. The first 127 devices that pass the filter get an entry; the count reports all.
#pragma once

#include "platform/base/guid.h"
#include "platform/base/types.h"

namespace qxs {

class CUsbDeviceInfo {
public:
    static constexpr int kEntries = 128;
    static constexpr int kFilledEntries = 127;
    static constexpr int kTextSize = 512;
    static constexpr int kClassTextSize = 128;

    struct Entry {
        int enumNumber;  // enumeration index + 1
        char classGuid[kClassTextSize];
        int entryIndex;
        char hardwareId[kTextSize];
        char provider[kTextSize];
        char infSectionAndVersion[kTextSize];
        char grandparentInstanceId[kTextSize];
        char parentService[kTextSize];
    };

    // A null or empty filter lists every device.
    void Init(const GUID& interfaceClass, const char* hardwareIdFilter);
    int GetCount() const { return count_; }
    // Clears `entry`, then copies entry `index` when it is below both the count and 128.
    void GetEntry(int index, Entry* entry) const;

private:
    GUID class_{};
    char filter_[kTextSize] = {};
    Entry entries_[kEntries] = {};
    int count_ = 0;
};

}  // namespace qxs
