/*
 * Builds one device's features around the same host, and the returned vector owns them. The order
 * of the lines is the order of the result. The serial laser has to be made before the microscope
 * laser, which is handed a reference to its state.
 */
#include "server/features/device_feature_list.h"

#include "server/focus/focus_hold_feature.h"
#include "server/keepz/keep_z_feature.h"
#include "server/mirror/mirror_feature.h"
#include "server/recipes/recipe_feature.h"
#include "server/replies/reply_side_paths_feature.h"
#include "server/send_path/send_path_feature.h"
#include "server/laser/microscope_laser_feature.h"
#include "server/laser/serial_laser_feature.h"

namespace qxs {

std::vector<std::unique_ptr<DeviceFeature>> MakeDeviceFeatures(FeatureHost& device)
{
    std::vector<std::unique_ptr<DeviceFeature>> features;
    features.push_back(std::make_unique<FocusHoldFeature>(device));
    features.push_back(std::make_unique<MirrorFeature>(device));
    features.push_back(std::make_unique<SendPathFeature>(device));
    features.push_back(std::make_unique<KeepZFeature>(device));
    features.push_back(std::make_unique<ReplySidePathsFeature>(device));
    features.push_back(std::make_unique<RecipeFeature>(device));
    auto serialLaser = std::make_unique<SerialLaserFeature>(device);
    // Taken before the move below empties serialLaser; the feature itself stays at its heap
    // address, so the reference holds while that feature lives.
    SerialLaserState& serialLines = serialLaser->State();
    features.push_back(std::move(serialLaser));
    features.push_back(std::make_unique<MicroscopeLaserFeature>(device, serialLines));
    return features;
}

}  // namespace qxs
