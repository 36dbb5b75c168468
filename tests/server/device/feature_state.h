// A device feature's own state as a test reaches it; a device whose services gave it no such
// feature fails the test.
#pragma once

#include <stdexcept>

#include "server/device/kavro_qx_device.h"

template <class Feature>
auto& FeatureState(qxs::CKavroQxDevice& dev)
{
    Feature* feature = dev.FindFeature<Feature>();
    if (!feature) throw std::logic_error("the device has no such feature");
    return feature->State();
}
