// Shutter commands during a running recipe in recipe mode: the recipe is paused around the
// shutter ("26EB", "04EB") and started again after it ("26EA"); and the keep-Z hold gives way
// to commands that move Z or the focus hold.
#pragma once

#include <string>

namespace qxs {

struct RecipeContext;

struct ShutterPair {
    int first = 0;
    int second = 0;
};

// A command that opens a shutter ("21B1", "21B2").
bool IsShutterOpen(const std::string& command);
// Before the send; `pair` receives the stored shutter pair when the recipe is paused.
void OnShutterOpenCommand(const RecipeContext& ctx, const std::string& command, ShutterPair& pair);
// After the packet was written; `pair` is what OnShutterOpenCommand handed out.
void AfterCommandSent(const RecipeContext& ctx, const std::string& command, const ShutterPair& pair);

}  // namespace qxs
