// The descriptors of the presets object's five recipe parameters: the status number, the two
// limits of the builder and the two run flags. Each reads its value through its raw property.
#pragma once

#include "client/param/param_enum_lists.h"
#include "client/param/param_records.h"

namespace presets {

inline constexpr DWORD kParamWritable = PARAM_READ_THROUGH;
inline constexpr DWORD kParamReadOnly = PARAM_READ_THROUGH | PARAM_READ_ONLY;

inline constexpr ParamDescriptor kStatusParam{"Status", nullptr, 0.0, 1.0, nullptr, 221, kParamWritable, nullptr};
inline constexpr ParamDescriptor kZSeriesMaxStepsParam{"ZSeriesMaxSteps", nullptr, 0.0, 1.0, nullptr, 223,
                                                       kParamWritable, nullptr};
inline constexpr ParamDescriptor kMaxChannelsParam{"MaxChannels", nullptr, 0.0, 1.0, nullptr, 225, kParamWritable,
                                                   nullptr};
inline constexpr ParamDescriptor kIsResumeEnabledParam{"IsResumeEnabled", nullptr, 0.0, 1.0, nullptr, 227,
                                                       kParamReadOnly, nullptr};
inline constexpr ParamDescriptor kIsRunRecipeParam{"IsRunRecipe", nullptr, 0.0, 1.0, nullptr, 229, kParamReadOnly,
                                                   nullptr};

inline constexpr ParamRangeLong kStatusRange{0, 0, 99999999, 1};
inline constexpr ParamRangeLong kLimitRange{0, 0, 99999, 1};

}  // namespace presets
