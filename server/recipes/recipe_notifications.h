// Replies of the controller's recipe engine (command code 0x26): recipe end (0x0100), trigger
// ready (0x010E) and line notification (0x010F).
#pragma once

#include "server/codec/device_packet.h"

namespace qxs {

struct RecipeContext;

inline constexpr WORD kRecipeEnd = 0x0100;
inline constexpr WORD kRecipeTriggerReady = 0x010E;
inline constexpr WORD kRecipeNotification = 0x010F;

// `reply` is the device's reply packet; `tag` the reader's tag.
void HandleRecipeNotification(const RecipeContext& ctx, const Packet& reply, const char* tag);

}  // namespace qxs
