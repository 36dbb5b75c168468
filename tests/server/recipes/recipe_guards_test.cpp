// The recipe command guards: round and resume comparisons, the accessory lock, resume targets
// and Z positions.
#include <gtest/gtest.h>

#include "server/recipes/recipe_guards.h"
#include "tests/server/recipes/recipe_fixture.h"

namespace {
}  // namespace
