/*
 * Fills a fixed table with the present devices of one interface class whose first hardware ID
 * contains the filter text. Init rebuilds the table from scratch, and GetEntry then hands out
 * copies.
 */
#include "server/transport/usb_device_info.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/devices/usb/usb_backend.h"

namespace qxs {

namespace {
template <size_t N>
void CopyText(char (&field)[N], const std::string& text)
{
    std::snprintf(field, N, "%s", text.c_str());
}
}  // namespace

void CUsbDeviceInfo::Init(const GUID& interfaceClass, const char* hardwareIdFilter)
{
    class_ = interfaceClass;
    std::snprintf(filter_, sizeof filter_, "%s", hardwareIdFilter ? hardwareIdFilter : "");
    std::memset(entries_, 0, sizeof entries_);
    count_ = 0;
    for (const kp::usb::InterfaceInfo& info : kp::usb::EnumerateInterfaces(class_)) {
        // A device without a first hardware ID is left out of the count as well.
        if (info.hardwareIds.empty() || info.hardwareIds.front().empty()) continue;
        const std::string hardwareId = info.hardwareIds.front().substr(0, 1023);
        if (filter_[0] && hardwareId.find(filter_) == std::string::npos) continue;
        // The count goes on past the table: 130 matches report 130, with entries 0 to 126 filled.
        if (count_ < kFilledEntries) {
            Entry& e = entries_[count_];
            e.enumNumber = info.enumIndex + 1;
            e.entryIndex = count_;
            CopyText(e.hardwareId, hardwareId);
            CopyText(e.classGuid, info.classGuidText);
            CopyText(e.provider, info.providerName);
            // Skipped when both parts are empty, so the field stays empty instead of holding a
            // single space.
            if (!info.infSection.empty() || !info.driverVersion.empty())
                CopyText(e.infSectionAndVersion, info.infSection + " " + info.driverVersion);
            CopyText(e.parentService, info.parentService);
            CopyText(e.grandparentInstanceId, info.grandparentInstanceId);
        }
        ++count_;
    }
}

void CUsbDeviceInfo::GetEntry(int index, Entry* entry) const
{
    if (!entry) return;
    std::memset(entry, 0, sizeof *entry);
    // Index 127 passes with a count of 130 but yields an entry of zeros.
    if (index >= 0 && index < count_ && index < kEntries) *entry = entries_[index];
}

}  // namespace qxs
