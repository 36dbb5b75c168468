// The focus hold's say on a recipe resume ("26EF").
#pragma once

namespace qxs {

struct RecipeDevice;
struct RecipeRunState;

// Reads the focus-hold status, keeps it and its all-status word, and tells the clients about a
// status of 5 or 6; returns the status.
int ReadFocusHoldStatusForResume(const RecipeDevice& dev, RecipeRunState& recipe, const char* tag);
// 4: not now (the resume is re-posted); 5: the focus hold failed, send anyway; 0: send.
int CheckFocusHoldBeforeResume(const RecipeDevice& dev, RecipeRunState& recipe);

}  // namespace qxs
